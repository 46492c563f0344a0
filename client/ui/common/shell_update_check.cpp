/*
 * Asks for the latest update once, after the first window set here has shown a frame.
 */
#include "ui/common/shell_update_check.h"

#include <QCoroTask>

#include "data/sources/update_check.h"
#include "ui/common/frame_hook.h"

void ShellUpdateCheck::setWindow(QQuickWindow* window) {
    if (window == _window) return;
    _window = window;
    emit windowChanged();
    // _scheduled is never reset, so a later window does not ask again.
    if (!_window || _scheduled) return;
    _scheduled = true;
    afterNextFrame(_window, this, [this] { _ask(); });
}

void ShellUpdateCheck::_ask() {
    // The answer may arrive after this object is gone.
    latestUpdate().then([self = QPointer(this)](const std::optional<UpdateInfo>&) {
        if (!self) return;
        self->_answered = true;
        emit self->answeredChanged();
    });
}
