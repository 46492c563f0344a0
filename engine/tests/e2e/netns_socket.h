#pragma once

#include <string>

#include "common/error.h"

namespace pelix::e2e {

// A socket that lives in another network namespace (by its `ip netns` name).
// The namespace is entered on a short-lived thread, so the caller stays where it is.
Result<int> SocketInNamespace(const std::string& ns, int domain, int type, int protocol = 0);

}  // namespace pelix::e2e
