/*
 * Carries a signal out of its handler to the Qt event loop over a socket pair: the handler writes
 * the signal's number as one byte, and the notifier reads it and emits stopRequested.
 */
#include <sys/socket.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <csignal>

#include "cli/stop_signals.h"

namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};
int wakeFds[2] = {-1, -1};

// Only async-signal-safe work here: the signal's number goes down the pipe.
void onSignal(int signal) {
    const unsigned char number = static_cast<unsigned char>(signal);
    [[maybe_unused]] const ssize_t written = ::write(wakeFds[1], &number, 1);
}

}  // namespace

StopSignals::StopSignals(QObject* parent) : QObject(parent) {
    // Without the pair no handler is installed, so the signals keep their previous effect.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, wakeFds) != 0) return;
    _notifier = new QSocketNotifier(wakeFds[0], QSocketNotifier::Read, this);
    connect(_notifier, &QSocketNotifier::activated, this, [this] {
        unsigned char number = 0;
        if (::read(wakeFds[0], &number, 1) == 1) emit stopRequested(number);
    });
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : kStopSignals) sigaction(signal, &action, nullptr);
}

StopSignals::~StopSignals() {
    // Default handling returns before the descriptors close, so the handler cannot write to a
    // closed or reused one.
    for (const int signal : kStopSignals) std::signal(signal, SIG_DFL);
    delete _notifier;
    if (wakeFds[0] >= 0) {
        ::close(wakeFds[0]);
        ::close(wakeFds[1]);
        wakeFds[0] = wakeFds[1] = -1;
    }
}
