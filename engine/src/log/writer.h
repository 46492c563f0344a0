#pragma once

#include <mutex>
#include <string>
#include <string_view>

#include "log/level.h"

namespace pelix::log {

// Where formatted lines go. write is called from many threads at once and must keep each line
// whole: lines of different threads never interleave.
class Writer {
  public:
    virtual ~Writer() = default;
    virtual void write(std::string_view line) = 0;
};

// Writes each line to a file descriptor with one write(2), retried only for the unwritten rest.
class FdWriter : public Writer {
  public:
    // With `owned` the descriptor is closed with the writer.
    FdWriter(int fd, bool owned) : fd_(fd), owned_(owned) {}
    ~FdWriter() override;
    FdWriter(const FdWriter&) = delete;
    FdWriter& operator=(const FdWriter&) = delete;

    void write(std::string_view line) override;

  private:
    std::mutex mu_;
    int fd_;
    bool owned_;
};

// The host's log callback. It receives lines without a trailing line feed.
class PlatformWriter {
  public:
    virtual ~PlatformWriter() = default;
    virtual void WriteMessage(Level level, const std::string& message) = 0;
};

}  // namespace pelix::log
