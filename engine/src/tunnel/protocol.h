#pragma once

// The tunnel's wire format, the one definition the engine, the test server and the tests share.
// Every datagram starts with an 8-byte header (type, flag, SID, Token); login, heartbeat and close
// add an MD5 checksum of that header at offsets 8..23. The server speaks exactly these bytes.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "common/srv_config.h"

namespace pelix {

enum class MsgType : uint8_t {
    ErrorAnswer = 17,
    OpenAck = 18,
    Open = 19,
    PlainData = 20,
    EchoReq = 21,
    EchoReply = 22,
    Close = 23,
    MaskedData = 24,
    IPFragment = 34,
};

// The header: type, flag, SID (2 bytes), Token (4 bytes), as the server assigned them.
inline constexpr size_t kTypeOffset = 0;
inline constexpr size_t kFlagOffset = 1;
inline constexpr size_t kSidOffset = 2;
inline constexpr size_t kTokenOffset = 4;
inline constexpr size_t kHeaderSize = 8;
inline constexpr size_t kChecksumOffset = kHeaderSize;
inline constexpr size_t kChecksumEnd = 24;  // header plus checksum; attributes and texts follow
inline constexpr size_t kMaxUserNameBytes = 253;

// Attributes of OPEN and OPENACK: type, length of head and value, value.
enum class Attribute : uint8_t {
    UserName = 1,
    Password = 2,  // 16 bytes, the encrypted password
    Mtu = 3,       // 16 bits, big-endian
    VirtualIP = 4,
    DnsServers = 5,  // 4 bytes per server
    Gateway = 6,
    Encryption = 8,  // one byte
};
inline constexpr size_t kAttributeHeadSize = 2;

// IP fragment: header, packet ID (big-endian), control word (little-endian), data (never masked).
inline constexpr size_t kFragmentIdOffset = 8;
inline constexpr size_t kFragmentControlOffset = 12;
inline constexpr size_t kFragmentHeaderSize = 16;
inline constexpr size_t kMaxFragmentData = 2047;  // the control word's length field has 11 bits

// The control word: bit 0 EOP, bits 2..14 offset, bits 15..25 length of the data.
struct FragmentControl {
    bool eop = false;
    uint32_t offset = 0;
    uint32_t length = 0;
};
uint32_t EncodeFragmentControl(const FragmentControl& control);
FragmentControl DecodeFragmentControl(uint32_t word);

// Built from the PELIX_PROTOCOL_CONSTANT build setting, high byte first.
inline constexpr std::array<uint8_t, 2> kProtocolConstant = {
    static_cast<uint8_t>((PELIX_PROTOCOL_CONSTANT >> 8) & 0xff),
    static_cast<uint8_t>(PELIX_PROTOCOL_CONSTANT & 0xff)};

using Digest = std::array<uint8_t, 16>;

// MD5 of the bytes followed by the protocol constant.
Digest CalcChecksum(std::span<const uint8_t> bytes);

// AES-128 on each 16-byte block on its own; the input length is a multiple of 16.
std::vector<uint8_t> HandshakeEncrypt(std::span<const uint8_t> plain, const Digest& key);

struct AuthRequest {
    std::vector<uint8_t> datagram;
    Digest dataKey{};
};

// The OPEN datagram and the key that masks data packets of this login.
Result<AuthRequest> SerializeAuthReq(std::string_view user, std::string_view password,
                                     uint32_t mtu);

// Decodes an OPENACK into `out` and prints the decoded configuration to stdout.
Error DeserializeAuthResp(std::span<const uint8_t> datagram, SrvConfig& out);

std::array<uint8_t, kChecksumEnd> SerializeHeartbeat(const std::array<uint8_t, 2>& sid,
                                                     const std::array<uint8_t, 4>& token);

// XOR with the first 8 key bytes, byte i with key byte i mod 8; its own inverse.
void ApplyMask(uint8_t* data, size_t len, const Digest& key);

// Turns the `len` bytes at buf+8 into a data packet in place: masks them when
// Encrypt is 1 and writes the header into buf[0..7]. Returns the datagram length.
size_t BuildDataPacket(uint8_t* buf, size_t len, const SrvConfig& conf, const Digest& key);

// Writes type, flag, SID and Token into out[0..7].
void WriteHeader(uint8_t* out, MsgType type, uint8_t flag, const std::array<uint8_t, 2>& sid,
                 const std::array<uint8_t, 4>& token);
// Writes the checksum of out[0..7] into out[8..23].
void WriteChecksum(uint8_t* out);

// Appends one attribute; the value is at most 253 bytes, so its length fits its byte.
void PutAttribute(std::vector<uint8_t>& out, Attribute type, std::span<const uint8_t> value);
// Calls `visit` with the type and value of each attribute from offset 24 on, in order. A length
// below 2, or one that runs past the end, ends the walk; what came before it stands.
void ForEachAttribute(std::span<const uint8_t> datagram,
                      const std::function<void(uint8_t type, std::span<const uint8_t> value)>& visit);

// The text of an error answer: bytes from offset 24, cut at the first zero byte.
std::string ParseErrorAnswer(std::span<const uint8_t> datagram);

// True when a datagram of at least 24 bytes carries the checksum of its own header.
bool HasValidChecksum(std::span<const uint8_t> datagram);

}  // namespace pelix
