/*
 * Turns an application-state signal and a wake signal, both looked up by name at run time, into
 * plain callbacks.
 */
#include "domain/resume_hook.h"

namespace {

// Looked up by name so the core needs neither the GUI module nor the platform's bus.
void connectByName(QObject* source, const char* signal, const char* signalMacro,
                   QObject* receiver, const char* slotMacro) {
    // The lookup takes the bare signature, while connect needs the form the SIGNAL macro builds,
    // hence two spellings. Testing first spares a run-time warning for a source without the
    // signal.
    if (source && source->metaObject()->indexOfSignal(signal) >= 0)
        QObject::connect(source, signalMacro, receiver, slotMacro);
}

}  // namespace

ResumeHook::ResumeHook(QObject* source, std::function<void()> onResume, QObject* sleepSource,
                       std::function<void()> onWake, QObject* parent)
    : QObject(parent), _onResume(std::move(onResume)), _onWake(std::move(onWake)) {
    connectByName(source, "applicationStateChanged(Qt::ApplicationState)",
                  SIGNAL(applicationStateChanged(Qt::ApplicationState)), this,
                  SLOT(onApplicationStateChanged(Qt::ApplicationState)));
    // Calling an empty std::function throws, so without onWake the sleep signal stays unconnected.
    // onResume is not tested and must be callable.
    if (_onWake) {
        connectByName(sleepSource, "resumedFromSleep()", SIGNAL(resumedFromSleep()), this,
                      SLOT(onResumedFromSleep()));
    }
}

void ResumeHook::onApplicationStateChanged(Qt::ApplicationState state) {
    if (state == Qt::ApplicationActive) _onResume();
}

void ResumeHook::onResumedFromSleep() {
    _onWake();
}
