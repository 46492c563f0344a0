#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "common/error.h"
#include "log/broadcaster.h"
#include "log/context.h"
#include "log/formatter.h"
#include "log/level.h"
#include "log/writer.h"

namespace pelix::log {

class observableLogger;

using Clock = std::function<TimePoint()>;

struct Options {
    Context context{};  // used by the logging calls that take none
    bool disabled = false;
    std::string level{};        // empty: trace
    std::string output{};       // "", "stdout", "stderr" or a file path (opened by Start)
    bool timestamp = false;     // full timestamps instead of seconds since baseTime
    bool disableColor = false;  // file output is never coloured
    bool observable = false;    // hand entries to subscribers
    std::shared_ptr<Writer> defaultWriter{};  // for an empty output; standard error when null
    TimePoint baseTime{};
    std::shared_ptr<PlatformWriter> platformWriter{};
    Clock clock{};  // empty: the system clock
};

// Thrown by a panic-level call; what() is the formatted line.
class PanicException : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Owns the threshold, the destination and the line layout; hands out tagged loggers.
// Safe to use from many threads. The lower-case type names (defaultFactory, observableLogger) are
// the names the engine's design documents use; kept so both read side by side.
class defaultFactory : public std::enable_shared_from_this<defaultFactory> {
  public:
    // Use New; this skips the level.
    explicit defaultFactory(const Options& options);
    ~defaultFactory();
    defaultFactory(const defaultFactory&) = delete;
    defaultFactory& operator=(const defaultFactory&) = delete;

    // Opens the file output for appending (created 0644); nothing to do for other outputs.
    Error Start();
    // Closes the file output and the subscriber queue.
    void Close();

    log::Level Level() const { return level_.load(std::memory_order_relaxed); }
    void SetLevel(log::Level level) { level_.store(level, std::memory_order_relaxed); }

    observableLogger Logger();
    observableLogger NewLogger(std::string tag);

    // The subscriber runs on the factory's broadcaster thread. Fails when the factory was made
    // without subscribers; after Close nothing is delivered.
    Result<SubscriptionId> Subscribe(Subscriber subscriber);
    void UnSubscribe(SubscriptionId id);

    const Context& context() const { return context_; }

    // Whether a call at this level produces anything at all, so loggers skip building messages.
    bool wants(const Context& context, log::Level level) const {
        return platformWriter_ || OverrideLevelFromContext(level, context) <= Level();
    }

    // One logging call with its message already joined.
    void write(const Context& context, log::Level level, std::string_view tag,
               std::string_view message);

  private:
    Context context_;
    Formatter formatter_;
    Formatter platformFormatter_;
    std::atomic<std::shared_ptr<Writer>> writer_;
    std::string filePath_;
    std::shared_ptr<PlatformWriter> platformWriter_;
    std::unique_ptr<Broadcaster> broadcaster_;
    std::atomic<log::Level> level_{TraceLevel};
    Clock clock_;
};

// A disabled factory is no factory and no error: loggers from nowhere log nothing.
Result<std::shared_ptr<defaultFactory>> New(const Options& options);

// The library's factory: level info, standard output, colours, seconds counted from this call.
std::shared_ptr<defaultFactory> NewLibraryFactory(Clock clock = {});

}  // namespace pelix::log
