/*
 * Builds and decodes the tunnel's datagrams. A login starts with SerializeAuthReq, which lays out
 * header, checksum and attributes in that order and also derives the key for later data packets;
 * DeserializeAuthResp then checks the answer and fills the SrvConfig whose SID, Token and Encrypt
 * value BuildDataPacket puts to use. The functions keep no state between calls: what one step
 * learns reaches the next through the config and key the caller holds. The checksum covers just
 * the 8 header bytes, so the header must be complete before WriteChecksum runs.
 */
#include "tunnel/protocol.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "common/error_texts.h"
#include "platform/crypto.h"

namespace pelix {
namespace {

Digest md5(std::initializer_list<std::span<const uint8_t>> parts) {
    return crypto::Md5(parts);
}

std::span<const uint8_t> bytesOf(std::string_view s) {
    return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// The block on standard output after every login: whoever watches the engine's console reads the
// server's answer here, so its lines (the Chinese heading included) stay word for word.
void printConfig(const SrvConfig& c) {
    std::string dns = "[";
    for (size_t i = 0; i < c.DNSServers.size(); ++i) {
        if (i) dns += ' ';
        dns += c.DNSServers[i].toString();
    }
    dns += ']';
    const std::string block =
        "--- 隧道配置校验成功 ---\nVIP: " + c.VIP.toString() +
        "\nGateway: " + c.Gateway.toString() + "\nMTU: " + std::to_string(c.MTU) +
        ", Encrypt: " + std::to_string(c.Encrypt) + "\nDNS: " + dns + "\n-----------------------\n";
    std::fwrite(block.data(), 1, block.size(), stdout);
    // Flushed at once, since stdout to a pipe is usually buffered and a watcher would see the
    // block late.
    std::fflush(stdout);
}

}  // namespace

uint32_t EncodeFragmentControl(const FragmentControl& control) {
    // Values wider than their field are cut by the masks, not refused. Example: eop, offset 1 and
    // length 100 give 1 | 4 | 3276800 = 3276805.
    return (control.eop ? 1u : 0u) | ((control.offset & 0x1fff) << 2) |
           ((control.length & 0x7ff) << 15);
}

FragmentControl DecodeFragmentControl(uint32_t word) {
    return {(word & 0x1) != 0, (word >> 2) & 0x1fff, (word >> 15) & 0x7ff};
}

void WriteHeader(uint8_t* out, MsgType type, uint8_t flag, const std::array<uint8_t, 2>& sid,
                 const std::array<uint8_t, 4>& token) {
    out[kTypeOffset] = static_cast<uint8_t>(type);
    out[kFlagOffset] = flag;
    std::memcpy(out + kSidOffset, sid.data(), sid.size());
    std::memcpy(out + kTokenOffset, token.data(), token.size());
}

void WriteChecksum(uint8_t* out) {
    const Digest sum = CalcChecksum({out, kHeaderSize});
    std::memcpy(out + kChecksumOffset, sum.data(), sum.size());
}

void PutAttribute(std::vector<uint8_t>& out, Attribute type, std::span<const uint8_t> value) {
    out.push_back(static_cast<uint8_t>(type));
    // The length byte counts the two head bytes too: a 2-byte MTU is stored with length 4, and 253
    // value bytes reach the limit of 255.
    out.push_back(static_cast<uint8_t>(value.size() + kAttributeHeadSize));
    out.insert(out.end(), value.begin(), value.end());
}

void ForEachAttribute(std::span<const uint8_t> datagram,
                      const std::function<void(uint8_t, std::span<const uint8_t>)>& visit) {
    if (datagram.size() < kChecksumEnd) return;
    size_t pos = kChecksumEnd;
    // The size check above and the one on `len` below keep pos within the datagram, so this
    // unsigned subtraction cannot wrap.
    while (datagram.size() - pos >= kAttributeHeadSize) {
        const uint8_t type = datagram[pos];
        const size_t len = datagram[pos + 1];
        // A length of 0 would leave pos where it is and loop forever; a length of 1 would wrap the
        // value's size in subspan.
        if (len < kAttributeHeadSize || pos + len > datagram.size()) break;
        visit(type, datagram.subspan(pos + kAttributeHeadSize, len - kAttributeHeadSize));
        pos += len;
    }
}

Digest CalcChecksum(std::span<const uint8_t> bytes) {
    return md5({bytes, kProtocolConstant});
}

std::vector<uint8_t> HandshakeEncrypt(std::span<const uint8_t> plain, const Digest& key) {
    // ECB encrypts each block on its own, which is exactly the scheme the server expects.
    return crypto::Aes128EcbEncrypt(plain, key);
}

Result<AuthRequest> SerializeAuthReq(std::string_view user, std::string_view password,
                                     uint32_t mtu) {
    if (user.size() > kMaxUserNameBytes) {
        return Error("user name too long: " + std::to_string(user.size()) + " bytes (at most " +
                     std::to_string(kMaxUserNameBytes) + ")");
    }
    AuthRequest req;
    auto& d = req.datagram;
    // 24 for header and checksum, 4 for the MTU, 2 for the name's head, 18 for the password and 3
    // for the encryption attribute make 51; the name comes on top.
    d.reserve(51 + user.size());
    d.resize(kChecksumEnd);
    // SID and Token are zero here, because the server assigns them in its answer.
    WriteHeader(d.data(), MsgType::Open, 1, {}, {});
    WriteChecksum(d.data());

    // High byte first, and only the low 16 bits are sent: 1400 (0x0578) becomes 05 78.
    const uint8_t mtuBytes[2] = {static_cast<uint8_t>(mtu >> 8), static_cast<uint8_t>(mtu)};
    PutAttribute(d, Attribute::Mtu, mtuBytes);
    PutAttribute(d, Attribute::UserName, bytesOf(user));

    // A short password is padded with zeros. Blocks are encrypted independently, so the 16 bytes
    // sent come from the first block alone.
    std::array<uint8_t, 32> pwBlock{};
    std::memcpy(pwBlock.data(), password.data(), std::min(password.size(), pwBlock.size()));
    // This key hashes constant and name and serves only the password attribute; dataKey below
    // hashes name and password, so the two must not be swapped.
    const Digest pwKey = md5({kProtocolConstant, bytesOf(user)});
    const auto encrypted = HandshakeEncrypt(pwBlock, pwKey);
    PutAttribute(d, Attribute::Password, std::span(encrypted).first(16));

    const uint8_t one = 1;
    PutAttribute(d, Attribute::Encryption, {&one, 1});

    req.dataKey = md5({bytesOf(user), bytesOf(password)});
    return req;
}

Error DeserializeAuthResp(std::span<const uint8_t> datagram, SrvConfig& out) {
    if (datagram.size() < kChecksumEnd) {
        return Error(texts::kOpenAckTooShort + std::to_string(datagram.size()));
    }
    if (!HasValidChecksum(datagram)) return Error(texts::kOpenAckChecksum);

    // Copied only once the checksum has matched, so an answer refused above leaves `out`
    // untouched.
    std::copy_n(datagram.begin() + kSidOffset, out.SID.size(), out.SID.begin());
    std::copy_n(datagram.begin() + kTokenOffset, out.Token.size(), out.Token.begin());

    // A later attribute overwrites an earlier one; a value of the wrong size is skipped.
    ForEachAttribute(datagram, [&out](uint8_t type, std::span<const uint8_t> v) {
        switch (static_cast<Attribute>(type)) {
            case Attribute::Mtu:
                if (v.size() >= 2) out.MTU = (uint32_t{v[0]} << 8) | v[1];
                break;
            case Attribute::VirtualIP:
                if (v.size() == 4) out.VIP = IPv4Address::fromBytes(v.data());
                break;
            case Attribute::DnsServers:
                // Servers are appended, not replaced, so `out` should come in with an empty list.
                // Leftover bytes are ignored: a 10-byte value yields two addresses.
                for (size_t i = 0; i + 4 <= v.size(); i += 4) {
                    out.DNSServers.push_back(IPv4Address::fromBytes(v.data() + i));
                }
                break;
            case Attribute::Gateway:
                if (v.size() == 4) out.Gateway = IPv4Address::fromBytes(v.data());
                break;
            case Attribute::Encryption:
                if (!v.empty()) out.Encrypt = v[0];
                break;
            default:
                break;
        }
    });

    // Comes before the VIP check, so an answer refused for lacking a VIP is still printed.
    printConfig(out);
    if (!out.VIP.valid()) return Error(texts::kOpenAckWithoutVip);
    return {};
}

std::array<uint8_t, kChecksumEnd> SerializeHeartbeat(const std::array<uint8_t, 2>& sid,
                                                     const std::array<uint8_t, 4>& token) {
    std::array<uint8_t, kChecksumEnd> out{};
    WriteHeader(out.data(), MsgType::EchoReq, 1, sid, token);
    WriteChecksum(out.data());
    return out;
}

void ApplyMask(uint8_t* data, size_t len, const Digest& key) {
    uint64_t word;
    // Key and data are loaded by memcpy in the same byte order, so the XOR gives the same bytes on
    // any machine and `data` needs no alignment.
    std::memcpy(&word, key.data(), 8);
    size_t i = 0;
    // The key repeats every 8 bytes from offset 0, so whole words line up with it.
    for (; i + 8 <= len; i += 8) {
        uint64_t chunk;
        std::memcpy(&chunk, data + i, 8);
        chunk ^= word;
        std::memcpy(data + i, &chunk, 8);
    }
    // i is a multiple of 8 here, so the tail starts again at key[0]: with len 13, bytes 8 to 12
    // use key bytes 0 to 4.
    for (; i < len; ++i) data[i] ^= key[i % 8];
}

size_t BuildDataPacket(uint8_t* buf, size_t len, const SrvConfig& conf, const Digest& key) {
    MsgType type = MsgType::PlainData;
    // Masking happens in place, so a second call on the same buffer would undo it. Any Encrypt
    // value other than 1 sends plain data, with its low byte still in the flag field; the type
    // tells the receiver whether to unmask.
    if (conf.Encrypt == 1) {
        ApplyMask(buf + kHeaderSize, len, key);
        type = MsgType::MaskedData;
    }
    WriteHeader(buf, type, static_cast<uint8_t>(conf.Encrypt & 0xff), conf.SID, conf.Token);
    return len + kHeaderSize;
}

std::string ParseErrorAnswer(std::span<const uint8_t> datagram) {
    if (datagram.size() <= kChecksumEnd) return {};
    const auto text = datagram.subspan(kChecksumEnd);
    // Without a zero byte, find returns the end and the whole rest is the text.
    const auto end = std::find(text.begin(), text.end(), uint8_t{0});
    return std::string(text.begin(), end);
}

bool HasValidChecksum(std::span<const uint8_t> datagram) {
    if (datagram.size() < kChecksumEnd) return false;
    const Digest sum = CalcChecksum(datagram.first(kHeaderSize));
    return std::equal(sum.begin(), sum.end(), datagram.begin() + kChecksumOffset);
}

}  // namespace pelix
