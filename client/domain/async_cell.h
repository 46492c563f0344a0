#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

#include "domain/provider_cell.h"

// `co_await NextChange(cell)` resumes once, through the event loop, after the cell's next change.
// (A signal wait queues every emission: a second change in the same turn would resume a waiter
// that had already finished.)
class NextChange {
  public:
    explicit NextChange(ProviderCell* cell) : _cell(cell) {}
    // Moved only before it waits (the coroutine's promise may take it by value).
    NextChange(NextChange&&) = default;
    NextChange& operator=(NextChange&&) = delete;
    // A waiter destroyed while it waits is never resumed.
    ~NextChange();

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> waiter);
    void await_resume() const noexcept {}

  private:
    ProviderCell* _cell;
    QMetaObject::Connection _connection;
    std::shared_ptr<std::coroutine_handle<>> _waiter;
};

// The state of an asynchronous cell: a load in progress, or its value, or its error.
class AsyncCellBase : public ProviderCell {
    Q_OBJECT
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)

  public:
    using ProviderCell::ProviderCell;

    // Both start the load on first use.
    bool loading();
    // The failed load's text; empty unless the load failed.
    QString error();

    // Drops the value or error; the next read loads again. A load still running is
    // disowned: its result is ignored.
    Q_INVOKABLE void invalidate();

  protected:
    enum class Phase { idle, loading, data, error };

    // Starts the load unless one ran or runs. Its result arrives through the event loop,
    // never inside the reading call.
    void _start();
    void _settle(quint64 generation, std::exception_ptr failure);
    bool _current(quint64 generation) const { return generation == _generation; }

    virtual void _launch(quint64 generation) = 0;
    virtual void _drop() = 0;

    Phase _phase = Phase::idle;
    std::exception_ptr _failure;
    QString _error;

  private:
    quint64 _generation = 0;
};

// A shared value made by an asynchronous factory on first use, with loading, data and error.
template <typename T>
class AsyncCell : public AsyncCellBase {
  public:
    // Must not be a capturing coroutine lambda: its captures would die at the first wait.
    using Factory = std::function<QCoro::Task<T>()>;

    explicit AsyncCell(Factory make, QObject* parent = nullptr)
        : AsyncCellBase(parent), _make(std::move(make)) {}

    // The value once it is there; nullopt while loading or after a failure.
    std::optional<T> data() {
        _start();
        return _data;
    }

    // Waits for the value, or rethrows the load's error.
    QCoro::Task<T> value() {
        for (;;) {
            _start();
            // A copy: QCoro moves what co_return names, which would empty the cell for later waiters.
            if (_phase == Phase::data) co_return T(*_data);
            if (_phase == Phase::error) std::rethrow_exception(_failure);
            co_await NextChange(this);
        }
    }

  private:
    void _launch(quint64 generation) override { _run(generation); }
    void _drop() override { _data.reset(); }

    QCoro::Task<> _run(quint64 generation) {
        QPointer<AsyncCellBase> self(this);
        std::optional<T> result;
        std::exception_ptr failure;
        try {
            T value = co_await _make();
            result.emplace(std::move(value));
        } catch (...) {
            failure = std::current_exception();
        }
        if (!self || !_current(generation)) co_return;
        _data = std::move(result);
        _settle(generation, failure);
    }

    Factory _make;
    std::optional<T> _data;
};
