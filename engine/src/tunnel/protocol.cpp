#include "tunnel/protocol.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

namespace pelix {
namespace {

Digest md5(std::initializer_list<std::span<const uint8_t>> parts) {
    Digest out{};
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    EVP_DigestInit_ex(ctx.get(), EVP_md5(), nullptr);
    for (auto p : parts) EVP_DigestUpdate(ctx.get(), p.data(), p.size());
    EVP_DigestFinal_ex(ctx.get(), out.data(), nullptr);
    return out;
}

std::span<const uint8_t> bytesOf(std::string_view s) {
    return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

void putAttribute(std::vector<uint8_t>& out, uint8_t type, std::span<const uint8_t> value) {
    out.push_back(type);
    out.push_back(static_cast<uint8_t>(value.size() + 2));
    out.insert(out.end(), value.begin(), value.end());
}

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
    std::fflush(stdout);
}

}  // namespace

Digest CalcChecksum(std::span<const uint8_t> bytes) {
    return md5({bytes, kProtocolConstant});
}

std::vector<uint8_t> HandshakeEncrypt(std::span<const uint8_t> plain, const Digest& key) {
    std::vector<uint8_t> out(plain.size());
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                        &EVP_CIPHER_CTX_free);
    // ECB encrypts each block on its own, which is exactly the scheme the server expects.
    EVP_EncryptInit_ex(ctx.get(), EVP_aes_128_ecb(), nullptr, key.data(), nullptr);
    EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
    int len = 0;
    EVP_EncryptUpdate(ctx.get(), out.data(), &len, plain.data(), static_cast<int>(plain.size()));
    return out;
}

Result<AuthRequest> SerializeAuthReq(std::string_view user, std::string_view password,
                                     uint32_t mtu) {
    if (user.size() > kMaxUserNameBytes) {
        return Error("user name too long: " + std::to_string(user.size()) + " bytes (at most " +
                     std::to_string(kMaxUserNameBytes) + ")");
    }
    AuthRequest req;
    auto& d = req.datagram;
    d.reserve(51 + user.size());
    d = {static_cast<uint8_t>(MsgType::Open), 1, 0, 0, 0, 0, 0, 0};
    const Digest sum = CalcChecksum({d.data(), kHeaderSize});
    d.insert(d.end(), sum.begin(), sum.end());

    const uint8_t mtuBytes[2] = {static_cast<uint8_t>(mtu >> 8), static_cast<uint8_t>(mtu)};
    putAttribute(d, 3, mtuBytes);
    putAttribute(d, 1, bytesOf(user));

    std::array<uint8_t, 32> pwBlock{};
    std::memcpy(pwBlock.data(), password.data(), std::min(password.size(), pwBlock.size()));
    const Digest pwKey = md5({kProtocolConstant, bytesOf(user)});
    const auto encrypted = HandshakeEncrypt(pwBlock, pwKey);
    putAttribute(d, 2, std::span(encrypted).first(16));

    const uint8_t one = 1;
    putAttribute(d, 8, {&one, 1});

    req.dataKey = md5({bytesOf(user), bytesOf(password)});
    return req;
}

Error DeserializeAuthResp(std::span<const uint8_t> datagram, SrvConfig& out) {
    if (datagram.size() < kChecksumEnd) {
        return Error("OPENACK packet too short: " + std::to_string(datagram.size()));
    }
    if (!HasValidChecksum(datagram)) return Error("OPENACK 校验失败: MD5 不匹配");

    std::copy_n(datagram.begin() + 2, 2, out.SID.begin());
    std::copy_n(datagram.begin() + 4, 4, out.Token.begin());

    size_t pos = kChecksumEnd;
    while (datagram.size() - pos >= 2) {
        const uint8_t type = datagram[pos];
        const size_t len = datagram[pos + 1];
        if (len < 2 || pos + len > datagram.size()) break;
        const uint8_t* v = datagram.data() + pos + 2;
        const size_t vlen = len - 2;
        switch (type) {
            case 3:
                if (len >= 4) out.MTU = (uint32_t{v[0]} << 8) | v[1];
                break;
            case 4:
                if (len == 6) out.VIP = IPv4Address::fromBytes(v);
                break;
            case 5:
                for (size_t i = 0; i + 4 <= vlen; i += 4) {
                    out.DNSServers.push_back(IPv4Address::fromBytes(v + i));
                }
                break;
            case 6:
                if (len == 6) out.Gateway = IPv4Address::fromBytes(v);
                break;
            case 8:
                if (len != 2) out.Encrypt = v[0];
                break;
            default:
                break;
        }
        pos += len;
    }

    printConfig(out);
    if (!out.VIP.valid()) return Error("OPENACK 中未包含有效的 VIP");
    return {};
}

std::array<uint8_t, kChecksumEnd> SerializeHeartbeat(const std::array<uint8_t, 2>& sid,
                                                     const std::array<uint8_t, 4>& token) {
    std::array<uint8_t, kChecksumEnd> out{};
    out[0] = static_cast<uint8_t>(MsgType::EchoReq);
    out[1] = 1;
    std::copy(sid.begin(), sid.end(), out.begin() + 2);
    std::copy(token.begin(), token.end(), out.begin() + 4);
    const Digest sum = CalcChecksum(std::span(out).first(kHeaderSize));
    std::copy(sum.begin(), sum.end(), out.begin() + kHeaderSize);
    return out;
}

void ApplyMask(uint8_t* data, size_t len, const Digest& key) {
    uint64_t word;
    std::memcpy(&word, key.data(), 8);
    size_t i = 0;
    // The key repeats every 8 bytes from offset 0, so whole words line up with it.
    for (; i + 8 <= len; i += 8) {
        uint64_t chunk;
        std::memcpy(&chunk, data + i, 8);
        chunk ^= word;
        std::memcpy(data + i, &chunk, 8);
    }
    for (; i < len; ++i) data[i] ^= key[i % 8];
}

size_t BuildDataPacket(uint8_t* buf, size_t len, const SrvConfig& conf, const Digest& key) {
    MsgType type = MsgType::PlainData;
    if (conf.Encrypt == 1) {
        ApplyMask(buf + kHeaderSize, len, key);
        type = MsgType::MaskedData;
    }
    buf[0] = static_cast<uint8_t>(type);
    buf[1] = static_cast<uint8_t>(conf.Encrypt & 0xff);
    std::memcpy(buf + 2, conf.SID.data(), 2);
    std::memcpy(buf + 4, conf.Token.data(), 4);
    return len + kHeaderSize;
}

std::string ParseErrorAnswer(std::span<const uint8_t> datagram) {
    if (datagram.size() <= kChecksumEnd) return {};
    const auto text = datagram.subspan(kChecksumEnd);
    const auto end = std::find(text.begin(), text.end(), uint8_t{0});
    return std::string(text.begin(), end);
}

bool HasValidChecksum(std::span<const uint8_t> datagram) {
    if (datagram.size() < kChecksumEnd) return false;
    const Digest sum = CalcChecksum(datagram.first(kHeaderSize));
    return std::equal(sum.begin(), sum.end(), datagram.begin() + kHeaderSize);
}

}  // namespace pelix
