#include "domain/resume_hook.h"

ResumeHook::ResumeHook(QObject* source, std::function<void()> onResume, QObject* parent)
    : QObject(parent), _onResume(std::move(onResume)) {
    // Looked up by name so the core needs no GUI module.
    if (source &&
        source->metaObject()->indexOfSignal("applicationStateChanged(Qt::ApplicationState)") >= 0) {
        connect(source, SIGNAL(applicationStateChanged(Qt::ApplicationState)), this,
                SLOT(onApplicationStateChanged(Qt::ApplicationState)));
    }
}

void ResumeHook::onApplicationStateChanged(Qt::ApplicationState state) {
    if (state == Qt::ApplicationActive) _onResume();
}
