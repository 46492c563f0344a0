#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <semaphore>
#include <string>
#include <thread>

#include "log/bounded_queue.h"
#include "log/level.h"

namespace pelix::log {

// What a subscriber receives: the level and the text without label, timestamp or colours.
struct Entry {
    std::uint8_t Level = 0;
    std::string Message;
};

using Subscriber = std::function<void(const Entry&)>;
using SubscriptionId = std::uint64_t;

// Hands entries to subscribers on a thread of its own. Loggers only offer entries to a bounded
// queue, so a slow subscriber costs lost entries, never a waiting logger.
class Broadcaster {
  public:
    static constexpr std::size_t kQueueSize = 128;

    Broadcaster();
    ~Broadcaster();
    Broadcaster(const Broadcaster&) = delete;
    Broadcaster& operator=(const Broadcaster&) = delete;

    // Never waits; false when the queue is full or closed.
    bool offer(Entry entry);

    SubscriptionId subscribe(Subscriber subscriber);
    void unsubscribe(SubscriptionId id);

    // Refuses further entries, delivers those already queued and stops the thread.
    // Must not be called from a subscriber.
    void close();

  private:
    void run();

    BoundedQueue<Entry, kQueueSize> queue_;
    std::counting_semaphore<> queued_{0};  // one token per entry, one more on close
    std::atomic<bool> closed_{false};
    std::mutex mu_;  // guards subscribers_ and nextId_
    std::map<SubscriptionId, Subscriber> subscribers_;
    SubscriptionId nextId_ = 1;
    std::thread thread_;  // last, so it starts after everything it uses
};

}  // namespace pelix::log
