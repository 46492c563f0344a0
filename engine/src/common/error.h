#pragma once

#include <string>
#include <string_view>
#include <utility>

namespace pelix {

// An engine failure: a text, or nothing on success. A wrapping error's text is
// "wrapper: inner", so callers higher up can match on substrings.
class Error {
  public:
    Error() = default;
    explicit Error(std::string text) : text_(std::move(text)), failed_(true) {}

    static Error wrap(std::string_view wrapper, const Error& inner) {
        return Error(std::string(wrapper) + ": " + inner.text_);
    }

    explicit operator bool() const { return failed_; }
    const std::string& text() const { return text_; }

  private:
    std::string text_;
    bool failed_ = false;
};

// A value or an error; `value` is meaningful only when `error` is empty.
template <class T>
struct Result {
    T value{};
    Error error;

    Result() = default;
    Result(T v) : value(std::move(v)) {}
    Result(Error e) : error(std::move(e)) {}

    bool ok() const { return !error; }
};

}  // namespace pelix
