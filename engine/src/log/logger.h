#pragma once

#include <memory>
#include <string>
#include <utility>

#include "log/context.h"
#include "log/factory.h"
#include "log/level.h"
#include "log/message.h"

namespace pelix::log {

// A tagged logger: a cheap, copyable handle on its factory. One made without a factory (a
// default-constructed one, or from a disabled factory) logs nothing.
//
// Every call takes any number of message parts joined with no separator (see appendPart):
//   logger.Info("Tunnel disconnected", "reason", err);
class observableLogger {
  public:
    observableLogger() = default;
    observableLogger(std::shared_ptr<defaultFactory> factory, std::string tag)
        : factory_(std::move(factory)), tag_(std::move(tag)) {}

    // clang-format off
    template <class... P> void Trace(const P&... parts) const { logRoot(TraceLevel, parts...); }
    template <class... P> void Debug(const P&... parts) const { logRoot(DebugLevel, parts...); }
    template <class... P> void Info(const P&... parts) const { logRoot(InfoLevel, parts...); }
    template <class... P> void Warn(const P&... parts) const { logRoot(WarnLevel, parts...); }
    template <class... P> void Error(const P&... parts) const { logRoot(ErrorLevel, parts...); }
    // Writes the line, then ends the process with exit code 1.
    template <class... P> void Fatal(const P&... parts) const { logRoot(FatalLevel, parts...); }
    // Throws PanicException carrying the line instead of writing it.
    template <class... P> void Panic(const P&... parts) const { logRoot(PanicLevel, parts...); }

    template <class... P> void TraceContext(const Context& c, const P&... parts) const { emit(c, TraceLevel, parts...); }
    template <class... P> void DebugContext(const Context& c, const P&... parts) const { emit(c, DebugLevel, parts...); }
    template <class... P> void InfoContext(const Context& c, const P&... parts) const { emit(c, InfoLevel, parts...); }
    template <class... P> void WarnContext(const Context& c, const P&... parts) const { emit(c, WarnLevel, parts...); }
    template <class... P> void ErrorContext(const Context& c, const P&... parts) const { emit(c, ErrorLevel, parts...); }
    template <class... P> void FatalContext(const Context& c, const P&... parts) const { emit(c, FatalLevel, parts...); }
    template <class... P> void PanicContext(const Context& c, const P&... parts) const { emit(c, PanicLevel, parts...); }
    // clang-format on

    // The factory's operations; without a factory they do nothing.
    pelix::Error Start() const { return factory_ ? factory_->Start() : pelix::Error(); }
    void Close() const {
        if (factory_) factory_->Close();
    }
    log::Level Level() const { return factory_ ? factory_->Level() : PanicLevel; }
    void SetLevel(log::Level level) const {
        if (factory_) factory_->SetLevel(level);
    }
    Result<SubscriptionId> Subscribe(Subscriber subscriber) const {
        if (!factory_) return pelix::Error("log subscription unavailable");
        return factory_->Subscribe(std::move(subscriber));
    }
    void UnSubscribe(SubscriptionId id) const {
        if (factory_) factory_->UnSubscribe(id);
    }
    // A sibling on the same factory with another tag.
    observableLogger NewLogger(std::string tag) const { return {factory_, std::move(tag)}; }

  private:
    template <class... P>
    void logRoot(log::Level level, const P&... parts) const {
        if (factory_) emit(factory_->context(), level, parts...);
    }

    template <class... P>
    void emit(const Context& context, log::Level level, const P&... parts) const {
        if (!factory_ || !factory_->wants(context, level)) return;
        factory_->write(context, level, tag_, joinParts(parts...));
    }

    std::shared_ptr<defaultFactory> factory_;
    std::string tag_;
};

// How the rest of the engine names a logger.
using Logger = observableLogger;

}  // namespace pelix::log
