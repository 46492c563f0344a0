#pragma once

#include <QObject>

#include "data/sources/log_sink.h"

// The client log as the QML tests write to it.
class TestLog : public QObject {
    Q_OBJECT

  public:
    using QObject::QObject;

    // An info entry, or a warn entry when `warn` is set.
    Q_INVOKABLE void write(const QString& message, bool warn = false) {
        warn ? log().w(message) : log().i(message);
    }
    // Empties the log without the screen's help; its notice still goes out.
    Q_INVOKABLE void clear() { log().clear(); }
    Q_INVOKABLE int size() const { return int(log().snapshot().size()); }
};
