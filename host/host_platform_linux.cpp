#include <sys/prctl.h>

#include <QWindow>

#include "host_platform.h"

// The desktop environment owns the console and the title bar here.
namespace host {

// The installed launcher hands CAP_NET_ADMIN over as an ambient capability: it stays with this
// process and does not pass on to the programs it starts (a browser opening a link).
ProcessSetup::ProcessSetup() {
    prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0);
}
ProcessSetup::~ProcessSetup() = default;

void placeWindow(QWindow& window, QPoint origin, QSize size, QSize minimum) {
    window.setMinimumSize(minimum);
    window.resize(size);
    window.setFramePosition(origin);
}

// Window opacity, which a compositing window manager honours.
void setConcealed(QWindow& window, bool concealed) {
    window.setOpacity(concealed ? 0.0 : 1.0);
}

void followSystemTitleBar(QWindow&) {}

}  // namespace host
