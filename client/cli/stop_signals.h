#pragma once

#include <QObject>

class QSocketNotifier;

// Turns the signals that ask a program to end (Ctrl-C, SIGTERM, a closed terminal) into a Qt
// signal on the event loop, so the tunnel can be taken down before the program exits. Only one
// may exist at a time.
class StopSignals : public QObject {
    Q_OBJECT

  public:
    explicit StopSignals(QObject* parent = nullptr);
    ~StopSignals() override;

  signals:
    void stopRequested(int signal);

  private:
    QSocketNotifier* _notifier = nullptr;
};
