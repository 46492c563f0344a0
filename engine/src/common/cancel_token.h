#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace pelix {

// A one-way cancellation signal shared by copies; waits end early once it fires.
class CancelToken {
  public:
    CancelToken() : s_(std::make_shared<State>()) {}

    void Cancel() const {
        {
            std::lock_guard lock(s_->mu);
            s_->cancelled = true;
        }
        s_->cv.notify_all();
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
    };
    std::shared_ptr<State> s_;
};

}  // namespace pelix
