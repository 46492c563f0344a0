// The two primitives against published vectors: the same bytes from OpenSSL on Linux and from
// the system's CNG on Windows, which the server's checksums and password block depend on.

#include "platform/crypto.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace pelix::crypto {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes fromHex(std::string_view hex) {
    Bytes out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    return out;
}

std::span<const uint8_t> bytesOf(std::string_view s) {
    return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

Bytes hexOf(const Md5Digest& d) {
    return Bytes(d.begin(), d.end());
}

struct Md5Case {
    const char* input;
    const char* digest;
};

// RFC 1321, appendix A.5.
const Md5Case kMd5Cases[] = {
    {"", "d41d8cd98f00b204e9800998ecf8427e"},
    {"a", "0cc175b9c0f1b6a831c399e269772661"},
    {"abc", "900150983cd24fb0d6963f7d28e17f72"},
    {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
    {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "57edf4a22be3c955ac49da2e2107b67a"},
};

TEST(Md5, MatchesTheReferenceVectors) {
    for (const auto& c : kMd5Cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(hexOf(Md5({bytesOf(c.input)})), fromHex(c.digest));
    }
}

TEST(Md5, PartsHashAsIfJoined) {
    // Split across the 64-byte block boundary and with empty parts in between.
    const std::string_view all = kMd5Cases[5].input;
    EXPECT_EQ(hexOf(Md5({bytesOf(all.substr(0, 63)), {}, bytesOf(all.substr(63, 2)),
                         bytesOf(all.substr(65))})),
              fromHex(kMd5Cases[5].digest));
    EXPECT_EQ(hexOf(Md5({})), fromHex(kMd5Cases[0].digest));
}

Aes128Key keyOf(std::string_view hex) {
    Aes128Key key{};
    const Bytes k = fromHex(hex);
    std::copy(k.begin(), k.end(), key.begin());
    return key;
}

TEST(Aes128Ecb, MatchesTheReferenceVectors) {
    // FIPS-197 appendix C.1.
    EXPECT_EQ(Aes128EcbEncrypt(fromHex("00112233445566778899aabbccddeeff"),
                               keyOf("000102030405060708090a0b0c0d0e0f")),
              fromHex("69c4e0d86a7b0430d8cdb78070b4c55a"));
    // SP 800-38A F.1.1, four blocks: a chaining mode would change every block after the first.
    EXPECT_EQ(Aes128EcbEncrypt(fromHex("6bc1bee22e409f96e93d7e117393172a"
                                       "ae2d8a571e03ac9c9eb76fac45af8e51"
                                       "30c81c46a35ce411e5fbc1191a0a52ef"
                                       "f69f2445df4f9b17ad2b417be66c3710"),
                               keyOf("2b7e151628aed2a6abf7158809cf4f3c")),
              fromHex("3ad77bb40d7a3660a89ecaf32466ef97"
                      "f5d3d58503b9699de785895a96fdbaaf"
                      "43b1cd7f598ece23881b00e3ed030688"
                      "7b0c785e27e8ad3f8223207104725dd4"));
}

TEST(Aes128Ecb, EqualBlocksGiveEqualBlocksAndATailIsLeftOut) {
    const Aes128Key key = keyOf("000102030405060708090a0b0c0d0e0f");
    Bytes plain = fromHex("00112233445566778899aabbccddeeff");
    plain.insert(plain.end(), plain.begin(), plain.end());
    plain.push_back(0x42);  // not a whole block
    EXPECT_EQ(Aes128EcbEncrypt(plain, key), fromHex("69c4e0d86a7b0430d8cdb78070b4c55a"
                                                    "69c4e0d86a7b0430d8cdb78070b4c55a"));
    EXPECT_TRUE(Aes128EcbEncrypt(Bytes(15, 1), key).empty());
}

}  // namespace
}  // namespace pelix::crypto
