/*
 * Carries out the host's console, window geometry, title bar and concealment work through Win32.
 * Sizes arrive in logical units and become pixels through window_metrics: placement uses the DPI
 * of the monitor nearest the origin, the minimum size that of the window itself. No state is kept
 * between calls, so the DPI and the colour setting are read afresh each time.
 */
#include "win32_window.h"

#include <dwmapi.h>
#include <shellscalingapi.h>

#include <cstdio>
#include <iostream>

#include "../window_metrics.h"

namespace host::win32 {

namespace {

// Immersive dark mode of the title bar (documented from Windows 10 20H1 on).
constexpr DWORD kDarkModeAttribute = 20;

}  // namespace

void attachConsole() {
    if (AttachConsole(ATTACH_PARENT_PROCESS)) return;
    if (!IsDebuggerPresent() || !AllocConsole()) return;
    FILE* stream = nullptr;
    // The C streams do not follow a newly allocated console by themselves, so both are reopened on
    // it.
    freopen_s(&stream, "CONOUT$", "w", stdout);
    freopen_s(&stream, "CONOUT$", "w", stderr);
    std::ios::sync_with_stdio();
}

void placeOuterWindow(HWND window, int x, int y, int width, int height) {
    UINT dpiX = kBaseDpi, dpiY = kBaseDpi;
    const HMONITOR monitor = MonitorFromPoint(POINT{x, y}, MONITOR_DEFAULTTONEAREST);
    // One value serves both axes, as the effective DPI is the same for each.
    if (GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &dpiX, &dpiY) != S_OK) dpiX = kBaseDpi;
    const PixelRect outer = outerRect(x, y, width, height, dpiX);
    SetWindowPos(window, nullptr, outer.x, outer.y, outer.width, outer.height,
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

bool answerMinimumSize(const MSG& msg, HWND window, int width, int height) {
    if (msg.message != WM_GETMINMAXINFO || msg.hwnd != window) return false;
    // 0 when the DPI cannot be read, which counts as 100 %.
    const UINT dpi = GetDpiForWindow(window);
    auto* info = reinterpret_cast<MINMAXINFO*>(msg.lParam);
    // At 120 DPI a logical width of 760 becomes 950 pixels.
    info->ptMinTrackSize.x = scaledLength(width, dpi);
    info->ptMinTrackSize.y = scaledLength(height, dpi);
    return true;
}

void applyTitleBarTheme(HWND window) {
    DWORD light = 1;
    DWORD size = sizeof(light);
    const LSTATUS status = RegGetValueW(
        HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
        L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &light, &size);
    if (status != ERROR_SUCCESS) return;
    // The setting says light and the attribute asks for dark, so 0 becomes TRUE.
    const BOOL dark = light == 0 ? TRUE : FALSE;
    DwmSetWindowAttribute(window, kDarkModeAttribute, &dark, sizeof(dark));
}

void setCloaked(HWND window, bool cloaked) {
    const BOOL cloak = cloaked ? TRUE : FALSE;
    DwmSetWindowAttribute(window, DWMWA_CLOAK, &cloak, sizeof(cloak));
}

}  // namespace host::win32
