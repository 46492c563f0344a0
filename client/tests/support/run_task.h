#pragma once

#include <QCoroTask>
#include <exception>
#include <optional>

// Runs a task to its end in a nested event loop and rethrows its error here. (QCoro::waitFor
// never returns from a task that throws.)
namespace detail {

template <typename T>
struct Outcome {
    std::optional<T> value;
    std::exception_ptr error;
};

template <>
struct Outcome<void> {
    std::exception_ptr error;
};

template <typename T>
QCoro::Task<Outcome<T>> settle(QCoro::Task<T> task) {
    Outcome<T> outcome;
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
        } else {
            T value = co_await std::move(task);
            outcome.value.emplace(std::move(value));
        }
    } catch (...) {
        outcome.error = std::current_exception();
    }
    co_return outcome;
}

}  // namespace detail

template <typename T>
T runTask(QCoro::Task<T> task) {
    auto outcome = QCoro::waitFor(detail::settle(std::move(task)));
    if (outcome.error) std::rethrow_exception(outcome.error);
    if constexpr (!std::is_void_v<T>) return std::move(*outcome.value);
}
