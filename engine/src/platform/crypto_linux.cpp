// MD5 and AES-128 from OpenSSL's libcrypto.

#include "platform/crypto.h"

#include <openssl/evp.h>

#include <memory>

namespace pelix::crypto {

Md5Digest Md5(std::initializer_list<std::span<const uint8_t>> parts) {
    Md5Digest out{};
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    EVP_DigestInit_ex(ctx.get(), EVP_md5(), nullptr);
    // The context carries its state from part to part, so "ab" then "c" hashes like "abc" without
    // a joined copy.
    for (auto p : parts) EVP_DigestUpdate(ctx.get(), p.data(), p.size());
    EVP_DigestFinal_ex(ctx.get(), out.data(), nullptr);
    return out;
}

std::vector<uint8_t> Aes128EcbEncrypt(std::span<const uint8_t> plain, const Aes128Key& key) {
    // Rounds down to whole blocks: 35 bytes of input give 32 of output, fewer than 16 give none.
    std::vector<uint8_t> out(plain.size() - plain.size() % kAesBlockSize);
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                        &EVP_CIPHER_CTX_free);
    EVP_EncryptInit_ex(ctx.get(), EVP_aes_128_ecb(), nullptr, key.data(), nullptr);
    EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
    int len = 0;
    // The length is a multiple of the block size, so this one call emits everything and no final
    // call is needed.
    EVP_EncryptUpdate(ctx.get(), out.data(), &len, plain.data(), static_cast<int>(out.size()));
    return out;
}

}  // namespace pelix::crypto
