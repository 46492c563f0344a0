// MD5 and AES-128 from the system's CNG (bcrypt.dll), so the engine carries no crypto library of
// its own on Windows.

// clang-format off
// windows.h first: bcrypt.h builds on its types.
#include <windows.h>

#include <bcrypt.h>
// clang-format on

#include "platform/crypto.h"

namespace pelix::crypto {
namespace {

// The providers are opened once and kept for the process: opening one costs far more than a hash.
class Provider {
  public:
    Provider(const wchar_t* algorithm, const wchar_t* chainingMode) {
        if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&handle_, algorithm, nullptr, 0))) {
            handle_ = nullptr;
            return;
        }
        if (chainingMode &&
            !BCRYPT_SUCCESS(BCryptSetProperty(
                handle_, BCRYPT_CHAINING_MODE,
                reinterpret_cast<PUCHAR>(const_cast<wchar_t*>(chainingMode)),
                static_cast<ULONG>((wcslen(chainingMode) + 1) * sizeof(wchar_t)), 0))) {
            BCryptCloseAlgorithmProvider(handle_, 0);
            handle_ = nullptr;
        }
    }
    ~Provider() {
        if (handle_) BCryptCloseAlgorithmProvider(handle_, 0);
    }
    Provider(const Provider&) = delete;
    Provider& operator=(const Provider&) = delete;

    BCRYPT_ALG_HANDLE get() const { return handle_; }

  private:
    BCRYPT_ALG_HANDLE handle_ = nullptr;
};

const Provider& md5Provider() {
    static const Provider p(BCRYPT_MD5_ALGORITHM, nullptr);
    return p;
}

const Provider& aesEcbProvider() {
    static const Provider p(BCRYPT_AES_ALGORITHM, BCRYPT_CHAIN_MODE_ECB);
    return p;
}

}  // namespace

// Every Windows since Vista has both algorithms; should the system still refuse, the output
// stays all zeros, which no peer accepts as a checksum or a password, so the login fails.
Md5Digest Md5(std::initializer_list<std::span<const uint8_t>> parts) {
    Md5Digest out{};
    BCRYPT_HASH_HANDLE hash = nullptr;
    if (!md5Provider().get() ||
        !BCRYPT_SUCCESS(BCryptCreateHash(md5Provider().get(), &hash, nullptr, 0, nullptr, 0, 0)))
        return out;
    bool ok = true;
    for (auto p : parts) {
        // CNG takes a non-const pointer but only reads the input.
        if (!p.empty() && !BCRYPT_SUCCESS(BCryptHashData(hash, const_cast<PUCHAR>(p.data()),
                                                         static_cast<ULONG>(p.size()), 0)))
            ok = false;
    }
    if (!ok ||
        !BCRYPT_SUCCESS(BCryptFinishHash(hash, out.data(), static_cast<ULONG>(out.size()), 0)))
        out.fill(0);
    BCryptDestroyHash(hash);
    return out;
}

std::vector<uint8_t> Aes128EcbEncrypt(std::span<const uint8_t> plain, const Aes128Key& key) {
    std::vector<uint8_t> out(plain.size() - plain.size() % kAesBlockSize);
    if (out.empty()) return out;
    BCRYPT_KEY_HANDLE handle = nullptr;
    if (!aesEcbProvider().get() ||
        !BCRYPT_SUCCESS(BCryptGenerateSymmetricKey(aesEcbProvider().get(), &handle, nullptr, 0,
                                                   const_cast<PUCHAR>(key.data()),
                                                   static_cast<ULONG>(key.size()), 0))) {
        std::fill(out.begin(), out.end(), 0);
        return out;
    }
    ULONG written = 0;
    if (!BCRYPT_SUCCESS(BCryptEncrypt(handle, const_cast<PUCHAR>(plain.data()),
                                      static_cast<ULONG>(out.size()), nullptr, nullptr, 0,
                                      out.data(), static_cast<ULONG>(out.size()), &written, 0)) ||
        written != out.size())
        std::fill(out.begin(), out.end(), 0);
    BCryptDestroyKey(handle);
    return out;
}

}  // namespace pelix::crypto
