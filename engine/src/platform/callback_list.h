#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace pelix {

// Callbacks of a monitor. Call runs them outside the list's lock, so a callback may register or
// remove callbacks, and may deliver another update (a nested Call on the same thread runs at
// once; calls from other threads wait their turn). Once Remove returns, the removed callback is
// not running and never runs again, except when Remove is called from inside a callback of this
// list. So Remove must not be called while holding a lock that a callback takes.
template <class... Args>
class CallbackList {
  public:
    using Fn = std::function<void(Args...)>;

    int Add(Fn fn) {
        std::lock_guard lock(mu_);
        const int handle = next_++;
        entries_.emplace_back(handle, std::move(fn));
        return handle;
    }

    void Remove(int handle) {
        {
            std::lock_guard lock(mu_);
            std::erase_if(entries_, [handle](const auto& e) { return e.first == handle; });
        }
        // Wait for a call in progress on another thread; it may still hold the removed one.
        if (caller_.load() != std::this_thread::get_id()) std::lock_guard wait(callMu_);
    }

    void Call(const Args&... args) {
        std::lock_guard calling(callMu_);
        // Only the thread holding callMu_ touches depth_.
        struct Depth {
            CallbackList& list;
            explicit Depth(CallbackList& l) : list(l) {
                if (list.depth_++ == 0) list.caller_.store(std::this_thread::get_id());
            }
            ~Depth() {
                if (--list.depth_ == 0) list.caller_.store(std::thread::id());
            }
        } depth(*this);
        std::vector<std::pair<int, Fn>> copy;
        {
            std::lock_guard lock(mu_);
            copy = entries_;
        }
        for (const auto& e : copy) e.second(args...);
    }

  private:
    std::mutex mu_;  // guards entries_ and next_
    std::vector<std::pair<int, Fn>> entries_;
    int next_ = 1;
    std::recursive_mutex callMu_;  // held while callbacks run
    int depth_ = 0;                // nested calls on the thread holding callMu_
    std::atomic<std::thread::id> caller_{};
};

}  // namespace pelix
