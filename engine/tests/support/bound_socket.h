#pragma once

// The system's UDP socket bound to `address`, for tests; a failure fails the test (null).

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tunnel/datagram_socket.h"

namespace pelix::test {

inline std::unique_ptr<DatagramSocket> bound(const std::string& address) {
    auto s = BindUdpSocket(address);
    EXPECT_TRUE(s.ok()) << s.error.text();
    return std::move(s.value);
}

}  // namespace pelix::test
