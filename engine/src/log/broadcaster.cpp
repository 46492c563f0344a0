/*
 * Carries entries from logging threads to subscribers on one worker thread. offer pushes an entry,
 * then releases a token; run takes a token, then pops an entry. close adds a token with no entry
 * behind it, which run takes as its end once the queue is empty.
 */
#include "log/broadcaster.h"

#include <vector>

namespace pelix::log {

Broadcaster::Broadcaster() : thread_([this] { run(); }) {}

Broadcaster::~Broadcaster() {
    close();
}

bool Broadcaster::offer(Entry entry) {
    if (closed_.load(std::memory_order_acquire) || !queue_.tryPush(std::move(entry))) return false;
    queued_.release();
    return true;
}

SubscriptionId Broadcaster::subscribe(Subscriber subscriber) {
    std::lock_guard lock(mu_);
    subscribers_.emplace(nextId_, std::move(subscriber));
    return nextId_++;
}

void Broadcaster::unsubscribe(SubscriptionId id) {
    std::lock_guard lock(mu_);
    subscribers_.erase(id);
}

void Broadcaster::close() {
    // Only the first caller passes, so the destructor may follow an explicit close without a
    // second join.
    if (closed_.exchange(true, std::memory_order_acq_rel)) return;
    queued_.release();
    thread_.join();
}

void Broadcaster::run() {
    for (;;) {
        queued_.acquire();
        Entry entry;
        while (!queue_.tryPop(entry)) {
            if (closed_.load(std::memory_order_acquire)) return;
            std::this_thread::yield();  // a producer has claimed the slot but not filled it yet
        }
        std::vector<Subscriber> targets;
        {
            // Copied under the lock but called outside it, so a subscriber may itself subscribe or
            // unsubscribe.
            std::lock_guard lock(mu_);
            for (const auto& [id, subscriber] : subscribers_) targets.push_back(subscriber);
        }
        for (const auto& deliver : targets) deliver(entry);
    }
}

}  // namespace pelix::log
