#pragma once

#include <QPromise>
#include <QString>
#include <QVariant>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>

// One request to the worker: a command, its arguments (texts and integers) and a
// one-shot reply. Values are copied across threads; nothing is shared.
struct PelixRequest {
    QString command;
    QVariantList arguments;
    QPromise<QVariant> reply;
};

// The worker's request queue: many posters, one taker, strict arrival order.
class RequestChannel {
  public:
    void post(PelixRequest request) {
        {
            std::lock_guard lock(_mutex);
            _queue.push_back(std::move(request));
        }
        _wake.notify_one();
    }

    // Blocks until a request arrives; nothing once the channel is closed and drained.
    std::optional<PelixRequest> take() {
        std::unique_lock lock(_mutex);
        _wake.wait(lock, [this] { return !_queue.empty() || _closed; });
        if (_queue.empty()) return std::nullopt;
        PelixRequest request = std::move(_queue.front());
        _queue.pop_front();
        return request;
    }

    void close() {
        {
            std::lock_guard lock(_mutex);
            _closed = true;
        }
        _wake.notify_one();
    }

  private:
    std::mutex _mutex;
    std::condition_variable _wake;
    std::deque<PelixRequest> _queue;
    bool _closed = false;
};
