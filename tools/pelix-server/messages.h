#pragma once

// The server's side of the wire format: reading OPEN, writing the answers.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "common/srv_config.h"
#include "tunnel/protocol.h"

namespace pelix::server {

using EncryptedPassword = std::array<uint8_t, 16>;

// What an OPEN carries; the user name points into the datagram.
struct OpenRequest {
    std::string_view user;
    std::optional<EncryptedPassword> password;
};

// Nothing for a datagram that is not an OPEN with a valid header checksum.
std::optional<OpenRequest> ParseOpen(std::span<const uint8_t> datagram);

// A session's SID and Token as one number, from header bytes 2..7.
uint64_t SessionKeyOf(const uint8_t* header);
uint64_t SessionKeyOf(const SrvConfig& conf);

// OPENACK: SID, Token, VIP and MTU from `conf`; DNS servers and gateway only when present.
std::vector<uint8_t> BuildOpenAck(const SrvConfig& conf);

// Error answer: a zero header, 16 zero bytes, then the text.
std::vector<uint8_t> BuildErrorAnswer(std::string_view text);

// CLOSE with the session's SID and Token and the header checksum.
std::array<uint8_t, kChecksumEnd> BuildClose(const SrvConfig& conf);

// Heartbeat reply: the header alone.
std::array<uint8_t, kHeaderSize> BuildEchoReply(const SrvConfig& conf);

// Header of one IP fragment carrying `len` bytes that start `offset` bytes into the packet.
void WriteFragmentHeader(uint8_t* out, const SrvConfig& conf, uint32_t packetId, bool eop,
                         size_t offset, size_t len);

}  // namespace pelix::server
