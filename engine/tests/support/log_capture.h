// The engine's log lines, kept for the test to read (the writer runs on the logger's thread).
#pragma once

#include <mutex>
#include <string>
#include <string_view>

#include "log/writer.h"

namespace pelix::test {

class LogCapture : public log::Writer {
  public:
    void write(std::string_view line) override {
        std::lock_guard lock(mu_);
        text_ += line;
    }
    std::string text() {
        std::lock_guard lock(mu_);
        return text_;
    }

  private:
    std::mutex mu_;
    std::string text_;
};

}  // namespace pelix::test
