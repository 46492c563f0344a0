#pragma once

// Error texts for Windows' error codes (GetLastError, WSAGetLastError, HRESULT-less status).

#include <cstdint>
#include <string>
#include <string_view>

#include "common/error.h"

namespace pelix {

// The system's own message for `code`, in English where the system has it, without the
// trailing line break; "error N" when it has none.
std::string WindowsErrorText(uint32_t code);

// "what: <system text>"; a lack of rights reads "permission denied", which the client looks for.
Error WindowsError(std::string_view what, uint32_t code);

// UTF-16 from the system to UTF-8 and back; unconvertible input gives the empty text.
std::string Utf8FromWide(std::wstring_view wide);
std::wstring WideFromUtf8(std::string_view utf8);

}  // namespace pelix
