#pragma once

#include <QtQml/qqmlregistration.h>

#include <QCoroTask>
#include <QObject>
#include <QUrl>

// The consent screen's actions. The screen is shown for as long as this lives.
class ConsentController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // Why the last agreement could not be recorded; empty until a failure and again from the
    // next attempt on.
    Q_PROPERTY(QString error READ error NOTIFY errorChanged)

  public:
    using QObject::QObject;

    QString error() const { return _error; }

    // Records the agreement to the current policies; `agreed` follows once it is stored.
    Q_INVOKABLE void agree();
    // Ends the program at once, storing nothing.
    Q_INVOKABLE void refuse();
    Q_INVOKABLE void openLink(const QUrl& url);

  signals:
    void agreed();
    void errorChanged();

  private:
    QCoro::Task<> _store();
    void _setError(const QString& error);

    QString _error;
};
