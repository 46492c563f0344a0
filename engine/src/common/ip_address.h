#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace pelix {

// An IPv4 address that may be absent ("invalid IP" when printed), as the server may omit one.
class IPv4Address {
  public:
    IPv4Address() = default;
    explicit IPv4Address(std::array<uint8_t, 4> bytes) : bytes_(bytes), valid_(true) {}
    static IPv4Address fromBytes(const uint8_t* p) { return IPv4Address({p[0], p[1], p[2], p[3]}); }

    bool valid() const { return valid_; }
    const std::array<uint8_t, 4>& bytes() const { return bytes_; }
    // Network-order value, as stored in in_addr.s_addr.
    uint32_t networkOrder() const {
        uint32_t v;
        __builtin_memcpy(&v, bytes_.data(), 4);
        return v;
    }

    std::string toString() const {
        if (!valid_) return "invalid IP";
        return std::to_string(bytes_[0]) + "." + std::to_string(bytes_[1]) + "." +
               std::to_string(bytes_[2]) + "." + std::to_string(bytes_[3]);
    }

    bool operator==(const IPv4Address&) const = default;

  private:
    std::array<uint8_t, 4> bytes_{};
    bool valid_ = false;
};

}  // namespace pelix
