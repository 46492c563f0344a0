/*
 * Keeps a mutex-guarded free list of fixed-size packet buffers, whose ownership moves out with Get
 * and back with Put.
 */
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace pelix {

inline constexpr size_t kPacketBufferSize = 2048;
using PacketBuffer = std::array<uint8_t, kPacketBufferSize>;

// Recycles packet buffers so the data paths allocate only while warming up.
class BufferPool {
  public:
    // The last buffer returned goes out first, with its old bytes still in it; only a newly made
    // one is zeroed.
    std::unique_ptr<PacketBuffer> Get() {
        {
            std::lock_guard lock(mu_);
            if (!free_.empty()) {
                auto b = std::move(free_.back());
                free_.pop_back();
                return b;
            }
        }
        // Allocates after the lock's scope has ended, so other threads need not wait for it.
        return std::make_unique<PacketBuffer>();
    }

    // `b` must not be null, as a later Get would hand it out.
    void Put(std::unique_ptr<PacketBuffer> b) {
        std::lock_guard lock(mu_);
        free_.push_back(std::move(b));
    }

  private:
    std::mutex mu_;
    std::vector<std::unique_ptr<PacketBuffer>> free_;
};

}  // namespace pelix
