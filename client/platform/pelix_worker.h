#pragma once

#include <QStringList>
#include <QVariant>
#include <memory>

#include "platform/request_channel.h"

class PelixFfi;

namespace pelix_worker {

// The worker thread's body: loads the engine library from the first location that
// works, then answers every request in arrival order until the channel is closed
// and drained, and then logs the engine out. A library that fails to load still leaves
// a serving worker.
void run(std::shared_ptr<RequestChannel> channel, QStringList libraryLocations);

// Performs one command against the bound exports; throws BridgeError on failure.
QVariant dispatch(PelixFfi& ffi, const QString& command, const QVariantList& arguments);

}  // namespace pelix_worker
