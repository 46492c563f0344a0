// The login answer from the server: the attribute walk and the decoding into a configuration,
// once as the bytes came and once with a valid header checksum, so the walk is reached.

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "tunnel/protocol.h"

using namespace pelix;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Each decoded answer is printed; the fuzzer's own report is on stderr.
    if (!std::freopen("/dev/null", "w", stdout)) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> datagram(data, size);

    size_t walked = kChecksumEnd;
    ForEachAttribute(datagram, [&](uint8_t, std::span<const uint8_t> value) {
        // Every value lies inside the datagram, right after its own head, in order.
        if (value.data() != data + walked + kAttributeHeadSize) std::abort();
        walked += kAttributeHeadSize + value.size();
        if (walked > size) std::abort();
    });

    SrvConfig asCame;
    (void)DeserializeAuthResp(datagram, asCame);

    if (size >= kChecksumEnd) {
        std::vector<uint8_t> signed_(data, data + size);
        WriteChecksum(signed_.data());
        SrvConfig conf;
        const Error err = DeserializeAuthResp(signed_, conf);
        if (!err && !conf.VIP.valid()) std::abort();
        if (!std::equal(conf.SID.begin(), conf.SID.end(), data + kSidOffset)) std::abort();
    }
    return 0;
}
