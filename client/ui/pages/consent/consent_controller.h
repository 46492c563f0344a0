#pragma once

#include <QtQml/qqmlregistration.h>

#include <QCoroTask>
#include <QObject>
#include <QUrl>

// The consent screen's actions. The screen is shown for as long as this lives.
class ConsentController : public QObject {
    Q_OBJECT
    QML_ELEMENT

  public:
    using QObject::QObject;

    // Records the agreement to the current policies; `agreed` follows once it is stored.
    Q_INVOKABLE void agree();
    // Ends the program at once, storing nothing.
    Q_INVOKABLE void refuse();
    Q_INVOKABLE void openLink(const QUrl& url);

  signals:
    void agreed();

  private:
    QCoro::Task<> _store();
};
