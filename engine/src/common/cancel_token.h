#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

namespace pelix {

// A one-way cancellation signal shared by copies; waits end early once it fires.
class CancelToken {
  public:
    CancelToken() : s_(std::make_shared<State>()) {}

    // A token that fires with this one and can also be fired alone.
    CancelToken Child() const {
        CancelToken child;
        std::lock_guard lock(s_->mu);
        if (s_->cancelled) {
            child.s_->cancelled = true;
        } else {
            std::erase_if(s_->children, [](const auto& c) { return c.expired(); });
            s_->children.push_back(child.s_);
        }
        return child;
    }

    void Cancel() const {
        std::vector<std::weak_ptr<State>> children;
        {
            std::lock_guard lock(s_->mu);
            s_->cancelled = true;
            children.swap(s_->children);
        }
        s_->cv.notify_all();
        for (const auto& c : children) {
            if (auto state = c.lock()) CancelToken(std::move(state)).Cancel();
        }
    }

    bool Cancelled() const {
        std::lock_guard lock(s_->mu);
        return s_->cancelled;
    }

    // Sleeps for `d` unless cancelled first; true when cancelled.
    template <class Rep, class Period>
    bool WaitFor(std::chrono::duration<Rep, Period> d) const {
        std::unique_lock lock(s_->mu);
        return s_->cv.wait_for(lock, d, [&] { return s_->cancelled; });
    }

  private:
    struct State {
        std::mutex mu;
        std::condition_variable cv;
        bool cancelled = false;
        std::vector<std::weak_ptr<State>> children;
    };
    explicit CancelToken(std::shared_ptr<State> s) : s_(std::move(s)) {}

    std::shared_ptr<State> s_;
};

}  // namespace pelix
