#include "platform/sleep_watch.h"

// No sleep notices on this system yet: the watch never reports.
SleepWatch::SleepWatch(QObject* parent) : QObject(parent) {}

SleepWatch::SleepWatch(const QString&, QObject* parent) : QObject(parent) {}

SleepWatch::~SleepWatch() = default;

void SleepWatch::_onPrepareForSleep(bool) {}
