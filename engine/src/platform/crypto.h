#pragma once

// The two primitives the tunnel's wire format is built on: OpenSSL serves them on Linux
// (crypto_linux.cpp), the system's CNG on Windows (crypto_windows.cpp), with the same bytes.

#include <array>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <vector>

namespace pelix::crypto {

using Md5Digest = std::array<uint8_t, 16>;
using Aes128Key = std::array<uint8_t, 16>;
inline constexpr size_t kAesBlockSize = 16;

// MD5 of the parts one after the other, as if joined.
Md5Digest Md5(std::initializer_list<std::span<const uint8_t>> parts);

// AES-128 with each 16-byte block encrypted on its own (ECB) and no padding: bytes after the
// last whole block are left out of the result.
std::vector<uint8_t> Aes128EcbEncrypt(std::span<const uint8_t> plain, const Aes128Key& key);

}  // namespace pelix::crypto
