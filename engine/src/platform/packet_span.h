#pragma once

#include <cstddef>
#include <cstdint>

namespace pelix {

// An IP packet in memory its caller owns, handed to a device for writing.
struct PacketSpan {
    uint8_t* data = nullptr;
    size_t len = 0;
};

}  // namespace pelix
