#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/error.h"

namespace pelix {

struct NetworkInterface {
    int32_t Index = 0;
    std::string Name;
    int32_t MTU = 0;
    std::string Addresses;
};

// Lists the system's network interfaces. An interface, so tests can supply their own list.
class InterfaceFinder {
public:
    virtual ~InterfaceFinder() = default;
    virtual Result<std::vector<NetworkInterface>> Interfaces() = 0;
    // The interface with this index, or an error when the system does not know it.
    virtual Result<NetworkInterface> ByIndex(int32_t index);
};

// The system's own list (if_nameindex on Linux).
class SystemInterfaceFinder : public InterfaceFinder {
public:
    Result<std::vector<NetworkInterface>> Interfaces() override;
};

}  // namespace pelix
