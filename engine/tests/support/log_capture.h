// The engine's log lines, kept for the test to read (the writer runs on the logger's thread).
#pragma once

#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>

#include "log/factory.h"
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
    size_t count(std::string_view what) {
        std::lock_guard lock(mu_);
        size_t n = 0;
        for (auto at = text_.find(what); at != std::string::npos; at = text_.find(what, at + 1)) ++n;
        return n;
    }

    // An engine logger at info level, uncoloured, whose lines come here.
    static log::Logger engineLogger(const std::shared_ptr<LogCapture>& to) {
        log::Options options;
        options.level = "info";
        options.defaultWriter = to;
        options.disableColor = true;
        auto factory = log::New(options);
        if (!factory.ok()) throw std::runtime_error(factory.error.text());
        return factory.value->NewLogger("PELIX");
    }

  private:
    std::mutex mu_;
    std::string text_;
};

}  // namespace pelix::test
