/*
 * Moves an asynchronous cell through its phases and lets a coroutine wait for one change. The
 * first read goes from idle to loading and queues the launch; a result is accepted if its
 * generation is still the latest. Settling emits changed(), which wakes the waiters to look at the
 * phase again.
 */
#include "domain/async_cell.h"

namespace {

QString describe(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        return QString::fromStdString(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

}  // namespace

NextChange::~NextChange() {
    QObject::disconnect(_connection);
    // Disarms a resume that is already queued, which disconnecting cannot call back.
    if (_waiter) *_waiter = nullptr;
}

void NextChange::await_suspend(std::coroutine_handle<> waiter) {
    _waiter = std::make_shared<std::coroutine_handle<>>(waiter);
    // Direct, so the first change disconnects before a second can be delivered.
    _connection = QObject::connect(
        _cell, &ProviderCell::changed, _cell,
        [this] {
            QObject::disconnect(_connection);
            QMetaObject::invokeMethod(
                _cell,
                [waiter = _waiter] {
                    // Cleared before resuming, because the resumed coroutine may destroy the
                    // awaiter.
                    if (*waiter) std::exchange(*waiter, nullptr).resume();
                },
                Qt::QueuedConnection);
        },
        Qt::DirectConnection);
}

bool AsyncCellBase::loading() {
    _start();
    return _phase == Phase::loading;
}

QString AsyncCellBase::error() {
    _start();
    return _error;
}

void AsyncCellBase::invalidate() {
    // Disowns a queued launch as well as a running load. A read takes generation 1, this makes it
    // 2 and the next read takes 3, so whatever still carries 1 is ignored.
    ++_generation;
    _phase = Phase::idle;
    _failure = nullptr;
    _error.clear();
    _drop();
    emit invalidated();
    emit changed();
}

void AsyncCellBase::_start() {
    if (_phase != Phase::idle) return;
    _phase = Phase::loading;
    const quint64 generation = ++_generation;
    QMetaObject::invokeMethod(
        this,
        [this, generation] {
            if (_current(generation)) _launch(generation);
        },
        Qt::QueuedConnection);
}

void AsyncCellBase::_settle(quint64 generation, std::exception_ptr failure) {
    if (!_current(generation)) return;
    _failure = failure;
    _error = failure ? describe(failure) : QString();
    _phase = failure ? Phase::error : Phase::data;
    emit changed();
}
