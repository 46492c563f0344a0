#include <QWindow>

#include "host_platform.h"

// The desktop environment owns the console and the title bar here.
namespace host {

ProcessSetup::ProcessSetup() = default;
ProcessSetup::~ProcessSetup() = default;

// Window opacity, which a compositing window manager honours.
void setConcealed(QWindow& window, bool concealed) {
    window.setOpacity(concealed ? 0.0 : 1.0);
}

void followSystemTitleBar(QWindow&) {}

}  // namespace host
