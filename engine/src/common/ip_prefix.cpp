/*
 * Prints the block as address/length, with family choosing how the bytes are read.
 */
#include "common/ip_prefix.h"

namespace pelix {

std::string IPPrefix::toString() const {
    char buf[INET6_ADDRSTRLEN] = {};
    inet_ntop(family, bytes.data(), buf, sizeof buf);
    return std::string(buf) + "/" + std::to_string(bits);
}

}  // namespace pelix
