// Fragment datagrams from the server, joined on a clock the input moves.
// Input: records of [clock step in ms][length, 2 bytes][datagram].

#include <cstdlib>
#include <span>

#include "tunnel/fragment.h"

using namespace pelix;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    int64_t now = 0;
    FragmentManager manager([&now] { return now; });
    size_t at = 0;
    while (size - at >= 3) {
        now += data[at];
        const size_t len =
            std::min<size_t>(size - at - 3, (size_t{data[at + 1]} << 8) | data[at + 2]);
        const std::span<const uint8_t> message(data + at + 3, len);
        at += 3 + len;

        const auto frag = NewIPFrag(message, now);
        if (frag && (frag->Data.size() != static_cast<size_t>(frag->Length) ||
                     frag->Data.size() > kMaxFragmentData ||
                     frag->Data.size() + kFragmentHeaderSize > message.size())) {
            std::abort();
        }
        const auto packet = manager.HandleIPFrag(message);
        // A joined packet is two fragments' data, this one's included.
        if (packet && (!frag || packet->size() < frag->Data.size() ||
                       packet->size() > 2 * kMaxFragmentData)) {
            std::abort();
        }
    }
    return 0;
}
