#pragma once

#include <QObject>
#include <QString>

// Tells when the machine has woken from sleep. On Linux it listens to logind's PrepareForSleep
// on the system bus (or on the bus at a given address); elsewhere it never reports.
class SleepWatch : public QObject {
    Q_OBJECT

  public:
    explicit SleepWatch(QObject* parent = nullptr);
    // A bus of the caller's choosing, such as a test's own; an empty address is the system bus.
    explicit SleepWatch(const QString& busAddress, QObject* parent = nullptr);
    ~SleepWatch() override;

    // Whether the bus was reached and the subscription made.
    bool listening() const { return _listening; }

  signals:
    void resumedFromSleep();

  private slots:
    void _onPrepareForSleep(bool sleeping);

  private:
    QString _connectionName;
    bool _listening = false;
};
