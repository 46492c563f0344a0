/*
 * Turns logging calls into formatted lines and sends them to a writer, to subscribers and to a
 * platform writer. New parses the level and builds the factory, which gives its loggers a shared
 * pointer to itself. write applies the context's override and the threshold, then formats and
 * delivers. With a file output, lines reach the file only between Start and Close.
 */
#include "log/factory.h"

#include <cstdlib>

#include "log/log_file.h"
#include "log/logger.h"

namespace pelix::log {
namespace {

bool isFilePath(const std::string& output) {
    return !output.empty() && output != "stdout" && output != "stderr";
}

// Null is a valid result: write skips a missing writer, while subscribers and the platform writer
// still get their copy.
std::shared_ptr<Writer> initialWriter(const Options& options) {
    if (options.output == "stdout") return std::make_shared<FdWriter>(STDOUT_FILENO, false);
    if (options.output.empty() && options.defaultWriter) return options.defaultWriter;
    if (options.output.empty() || options.output == "stderr") {
        return std::make_shared<FdWriter>(STDERR_FILENO, false);
    }
    return nullptr;  // a file: nothing is written until Start opens it
}

}  // namespace

defaultFactory::defaultFactory(const Options& options)
    : context_(options.context),
      writer_(initialWriter(options)),
      filePath_(isFilePath(options.output) ? options.output : ""),
      platformWriter_(options.platformWriter),
      clock_(options.clock ? options.clock : [] { return std::chrono::system_clock::now(); }) {
    formatter_.BaseTime = options.baseTime;
    formatter_.DisableColors = options.disableColor || !filePath_.empty();
    // A file line carries a full timestamp or none; the seconds since baseTime are for the other
    // outputs.
    formatter_.DisableTimestamp = !filePath_.empty() && !options.timestamp;
    formatter_.FullTimestamp = options.timestamp;
    platformFormatter_.BaseTime = options.baseTime;
    platformFormatter_.DisableLineBreak = true;
    if (options.observable) broadcaster_ = std::make_unique<Broadcaster>();
}

defaultFactory::~defaultFactory() = default;

Error defaultFactory::Start() {
    if (filePath_.empty()) return {};
    auto fd = OpenLogFile(filePath_);
    // The writer stays as it was when opening fails, so Start can be tried again.
    if (!fd.ok()) return fd.error;
    writer_.store(std::make_shared<FdWriter>(fd.value, true));
    return {};
}

void defaultFactory::Close() {
    // A line being written keeps the file open until it is done.
    if (!filePath_.empty()) writer_.store(nullptr);
    // Waits until the queued entries are delivered. The broadcaster object stays, so a later offer
    // is refused rather than reaching freed memory.
    if (broadcaster_) broadcaster_->close();
}

observableLogger defaultFactory::Logger() {
    return NewLogger("");
}

observableLogger defaultFactory::NewLogger(std::string tag) {
    // shared_from_this needs a factory owned by a shared_ptr, as New makes it; on any other it
    // throws.
    return observableLogger(shared_from_this(), std::move(tag));
}

Result<SubscriptionId> defaultFactory::Subscribe(Subscriber subscriber) {
    if (!broadcaster_) return Error("log subscription unavailable");
    return broadcaster_->subscribe(std::move(subscriber));
}

void defaultFactory::UnSubscribe(SubscriptionId id) {
    if (broadcaster_) broadcaster_->unsubscribe(id);
}

void defaultFactory::write(const Context& context, log::Level level, std::string_view tag,
                           std::string_view message) {
    // Lower numbers are more severe, so the override comes before the threshold test. With the
    // threshold at info (4), an error call (2) overridden to debug (5) fails 5 <= 4 and can reach
    // only the platform writer.
    level = OverrideLevelFromContext(level, context);
    const bool toWriter = level <= Level();
    if (!toWriter && !platformWriter_) return;
    // Read once, so both formatted lines show the same time.
    const TimePoint now = clock_();
    if (toWriter) {
        FormattedLine formatted;
        if (broadcaster_) {
            formatted = formatter_.FormatWithSimple(context, level, tag, message, now);
        } else {
            formatted.line = formatter_.Format(context, level, tag, message, now);
        }
        // Panic leaves by the exception before anything is written. Fatal writes its line first,
        // then exits before subscribers and the platform writer are reached.
        if (level == PanicLevel) throw PanicException(formatted.line);
        if (const auto writer = writer_.load()) writer->write(formatted.line);
        // Other threads may still be running: skip static destructors.
        if (level == FatalLevel) std::_Exit(1);
        if (broadcaster_) broadcaster_->offer({level, std::move(formatted.simple)});
    }
    if (platformWriter_) {
        platformWriter_->WriteMessage(level,
                                      platformFormatter_.Format(context, level, tag, message, now));
    }
}

Result<std::shared_ptr<defaultFactory>> New(const Options& options) {
    if (options.disabled) return std::shared_ptr<defaultFactory>();
    Level level = TraceLevel;
    if (!options.level.empty()) {
        const auto parsed = ParseLevel(options.level);
        if (!parsed.ok()) return Error::wrap("parse log level", parsed.error);
        level = parsed.value;
    }
    auto factory = std::make_shared<defaultFactory>(options);
    factory->SetLevel(level);
    return factory;
}

std::shared_ptr<defaultFactory> NewLibraryFactory(Clock clock) {
    // The base comes from the clock that later stamps the lines, and is read before that clock is
    // moved into the options.
    const TimePoint base = clock ? clock() : std::chrono::system_clock::now();
    // "info" is a name ParseLevel knows, so the value is taken without looking at the error.
    return New({.level = "info", .output = "stdout", .baseTime = base, .clock = std::move(clock)})
        .value;
}

}  // namespace pelix::log
