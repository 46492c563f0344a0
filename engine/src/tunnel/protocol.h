#pragma once

// The tunnel's wire format: every datagram starts with an 8-byte header
// (type, flag, SID, Token); login, heartbeat and close add an MD5 checksum of
// that header at offsets 8..23.

#include <array>
#include <cstddef>
#include <cstdint>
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

inline constexpr size_t kHeaderSize = 8;
inline constexpr size_t kChecksumEnd = 24;  // header plus checksum
inline constexpr size_t kMaxUserNameBytes = 253;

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

// The text of an error answer: bytes from offset 24, cut at the first zero byte.
std::string ParseErrorAnswer(std::span<const uint8_t> datagram);

// True when a datagram of at least 24 bytes carries the checksum of its own header.
bool HasValidChecksum(std::span<const uint8_t> datagram);

}  // namespace pelix
