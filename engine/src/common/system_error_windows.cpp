/*
 * Turns Windows error codes into UTF-8 Error texts and converts strings between UTF-8 and UTF-16.
 * WindowsError puts the failed operation in front of the system's message, which WindowsErrorText
 * fetches and passes through Utf8FromWide. StartSockets reports a failed WSAStartup the same way.
 */
#include "common/system_error_windows.h"

#include <windows.h>

#include "common/socket_address.h"

namespace pelix {

std::string WindowsErrorText(uint32_t code) {
    wchar_t* buffer = nullptr;
    // The system allocates the buffer, hence the cast of its address below and the LocalFree.
    // Inserts are ignored because no arguments are supplied for placeholders such as %1.
    const DWORD flags =
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
    DWORD n = FormatMessageW(flags, nullptr, code, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US),
                             reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    if (n == 0)  // no English text on this system: its own language then
        n = FormatMessageW(flags, nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0,
                           nullptr);
    std::string text;
    if (n != 0) {
        std::wstring_view wide(buffer, n);
        // System messages usually end in a full stop and a line break, which would split a text
        // that gets wrapped or continued.
        while (!wide.empty() && (wide.back() == L'\n' || wide.back() == L'\r' ||
                                 wide.back() == L' ' || wide.back() == L'.'))
            wide.remove_suffix(1);
        text = Utf8FromWide(wide);
    }
    if (buffer) LocalFree(buffer);
    // The number stands in when there is no message or its conversion gave nothing.
    return text.empty() ? "error " + std::to_string(code) : text;
}

Error WindowsError(std::string_view what, uint32_t code) {
    std::string text(what);
    // Both access codes get one fixed English text, whatever the system's language.
    if (code == ERROR_ACCESS_DENIED || code == WSAEACCES)
        text += ": permission denied (administrator rights needed)";
    else
        text += ": " + WindowsErrorText(code);
    return Error(std::move(text));
}

std::string Utf8FromWide(std::wstring_view wide) {
    if (wide.empty()) return {};
    const int len = static_cast<int>(wide.size());
    // The first call measures, the second fills. The length is explicit, so no terminator is
    // counted, and invalid UTF-16 such as a lone surrogate gives an empty string.
    const int n = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(), len, nullptr, 0,
                                      nullptr, nullptr);
    if (n <= 0) return {};
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(), len, out.data(), n, nullptr,
                        nullptr);
    return out;
}

std::wstring WideFromUtf8(std::string_view utf8) {
    // The conversion call fails on a length of 0, so empty input returns early; invalid UTF-8 also
    // ends as an empty string.
    if (utf8.empty()) return {};
    const int len = static_cast<int>(utf8.size());
    const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), len, nullptr, 0);
    if (n <= 0) return {};
    std::wstring out(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), len, out.data(), n);
    return out;
}

Error StartSockets() {
    // Started once and never cleaned up: sockets may live until the process ends.
    static const Error started = [] {
        WSADATA data{};
        // WSAStartup returns its error code directly; WSAGetLastError cannot be relied on before
        // Winsock has started.
        const int rc = WSAStartup(MAKEWORD(2, 2), &data);
        return rc == 0 ? Error()
                       : WindowsError("start Winsock (WSAStartup)", static_cast<uint32_t>(rc));
    }();
    return started;
}

}  // namespace pelix
