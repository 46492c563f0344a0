#pragma once

#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <QUrl>

// The product website, the privacy policy and the terms, all under one base address chosen
// when the client is built (NEROVA_POLICY_BASE_URL).
class PolicyLinks : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QUrl site READ site CONSTANT)
    Q_PROPERTY(QUrl privacy READ privacy CONSTANT)
    Q_PROPERTY(QUrl terms READ terms CONSTANT)

  public:
    using QObject::QObject;

    static QUrl site();
    static QUrl privacy();
    static QUrl terms();

    // Opens the address in the user's browser; a failure is ignored.
    Q_INVOKABLE static void open(const QUrl& url);
};
