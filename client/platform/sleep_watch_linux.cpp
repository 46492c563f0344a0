#include <QDBusConnection>
#include <QUuid>

#include "platform/sleep_watch.h"

namespace {

// logind's own names: the signal comes from this service, object and interface.
const QString kLogind = QStringLiteral("org.freedesktop.login1");
const QString kLogindPath = QStringLiteral("/org/freedesktop/login1");
const QString kManager = QStringLiteral("org.freedesktop.login1.Manager");

}  // namespace

SleepWatch::SleepWatch(QObject* parent) : SleepWatch(QString(), parent) {}

SleepWatch::SleepWatch(const QString& busAddress, QObject* parent)
    : QObject(parent),
      _connectionName(QStringLiteral("nerova-sleep-") + QUuid::createUuid().toString()) {
    QDBusConnection bus =
        busAddress.isEmpty()
            ? QDBusConnection::connectToBus(QDBusConnection::SystemBus, _connectionName)
            : QDBusConnection::connectToBus(busAddress, _connectionName);
    if (!bus.isConnected()) return;
    // Naming the service makes the bus deliver the signal only from the name's owner: any other
    // client of the bus could send one of the same name and path.
    _listening = bus.connect(kLogind, kLogindPath, kManager, QStringLiteral("PrepareForSleep"),
                             this, SLOT(_onPrepareForSleep(bool)));
}

SleepWatch::~SleepWatch() {
    QDBusConnection::disconnectFromBus(_connectionName);
}

void SleepWatch::_onPrepareForSleep(bool sleeping) {
    if (!sleeping) emit resumedFromSleep();
}
