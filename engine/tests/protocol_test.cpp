/*
 * Pins the wire format of the tunnel protocol byte by byte: checksums, handshake encryption, the
 * open request, the decoding of its answer, heartbeats, data packets, short server messages and
 * fragment control words. Expected bytes are rebuilt from plain MD5 and the protocol constant, and
 * literal digests that depend on the constant are compared only when the build uses its default
 * value. Server packets come from one helper that signs the header with the same checksum function
 * the first test holds to MD5, so later tests lean on that one. The answer decoder is driven by a
 * table of attribute lists, each with the configuration it must leave behind. Everything works on
 * buffers in memory, with no socket or device.
 */
#include "tunnel/protocol.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "platform/crypto.h"

namespace pelix {
namespace {

using Bytes = std::vector<uint8_t>;

// Reads two digits at a time. A lone last digit is dropped, since the loop needs a full pair, and
// a pair that does not start with a hex digit makes std::stoi throw, which fails the test.
Bytes fromHex(std::string_view hex) {
    Bytes out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        out.push_back(static_cast<uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    }
    return out;
}

// Plain MD5 of the whole input (crypto_test holds it to the reference vectors), to check how
// the wire format feeds it.
Bytes md5Of(const Bytes& in) {
    const auto d = crypto::Md5({in});
    return Bytes(d.begin(), d.end());
}

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The constant as bytes, so it can be joined to headers and user names when an expected digest is
// rebuilt.
const Bytes kConstant(kProtocolConstant.begin(), kProtocolConstant.end());
// Literal digests below were computed with 0x5058. A build with another constant skips them and
// still checks the layout through md5Of.
const bool kDefaultConstant = PELIX_PROTOCOL_CONSTANT == 0x5058;

// The order matters: the constant comes after the header here, while the password key further down
// puts it before the user name.
TEST(Checksum, IsMd5OfHeaderFollowedByConstant) {
    const Bytes header = {21, 1, 0x12, 0x34, 0xde, 0xad, 0xbe, 0xef};
    const Digest sum = CalcChecksum(header);
    EXPECT_EQ(Bytes(sum.begin(), sum.end()), md5Of(concat({header, kConstant})));
    if (kDefaultConstant) {
        EXPECT_EQ(Bytes(sum.begin(), sum.end()), fromHex("4f9c86768e86189f9ad4ec67dc236de0"));
    }
}

TEST(HandshakeEncrypt, EncryptsEachBlockOnItsOwn) {
    // Two-block AES-128 ECB vector: a chaining mode would change the second block.
    Digest key;
    // A 16-byte key with 32 bytes of plaintext, so exactly two blocks are encrypted.
    const Bytes k = fromHex("2b7e151628aed2a6abf7158809cf4f3c");
    std::copy(k.begin(), k.end(), key.begin());
    const Bytes plain = fromHex(
        "6bc1bee22e409f96e93d7e117393172a"
        "ae2d8a571e03ac9c9eb76fac45af8e51");
    EXPECT_EQ(HandshakeEncrypt(plain, key), fromHex("3ad77bb40d7a3660a89ecaf32466ef97"
                                                    "f5d3d58503b9699de785895a96fdbaaf"));
}

// The 54 bytes are 8 of header, 16 of checksum, 4 for the MTU, 5 for the user, 18 for the password
// and 3 for the encryption attribute. An attribute is a type byte, a length byte that counts both
// of these, and the value.
TEST(SerializeAuthReq, LaysOutTheOpenRequest) {
    const auto req = SerializeAuthReq("abc", "secret", 1400);
    ASSERT_TRUE(req.ok());
    const Bytes& d = req.value.datagram;
    ASSERT_EQ(d.size(), 54u);

    // Session and token are still zero, as the server only hands them out in its answer.
    const Bytes header = {19, 1, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(Bytes(d.begin(), d.begin() + 8), header);
    EXPECT_EQ(Bytes(d.begin() + 8, d.begin() + 24), md5Of(concat({header, kConstant})));
    // MTU attribute 3 with length 4 and 0x0578 = 1400, then user attribute 1 with length 5 = 2 + 3
    // and the letters abc.
    EXPECT_EQ(Bytes(d.begin() + 24, d.begin() + 33), fromHex("030405780105616263"));
    EXPECT_EQ(d[33], 2);
    // 0x12 = 18: two bytes of attribute head and the 16 bytes of ciphertext that are sent.
    EXPECT_EQ(d[34], 0x12);
    EXPECT_EQ(Bytes(d.end() - 3, d.end()), fromHex("080301"));

    // Password key: MD5(constant + user); the block is the zero-padded password.
    Bytes block(32, 0);
    std::copy_n("secret", 6, block.begin());
    const Bytes pwKey = md5Of(concat({kConstant, Bytes{'a', 'b', 'c'}}));
    Digest key;
    std::copy(pwKey.begin(), pwKey.end(), key.begin());
    const Bytes encrypted = HandshakeEncrypt(block, key);
    // Only the first of the two encrypted blocks is sent. As each block is encrypted on its own,
    // it can be compared without the second.
    EXPECT_EQ(Bytes(d.begin() + 35, d.begin() + 51),
              Bytes(encrypted.begin(), encrypted.begin() + 16));
    if (kDefaultConstant) {
        EXPECT_EQ(Bytes(d.begin() + 35, d.begin() + 51),
                  fromHex("4d497cb354c8e83d0a9a956800a98953"));
    }

    // The data key does not involve the protocol constant, so this literal holds in every build.
    const Bytes dataKey = fromHex("33b5986ec6e619a9d20a0752b62d8386");  // MD5("abcsecret")
    EXPECT_EQ(Bytes(req.value.dataKey.begin(), req.value.dataKey.end()), dataKey);
}

// The passwords differ only from byte 17 on. Those bytes fall in the second block, which is not
// sent, so the datagrams match; the data key hashes the whole password and so differs.
TEST(SerializeAuthReq, OnlyFirstSixteenPasswordBytesReachTheWireButAllReachTheDataKey) {
    const auto a = SerializeAuthReq("u", "0123456789abcdefXXXX", 1500);
    const auto b = SerializeAuthReq("u", "0123456789abcdefYYYY", 1500);
    ASSERT_TRUE(a.ok() && b.ok());
    EXPECT_EQ(a.value.datagram, b.value.datagram);
    EXPECT_NE(a.value.dataKey, b.value.dataKey);
}

// The length byte counts the two head bytes too: 253 + 2 = 255 just fits, while 254 would need
// 256. The fixed parts take 51 bytes. A longer name must be refused rather than cut or wrapped.
TEST(SerializeAuthReq, UserNameLengthLimit) {
    const auto longest = SerializeAuthReq(std::string(253, 'u'), "pw", 1400);
    ASSERT_TRUE(longest.ok());
    EXPECT_EQ(longest.value.datagram.size(), 51u + 253u);
    EXPECT_EQ(longest.value.datagram[29], 255);  // user attribute length

    const auto tooLong = SerializeAuthReq(std::string(254, 'u'), "pw", 1400);
    ASSERT_FALSE(tooLong.ok());
    EXPECT_EQ(tooLong.error.text(), "user name too long: 254 bytes (at most 253)");
}

// 0x12345 loses its top digit and goes out as 0x2345, high byte first. The empty password is
// accepted as well.
TEST(SerializeAuthReq, MtuKeepsLowSixteenBits) {
    const auto req = SerializeAuthReq("x", "", 0x12345);
    ASSERT_TRUE(req.ok());
    EXPECT_EQ(req.value.datagram[26], 0x23);
    EXPECT_EQ(req.value.datagram[27], 0x45);
}

// The heartbeat is nothing but header and checksum: 8 bytes, then the digest up to the end.
TEST(SerializeHeartbeat, CarriesSessionAndChecksum) {
    const auto hb = SerializeHeartbeat({0x12, 0x34}, {0xde, 0xad, 0xbe, 0xef});
    const Bytes header = {21, 1, 0x12, 0x34, 0xde, 0xad, 0xbe, 0xef};
    EXPECT_EQ(Bytes(hb.begin(), hb.begin() + 8), header);
    EXPECT_EQ(Bytes(hb.begin() + 8, hb.end()), md5Of(concat({header, kConstant})));
}

// --- OPENACK decoding ---

Bytes answer(const Bytes& attrs, Bytes header = {18, 0, 0xaa, 0xbb, 1, 2, 3, 4}) {
    const Digest sum = CalcChecksum(header);
    return concat({header, Bytes(sum.begin(), sum.end()), attrs});
}

// Attribute 4 with length 6: two head bytes and the four of 10.8.0.2. An answer without a usable
// one is refused, so most cases carry it.
const Bytes kVip = {4, 6, 10, 8, 0, 2};

// One answer and what decoding must leave in the configuration. The defaults are the values of a
// field no attribute has set, so a case names only what it changes.
struct AuthRespCase {
    // Becomes part of the test's name, so it must be unique in the table and hold only characters
    // gtest accepts there.
    const char* name;
    Bytes datagram;
    std::string error;  // empty: success
    uint32_t mtu = 0;
    std::string vip = "invalid IP";
    std::string gateway = "invalid IP";
    std::vector<std::string> dns = {};
    uint32_t encrypt = 0;
};

class DeserializeAuthRespTable : public testing::TestWithParam<AuthRespCase> {};

TEST_P(DeserializeAuthRespTable, Decodes) {
    const auto& c = GetParam();
    SrvConfig conf;
    // The decoder prints its diagnostic block on success; capturing it keeps the test output
    // readable. The text itself is checked in a separate test.
    testing::internal::CaptureStdout();
    const Error err = DeserializeAuthResp(c.datagram, conf);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(err.text(), c.error);
    EXPECT_EQ(static_cast<bool>(err), !c.error.empty());
    // For packets refused by length or checksum only the error is pinned. A missing VIP is found
    // after the attributes were walked, so those cases go on to compare the fields.
    if (c.datagram.size() < 24 || c.error.find("MD5") != std::string::npos) return;
    EXPECT_EQ(conf.MTU, c.mtu);
    EXPECT_EQ(conf.VIP.toString(), c.vip);
    EXPECT_EQ(conf.Gateway.toString(), c.gateway);
    std::vector<std::string> dns = {};
    for (const auto& a : conf.DNSServers) dns.push_back(a.toString());
    EXPECT_EQ(dns, c.dns);
    EXPECT_EQ(conf.Encrypt, c.encrypt);
}

// Byte 10 lies inside the digest, which fills bytes 8 to 23, so the header stays intact and only
// the comparison can fail.
Bytes badChecksum() {
    Bytes d = answer(kVip);
    d[10] ^= 0xff;
    return d;
}

// A length below 2 or past the end stops the walk but keeps what was read: after {3, 1} the MTU
// stays 0, and {6, 7, 1, 2, 3, 4} claims seven bytes where six remain. A wrong length for a known
// type skips just that attribute. DNS servers come in groups of four, so length 12 gives two
// addresses and ignores two bytes; repeated DNS attributes add up, while for the other types the
// last valid one wins. {8, 2} has no value and leaves Encrypt at 2.
INSTANTIATE_TEST_SUITE_P(
    Answers, DeserializeAuthRespTable,
    testing::Values(
        AuthRespCase{"TooShort", Bytes(23, 0), "OPENACK packet too short: 23"},
        AuthRespCase{"BadChecksum", badChecksum(), "OPENACK 校验失败: MD5 不匹配"},
        AuthRespCase{"NoAttributes", answer({}), "OPENACK 中未包含有效的 VIP"},
        AuthRespCase{"Full",
                     answer(concat({{3, 4, 0x05, 0x78},
                                    kVip,
                                    {5, 10, 8, 8, 8, 8, 1, 1, 1, 1},
                                    {6, 6, 10, 8, 0, 1},
                                    {8, 3, 1}})),
                     "",
                     1400,
                     "10.8.0.2",
                     "10.8.0.1",
                     {"8.8.8.8", "1.1.1.1"},
                     1},
        AuthRespCase{"LengthOneEndsWalk", answer(concat({kVip, {3, 1}, {3, 4, 0x05, 0x78}})), "", 0,
                     "10.8.0.2"},
        AuthRespCase{"LengthZeroEndsWalkAfterVip",
                     answer(concat({{3, 4, 0x05, 0x78}, kVip, {6, 0}, {6, 6, 1, 2, 3, 4}})), "",
                     1400, "10.8.0.2"},
        AuthRespCase{"RunningPastEndStopsWalk", answer(concat({kVip, {6, 7, 1, 2, 3, 4}})), "", 0,
                     "10.8.0.2"},
        AuthRespCase{"PartialDnsGroupIgnored",
                     answer(concat({kVip, {5, 12, 8, 8, 8, 8, 9, 9, 9, 9, 7, 7}})),
                     "",
                     0,
                     "10.8.0.2",
                     "invalid IP",
                     {"8.8.8.8", "9.9.9.9"}},
        AuthRespCase{"DnsAttributesAppend",
                     answer(concat({kVip, {5, 6, 8, 8, 8, 8}, {5, 6, 9, 9, 9, 9}})),
                     "",
                     0,
                     "10.8.0.2",
                     "invalid IP",
                     {"8.8.8.8", "9.9.9.9"}},
        AuthRespCase{"MtuOfLengthThreeIgnored", answer(concat({kVip, {3, 3, 5}})), "", 0,
                     "10.8.0.2"},
        AuthRespCase{"WrongVipLengthSkipped", answer({4, 7, 10, 8, 0, 2, 9}),
                     "OPENACK 中未包含有效的 VIP"},
        AuthRespCase{"LaterAttributesOverwrite",
                     answer(concat({kVip,
                                    {4, 6, 10, 8, 0, 9},
                                    {3, 4, 1, 0},
                                    {3, 4, 2, 0},
                                    {8, 3, 1},
                                    {8, 3, 2},
                                    {8, 2},
                                    {99, 3, 1}})),
                     "",
                     512,
                     "10.8.0.9",
                     "invalid IP",
                     {},
                     2}),
    [](const auto& info) { return std::string(info.param.name); });

// Session and token come from header bytes 2 to 3 and 4 to 7. The answer has no gateway, which is
// no error and prints as an invalid address.
TEST(DeserializeAuthResp, ReadsSessionAndPrintsDiagnosticBlock) {
    SrvConfig conf;
    testing::internal::CaptureStdout();
    const Error err = DeserializeAuthResp(
        answer(concat({{3, 4, 0x05, 0x78}, kVip, {5, 10, 8, 8, 8, 8, 1, 1, 1, 1}, {8, 3, 1}})),
        conf);
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_FALSE(err);
    EXPECT_EQ(conf.SID, (std::array<uint8_t, 2>{0xaa, 0xbb}));
    EXPECT_EQ(conf.Token, (std::array<uint8_t, 4>{1, 2, 3, 4}));
    EXPECT_EQ(out,
              "--- 隧道配置校验成功 ---\n"
              "VIP: 10.8.0.2\n"
              "Gateway: invalid IP\n"
              "MTU: 1400, Encrypt: 1\n"
              "DNS: [8.8.8.8 1.1.1.1]\n"
              "-----------------------\n");
}

// --- data packets and the small server messages ---

TEST(DataPacket, MaskingFollowsEncryptValue) {
    SrvConfig conf;
    conf.SID = {0x01, 0x02};
    conf.Token = {0x0a, 0x0b, 0x0c, 0x0d};
    Digest key;
    for (size_t i = 0; i < key.size(); ++i) key[i] = static_cast<uint8_t>(0x10 + i);

    Bytes payload(37);  // not a multiple of 8: the tail takes the byte path
    for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<uint8_t>(i * 7);

    struct Case {
        uint32_t encrypt;
        uint8_t type;
        bool masked;
    };
    for (const Case c : {Case{1, 24, true}, Case{2, 20, false}, Case{0, 20, false}}) {
        SCOPED_TRACE(c.encrypt);
        conf.Encrypt = c.encrypt;
        // The packet is built in place: the caller leaves 8 bytes free ahead of the payload. They
        // start as 0xee so a header byte left unwritten shows.
        Bytes buf(8 + payload.size(), 0xee);
        std::copy(payload.begin(), payload.end(), buf.begin() + 8);
        ASSERT_EQ(BuildDataPacket(buf.data(), payload.size(), conf, key), payload.size() + 8);
        EXPECT_EQ(Bytes(buf.begin(), buf.begin() + 8),
                  (Bytes{c.type, static_cast<uint8_t>(c.encrypt), 1, 2, 0xa, 0xb, 0xc, 0xd}));
        for (size_t i = 0; i < payload.size(); ++i) {
            // Only the first 8 key bytes take part. Payload byte 9 is 63 = 0x3f and meets key[1] =
            // 0x11, giving 0x2e.
            const uint8_t expected = c.masked ? payload[i] ^ key[i % 8] : payload[i];
            ASSERT_EQ(buf[8 + i], expected) << "byte " << i;
        }
        // XOR undoes itself, so a second pass with the same key must bring the payload back.
        ApplyMask(buf.data() + 8, payload.size(), key);
        if (c.masked) {
            EXPECT_EQ(Bytes(buf.begin() + 8, buf.end()), payload);
        }
    }
}

// The text starts after the 24 bytes of header and checksum and ends at the first zero byte or the
// end of the packet. A packet with no text, or one shorter than 24 bytes, gives an empty string.
TEST(ServerMessages, ErrorAnswerText) {
    const Bytes head(24, 0);
    EXPECT_EQ(ParseErrorAnswer(concat({head, {'i', 'n', 'v', 'p', 'a', 's', 's'}})), "invpass");
    EXPECT_EQ(ParseErrorAnswer(concat({head, {'b', 'a', 'd', 0, 'x'}})), "bad");
    EXPECT_EQ(ParseErrorAnswer(head), "");
    EXPECT_EQ(ParseErrorAnswer(Bytes(10, 0)), "");
}

TEST(ServerMessages, CloseChecksum) {
    const Bytes header = {23, 0, 1, 2, 3, 4, 5, 6};
    Bytes close = answer({}, header);
    EXPECT_TRUE(HasValidChecksum(close));
    close.push_back(0);  // trailing bytes are not covered
    EXPECT_TRUE(HasValidChecksum(close));
    close[3] ^= 1;
    EXPECT_FALSE(HasValidChecksum(close));
    // Eight bytes of header without a digest must be refused, not read past their end.
    EXPECT_FALSE(HasValidChecksum(Bytes(header.begin(), header.end())));
}

// The words the server writes for its fragments, as the client reads them; bits outside a
// field's width never reach the word.
TEST(FragmentControl, KnownWordsBothWays) {
    struct Case {
        const char* name;
        FragmentControl control;
        uint32_t word;
    };
    // Bit 0 is the end flag, bits 2 to 14 the offset, bits 15 to 25 the length. Length 4 is 4 <<
    // 15 = 0x20000, and with the flag 0x20001.
    const Case cases[] = {
        {"end of packet, four bytes", {true, 0, 4}, 0x00020001},
        {"offset one, length one", {false, 1, 1}, 0x00008004},
        {"every field full", {true, 0x1fff, 2047}, 0x03fffffd},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(EncodeFragmentControl(c.control), c.word);
        const FragmentControl back = DecodeFragmentControl(c.word);
        EXPECT_EQ(back.eop, c.control.eop);
        EXPECT_EQ(back.offset, c.control.offset);
        EXPECT_EQ(back.length, c.control.length);
    }
    // Each value is one bit too wide: 0x2001 keeps 13 bits and 0x801 keeps 11, so both become 1.
    // Without the masks the offset would spill into the length.
    EXPECT_EQ(EncodeFragmentControl({false, 0x2001, 0x801}), 0x00008004u) << "fields overflowed";
    // Sets just bit 1 and the top six bits, which belong to no field, so decoding must ignore
    // them.
    const FragmentControl unused = DecodeFragmentControl(0xfc000002);
    EXPECT_FALSE(unused.eop);
    EXPECT_EQ(unused.offset, 0u);
    EXPECT_EQ(unused.length, 0u);
}

}  // namespace
}  // namespace pelix
