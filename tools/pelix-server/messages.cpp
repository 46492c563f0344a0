#include "messages.h"

#include <algorithm>
#include <cstring>

namespace pelix::server {
namespace {

enum Attribute : uint8_t {
    kUserName = 1,
    kPassword = 2,
    kMtu = 3,
    kVirtualIP = 4,
    kDnsServers = 5,
    kGateway = 6,
    kEncryption = 8,
};

void putHeader(uint8_t* out, MsgType type, uint8_t flag, const SrvConfig& conf) {
    out[0] = static_cast<uint8_t>(type);
    out[1] = flag;
    std::memcpy(out + 2, conf.SID.data(), 2);
    std::memcpy(out + 4, conf.Token.data(), 4);
}

void putChecksum(uint8_t* out) {
    const Digest sum = CalcChecksum({out, kHeaderSize});
    std::memcpy(out + kHeaderSize, sum.data(), sum.size());
}

void putAttribute(std::vector<uint8_t>& out, uint8_t type, std::span<const uint8_t> value) {
    out.push_back(type);
    out.push_back(static_cast<uint8_t>(value.size() + 2));
    out.insert(out.end(), value.begin(), value.end());
}

void putLE32(uint8_t* out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(v >> (8 * i));
}

void putBE32(uint8_t* out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

}  // namespace

std::optional<OpenRequest> ParseOpen(std::span<const uint8_t> datagram) {
    if (datagram.size() < kChecksumEnd || datagram[0] != static_cast<uint8_t>(MsgType::Open) ||
        !HasValidChecksum(datagram)) {
        return std::nullopt;
    }
    OpenRequest req;
    // Same walk as the client's decoder: a bad length ends it, a later attribute overwrites.
    size_t pos = kChecksumEnd;
    while (datagram.size() - pos >= 2) {
        const uint8_t type = datagram[pos];
        const size_t len = datagram[pos + 1];
        if (len < 2 || pos + len > datagram.size()) break;
        const auto value = datagram.subspan(pos + 2, len - 2);
        if (type == kUserName) {
            req.user = {reinterpret_cast<const char*>(value.data()), value.size()};
        } else if (type == kPassword && value.size() == EncryptedPassword{}.size()) {
            req.password.emplace();
            std::copy(value.begin(), value.end(), req.password->begin());
        }
        pos += len;
    }
    return req;
}

uint64_t SessionKeyOf(const uint8_t* header) {
    uint64_t key = 0;
    for (size_t i = 2; i < kHeaderSize; ++i) key = (key << 8) | header[i];
    return key;
}

uint64_t SessionKeyOf(const SrvConfig& conf) {
    uint64_t key = 0;
    for (uint8_t b : conf.SID) key = (key << 8) | b;
    for (uint8_t b : conf.Token) key = (key << 8) | b;
    return key;
}

std::vector<uint8_t> BuildOpenAck(const SrvConfig& conf) {
    std::vector<uint8_t> out(kChecksumEnd);
    putHeader(out.data(), MsgType::OpenAck, 0, conf);
    putChecksum(out.data());

    putAttribute(out, kVirtualIP, conf.VIP.bytes());
    const uint8_t mtu[2] = {static_cast<uint8_t>(conf.MTU >> 8), static_cast<uint8_t>(conf.MTU)};
    putAttribute(out, kMtu, mtu);
    if (!conf.DNSServers.empty()) {
        std::vector<uint8_t> dns;
        for (const auto& ip : conf.DNSServers) {
            dns.insert(dns.end(), ip.bytes().begin(), ip.bytes().end());
        }
        putAttribute(out, kDnsServers, dns);
    }
    if (conf.Gateway.valid()) putAttribute(out, kGateway, conf.Gateway.bytes());
    const uint8_t encrypt = static_cast<uint8_t>(conf.Encrypt);
    putAttribute(out, kEncryption, {&encrypt, 1});
    return out;
}

std::vector<uint8_t> BuildErrorAnswer(std::string_view text) {
    std::vector<uint8_t> out(kChecksumEnd + text.size());
    out[0] = static_cast<uint8_t>(MsgType::ErrorAnswer);
    std::copy(text.begin(), text.end(), out.begin() + kChecksumEnd);
    return out;
}

std::array<uint8_t, kChecksumEnd> BuildClose(const SrvConfig& conf) {
    std::array<uint8_t, kChecksumEnd> out{};
    putHeader(out.data(), MsgType::Close, 0, conf);
    putChecksum(out.data());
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
    putBE32(out + 8, packetId);
    // bit 0 EOP, bits 2..14 offset, bits 15..25 length
    const uint32_t control = (eop ? 1u : 0u) | ((static_cast<uint32_t>(offset) & 0x1fff) << 2) |
                             ((static_cast<uint32_t>(len) & 0x7ff) << 15);
    putLE32(out + 12, control);
}

}  // namespace pelix::server
