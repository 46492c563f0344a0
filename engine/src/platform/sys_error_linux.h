#pragma once

#include <cerrno>
#include <string>
#include <string_view>
#include <system_error>

#include "common/error.h"

namespace pelix {

// "what: <system text>"; a lack of rights reads "permission denied", which the client looks for.
inline Error SysError(std::string_view what, int err) {
    std::string text(what);
    if (err == EPERM || err == EACCES)
        text += ": permission denied (administrator rights needed)";
    else
        text += ": " + std::system_category().message(err);
    return Error(std::move(text));
}

}  // namespace pelix
