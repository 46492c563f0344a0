// The kill switch on nftables, through libnftables.

#include <nftables/libnftables.h>

#include <memory>

#include "platform/kill_switch.h"

namespace pelix {
namespace {

// Lets unique_ptr free the context on each return path, errors included.
struct NftContextFree {
    void operator()(nft_ctx* ctx) const { nft_ctx_free(ctx); }
};
using NftContext = std::unique_ptr<nft_ctx, NftContextFree>;

// Runs one script as one transaction; the error carries nftables' own message.
Error runScript(const std::string& script) {
    NftContext ctx(nft_ctx_new(NFT_CTX_DEFAULT));
    if (!ctx) return Error("kill switch: nftables is not available");
    // Buffered, the output and errors stay in the context instead of going to stdout and stderr.
    nft_ctx_buffer_output(ctx.get());
    nft_ctx_buffer_error(ctx.get());
    if (nft_run_cmd_from_buffer(ctx.get(), script.c_str()) == 0) return {};
    // Copied, because the buffer belongs to ctx and goes with it on return.
    std::string message = nft_ctx_get_error_buffer(ctx.get());
    // A message of nothing but newlines and spaces ends up empty and gets the fallback text below.
    while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) {
        message.pop_back();
    }
    return Error("kill switch: " + (message.empty() ? std::string("nftables refused") : message));
}

class NftKillSwitch : public KillSwitch {
  public:
    Error Block(const KillSwitchRules& rules) override {
        auto script = KillSwitchScript(rules);
        // Bad rules fail before nftables is touched, so the table of an earlier Block stays in
        // place.
        if (!script.ok()) return script.error;
        return runScript(script.value);
    }

    // The script adds the table before deleting it, so the delete finds one even when not
    // blocking.
    Error Lift() override { return runScript(KillSwitchRemovalScript()); }

    Result<bool> Present() override {
        // Listing alone, never in one buffer with changes (libnftables 1.0.6 can crash on that).
        NftContext ctx(nft_ctx_new(NFT_CTX_DEFAULT));
        if (!ctx) return Error("kill switch: nftables is not available");
        nft_ctx_buffer_output(ctx.get());
        nft_ctx_buffer_error(ctx.get());
        if (nft_run_cmd_from_buffer(ctx.get(), "list tables inet") != 0) {
            return Error(std::string("kill switch: ") + nft_ctx_get_error_buffer(ctx.get()));
        }
        const std::string tables = nft_ctx_get_output_buffer(ctx.get());
        // The closing newline keeps longer names from matching: "table inet nerova2\n" does not
        // contain "table inet nerova\n".
        return tables.find("table " + std::string(kKillSwitchTable) + "\n") != std::string::npos;
    }
};

}  // namespace

std::unique_ptr<KillSwitch> NewSystemKillSwitch() {
    return std::make_unique<NftKillSwitch>();
}

}  // namespace pelix
