/*
 * Turns queued requests into engine calls and engine results into replies. The worker loop in run
 * owns the library and any load error, and passes each request it takes to serve. With no library,
 * serve answers by itself; otherwise it goes through dispatch, where the command name selects the
 * engine call. Failures rise as exceptions as far as serve, which makes them replies, so a bad
 * request does not end the loop.
 */
#include "platform/pelix_worker.h"

#include <QByteArray>

#include "domain/pelix_bridge.h"
#include "platform/ffi/pelix_ffi.h"

namespace pelix_worker {
namespace {

const QString kGetLastError = QStringLiteral("getLastError");

const QVariant& argumentAt(const QVariantList& arguments, qsizetype index) {
    if (index >= arguments.size())
        throw BridgeError(QStringLiteral("missing argument %1").arg(index));
    return arguments[index];
}

// A native UTF-8 buffer that lives until the call has returned.
QByteArray text(const QVariantList& arguments, qsizetype index) {
    const QVariant& value = argumentAt(arguments, index);
    // Without this check toString would turn the integer 1 into "1" and pass it on.
    if (value.typeId() != QMetaType::QString) {
        throw BridgeError(QStringLiteral("argument %1 is not a text").arg(index));
    }
    return value.toString().toUtf8();
}

// Goes by the stored type and does not convert: the text "1400" is refused, and so is a bool, so
// flags have to arrive as 0 or 1.
qint64 integer(const QVariantList& arguments, qsizetype index) {
    const QVariant& value = argumentAt(arguments, index);
    const int type = value.typeId();
    if (type != QMetaType::Int && type != QMetaType::LongLong && type != QMetaType::UInt &&
        type != QMetaType::ULongLong) {
        throw BridgeError(QStringLiteral("argument %1 is not an integer").arg(index));
    }
    return value.toLongLong();
}

// A failed command replies -1, readStats included. Only getLastError replies with a text, which is
// how a caller learns why the library did not load.
QVariant serve(PelixFfi* ffi, const QString& loadError, const PelixRequest& request) {
    const bool wantsText = request.command == kGetLastError;
    if (!ffi) return wantsText ? QVariant(loadError) : QVariant(-1);
    try {
        return dispatch(*ffi, request.command, request.arguments);
    } catch (const std::exception& error) {
        if (wantsText) return QStringLiteral("dispatch error: ") + QString::fromUtf8(error.what());
        return -1;
    }
}

}  // namespace

QVariant dispatch(PelixFfi& ffi, const QString& command, const QVariantList& arguments) {
    if (command == u"init") {
        // Named locals, because constData points into them. All four arguments are also checked
        // before the engine is entered.
        const QByteArray server = text(arguments, 0);
        const QByteArray listen = text(arguments, 1);
        const QByteArray name = text(arguments, 2);
        const auto flag = static_cast<int32_t>(integer(arguments, 3));
        return ffi.init(server.constData(), listen.constData(), name.constData(), flag);
    }
    if (command == u"login") {
        const QByteArray user = text(arguments, 0);
        const QByteArray password = text(arguments, 1);
        const auto mtu = static_cast<uint32_t>(integer(arguments, 2));
        return ffi.login(user.constData(), password.constData(), mtu);
    }
    if (command == u"setKillSwitch") {
        return ffi.setKillSwitch(static_cast<int32_t>(integer(arguments, 0)));
    }
    if (command == u"start") return ffi.start();
    if (command == u"stop") return ffi.stop();
    if (command == u"logout") return ffi.logout();
    if (command == u"reconnect") return ffi.reconnect();
    if (command == u"getState") return ffi.getState();
    if (command == u"updateInterface") {
        const QByteArray name = text(arguments, 0);
        // The integer is read before the call is made, so a missing second argument throws without
        // reaching the engine.
        ffi.updateInterface(name.constData(), static_cast<int32_t>(integer(arguments, 1)));
        return 0;
    }
    if (command == kGetLastError) {
        const std::optional<QString> lastError = ffi.takeLastError();
        // An invalid QVariant stands for "no error", which keeps it apart from a text.
        return lastError ? QVariant(*lastError) : QVariant();
    }
    if (command == u"readStats") {
        const auto [rx, tx] = ffi.takeStats();
        // Both counters stay 64 bits wide; 5,000,000,000 would not fit an int.
        return QVariantMap{{QStringLiteral("rx"), static_cast<qint64>(rx)},
                           {QStringLiteral("tx"), static_cast<qint64>(tx)}};
    }
    throw BridgeError(QStringLiteral("unknown cmd: ") + command);
}

void run(std::shared_ptr<RequestChannel> channel, QStringList libraryLocations) {
    std::unique_ptr<PelixFfi> ffi;
    QString loadError;
    try {
        ffi = PelixFfi::open(libraryLocations);
    } catch (const std::exception& error) {
        // The tunnel controller tells the user the library is missing when it sees "load" and
        // "failed" in this text.
        loadError = QStringLiteral("load pelix lib failed: ") + QString::fromUtf8(error.what());
    }
    // Closing the channel does not drop what is queued: take returns nothing only when the queue
    // is empty too.
    while (std::optional<PelixRequest> request = channel->take()) {
        request->reply.start();
        request->reply.addResult(serve(ffi.get(), loadError, *request));
        // The caller's future completes here, before the next request is taken.
        request->reply.finish();
    }
    // Nothing enters the engine after this thread, and it is never torn down: a login left
    // now would keep the adapter, its routes and DNS for as long as the process lives.
    if (ffi) {
        try {
            ffi->logout();
        } catch (const std::exception&) {
            // No logout export: nothing more can be done.
        }
    }
}

}  // namespace pelix_worker
