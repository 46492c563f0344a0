/*
 * Reads OPEN datagrams and builds the messages the server sends. Builders lay down the fixed part
 * first, and BuildOpenAck then appends attributes that vary in number and length. SID and Token
 * come from a SrvConfig, and the two SessionKeyOf forms fold them into the number by which a
 * datagram's session is found.
 */
#include "messages.h"

#include <algorithm>
#include <cstring>

namespace pelix::server {
namespace {

// Least significant byte first: 0x01020304 becomes 04 03 02 01, where putBE32 writes 01 02 03 04.
// A fragment header needs both orders.
void putLE32(uint8_t* out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(v >> (8 * i));
}

void putBE32(uint8_t* out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

void putHeader(uint8_t* out, MsgType type, uint8_t flag, const SrvConfig& conf) {
    WriteHeader(out, type, flag, conf.SID, conf.Token);
}

}  // namespace

std::optional<OpenRequest> ParseOpen(std::span<const uint8_t> datagram) {
    // The size test must stay first: it keeps the read of the type byte inside a short or empty
    // datagram.
    if (datagram.size() < kChecksumEnd ||
        datagram[kTypeOffset] != static_cast<uint8_t>(MsgType::Open) ||
        !HasValidChecksum(datagram)) {
        return std::nullopt;
    }
    OpenRequest req;
    // A later attribute overwrites an earlier one, as in the client's decoder.
    ForEachAttribute(datagram, [&req](uint8_t type, std::span<const uint8_t> value) {
        if (type == static_cast<uint8_t>(Attribute::UserName)) {
            req.user = {reinterpret_cast<const char*>(value.data()), value.size()};
        } else if (type == static_cast<uint8_t>(Attribute::Password) &&
                   value.size() == EncryptedPassword{}.size()) {
            // Reached only for a value of exactly 16 bytes. Another size is skipped without
            // failing the parse or clearing an earlier password; if none was set, LoginService
            // answers "invpass".
            req.password.emplace();
            std::copy(value.begin(), value.end(), req.password->begin());
        }
    });
    return req;
}

uint64_t SessionKeyOf(const uint8_t* header) {
    uint64_t key = 0;
    for (size_t i = kSidOffset; i < kHeaderSize; ++i) key = (key << 8) | header[i];
    return key;
}

// Must give the same number as the header form, or lookups by datagram would miss: SID before
// Token, first byte most significant. The six bytes 00 05 00 00 00 07 give 0x000500000007 in both.
uint64_t SessionKeyOf(const SrvConfig& conf) {
    uint64_t key = 0;
    for (uint8_t b : conf.SID) key = (key << 8) | b;
    for (uint8_t b : conf.Token) key = (key << 8) | b;
    return key;
}

std::vector<uint8_t> BuildOpenAck(const SrvConfig& conf) {
    std::vector<uint8_t> out(kChecksumEnd);
    putHeader(out.data(), MsgType::OpenAck, 0, conf);
    // Written before any attribute is appended, so the checksum cannot depend on them.
    WriteChecksum(out.data());

    PutAttribute(out, Attribute::VirtualIP, conf.VIP.bytes());
    const uint8_t mtu[2] = {static_cast<uint8_t>(conf.MTU >> 8), static_cast<uint8_t>(conf.MTU)};
    PutAttribute(out, Attribute::Mtu, mtu);
    if (!conf.DNSServers.empty()) {
        std::vector<uint8_t> dns;
        for (const auto& ip : conf.DNSServers) {
            dns.insert(dns.end(), ip.bytes().begin(), ip.bytes().end());
        }
        PutAttribute(out, Attribute::DnsServers, dns);
    }
    if (conf.Gateway.valid()) PutAttribute(out, Attribute::Gateway, conf.Gateway.bytes());
    const uint8_t encrypt = static_cast<uint8_t>(conf.Encrypt);
    PutAttribute(out, Attribute::Encryption, {&encrypt, 1});
    return out;
}

std::vector<uint8_t> BuildErrorAnswer(std::string_view text) {
    // The vector starts zeroed, so only the type and the text need writing. The text has no
    // terminator; the datagram's length ends it.
    std::vector<uint8_t> out(kChecksumEnd + text.size());
    out[kTypeOffset] = static_cast<uint8_t>(MsgType::ErrorAnswer);
    std::copy(text.begin(), text.end(), out.begin() + kChecksumEnd);
    return out;
}

std::array<uint8_t, kChecksumEnd> BuildClose(const SrvConfig& conf) {
    std::array<uint8_t, kChecksumEnd> out{};
    putHeader(out.data(), MsgType::Close, 0, conf);
    WriteChecksum(out.data());
    return out;
}

std::array<uint8_t, kHeaderSize> BuildEchoReply(const SrvConfig& conf) {
    std::array<uint8_t, kHeaderSize> out{};
    putHeader(out.data(), MsgType::EchoReply, 0, conf);
    return out;
}

void WriteFragmentHeader(uint8_t* out, const SrvConfig& conf, uint32_t packetId, bool eop,
                         size_t offset, size_t len) {
    putHeader(out, MsgType::IPFragment, static_cast<uint8_t>(conf.Encrypt), conf);
    // The id goes out in big-endian order but the control word in little-endian; swapping either
    // helper garbles the header.
    putBE32(out + kFragmentIdOffset, packetId);
    putLE32(out + kFragmentControlOffset,
            EncodeFragmentControl({eop, static_cast<uint32_t>(offset), static_cast<uint32_t>(len)}));
}

}  // namespace pelix::server
