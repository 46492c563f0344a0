#pragma once
// EXPERIMENT: temporary switches for measuring each step; removed before commit.
#include <cstdlib>
#include <cstring>
namespace pelix {
inline bool Experiment(const char* what) {
    static const char* e = std::getenv("PELIX_EXPERIMENT");
    return e && std::strstr(e, what);
}
}  // namespace pelix
