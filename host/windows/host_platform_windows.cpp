#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QPointer>
#include <QWindow>
#include <cstdio>
#include <iostream>

// clang-format off
#include <windows.h>
#include <dwmapi.h>
#include <objbase.h>
// clang-format on

#include "../host_platform.h"

namespace host {
namespace {

// Immersive dark mode of the title bar (documented from Windows 10 20H1 on).
constexpr DWORD kDarkModeAttribute = 20;

void attachConsole() {
    if (AttachConsole(ATTACH_PARENT_PROCESS)) return;
    if (!IsDebuggerPresent() || !AllocConsole()) return;
    FILE* stream = nullptr;
    freopen_s(&stream, "CONOUT$", "w", stdout);
    freopen_s(&stream, "CONOUT$", "w", stderr);
    std::ios::sync_with_stdio();
}

// Dark when the user's apps are set to dark; unchanged when the setting cannot be read.
void applyTitleBarTheme(HWND window) {
    DWORD light = 1;
    DWORD size = sizeof(light);
    const LSTATUS status = RegGetValueW(
        HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
        L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &light, &size);
    if (status != ERROR_SUCCESS) return;
    const BOOL dark = light == 0 ? TRUE : FALSE;
    DwmSetWindowAttribute(window, kDarkModeAttribute, &dark, sizeof(dark));
}

// Re-applies the title-bar theme when the system's colours change.
class ColorizationWatch : public QAbstractNativeEventFilter {
  public:
    explicit ColorizationWatch(QWindow& window) : _window(&window) {}

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (!_window || type != "windows_generic_MSG") return false;
        const MSG* msg = static_cast<const MSG*>(message);
        if (msg->message == WM_DWMCOLORIZATIONCOLORCHANGED &&
            msg->hwnd == reinterpret_cast<HWND>(_window->winId())) {
            applyTitleBarTheme(msg->hwnd);
        }
        return false;
    }

  private:
    QPointer<QWindow> _window;
};

}  // namespace

ProcessSetup::ProcessSetup() {
    attachConsole();
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
}

ProcessSetup::~ProcessSetup() {
    CoUninitialize();
}

// Cloaked windows are composed by DWM as usual, but not shown.
void setConcealed(QWindow& window, bool concealed) {
    const BOOL cloak = concealed ? TRUE : FALSE;
    DwmSetWindowAttribute(reinterpret_cast<HWND>(window.winId()), DWMWA_CLOAK, &cloak,
                          sizeof(cloak));
}

void followSystemTitleBar(QWindow& window) {
    applyTitleBarTheme(reinterpret_cast<HWND>(window.winId()));
    auto* watch = new ColorizationWatch(window);
    QCoreApplication::instance()->installNativeEventFilter(watch);
    QObject::connect(&window, &QObject::destroyed, [watch] {
        QCoreApplication::instance()->removeNativeEventFilter(watch);
        delete watch;
    });
}

}  // namespace host
