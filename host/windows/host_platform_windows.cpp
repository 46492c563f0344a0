#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QPointer>
#include <QWindow>
#include <utility>

// clang-format off
#include <windows.h>
#include <objbase.h>
// clang-format on

#include "../host_platform.h"
#include "win32_window.h"

namespace host {
namespace {

HWND handleOf(QWindow& window) {
    // Creates the native window when it does not exist yet.
    return reinterpret_cast<HWND>(window.winId());
}

// Lets `answer` see the window's messages first for as long as the window lives; it returns
// true for the messages it has handled.
template <class Answer>
void filterMessages(QWindow& window, Answer answer) {
    class Filter : public QAbstractNativeEventFilter {
      public:
        Filter(QWindow& window, Answer answer) : _window(&window), _answer(std::move(answer)) {}
        bool nativeEventFilter(const QByteArray& type, void* message, qintptr* result) override {
            if (!_window || type != "windows_generic_MSG") return false;
            const MSG& msg = *static_cast<const MSG*>(message);
            if (msg.hwnd != reinterpret_cast<HWND>(_window->winId()) || !_answer(msg)) return false;
            *result = 0;
            return true;
        }

      private:
        QPointer<QWindow> _window;
        Answer _answer;
    };
    auto* filter = new Filter(window, std::move(answer));
    QCoreApplication::instance()->installNativeEventFilter(filter);
    QObject::connect(&window, &QObject::destroyed, [filter] {
        QCoreApplication::instance()->removeNativeEventFilter(filter);
        delete filter;
    });
}

}  // namespace

ProcessSetup::ProcessSetup() {
    win32::attachConsole();
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
}

ProcessSetup::~ProcessSetup() {
    CoUninitialize();
}

// The sizes are the outer window's, in pixels the system scales itself; the toolkit's own
// minimum (of the content) stays unset, so the system's answer is the only one.
void placeWindow(QWindow& window, QPoint origin, QSize size, QSize minimum) {
    const HWND hwnd = handleOf(window);
    win32::placeOuterWindow(hwnd, origin.x(), origin.y(), size.width(), size.height());
    filterMessages(window, [hwnd, minimum](const MSG& msg) {
        return win32::answerMinimumSize(msg, hwnd, minimum.width(), minimum.height());
    });
}

void setConcealed(QWindow& window, bool concealed) {
    win32::setCloaked(handleOf(window), concealed);
}

// Applied now and again whenever the system's colours change; the message goes on to the
// toolkit as well.
void followSystemTitleBar(QWindow& window) {
    win32::applyTitleBarTheme(handleOf(window));
    filterMessages(window, [](const MSG& msg) {
        if (msg.message == WM_DWMCOLORIZATIONCOLORCHANGED) win32::applyTitleBarTheme(msg.hwnd);
        return false;
    });
}

}  // namespace host
