/*
 * Keeps one message and a single-shot timer whose running state is `showing`.
 */
#include "ui/common/toasts.h"

Toasts::Toasts(QObject* parent) : QObject(parent) {
    _timer.setSingleShot(true);
    _timer.setInterval(kShowMs);
    connect(&_timer, &QTimer::timeout, this, &Toasts::changed);
}

void Toasts::show(const QString& text) {
    _text = text;
    // Restarts a running timer, and comes before the signal so that readers find `showing` true.
    _timer.start();
    emit changed();
}
