#pragma once

#include <functional>
#include <optional>

#include "domain/provider_cell.h"

// A shared value made on first read and kept until it is replaced or invalidated; the next
// read after an invalidation makes it again.
template <typename T>
class LazyCell : public ProviderCell {
  public:
    using Factory = std::function<T()>;

    explicit LazyCell(Factory make, QObject* parent = nullptr)
        : ProviderCell(parent), _make(std::move(make)) {}

    T read() {
        if (!_value) _value.emplace(_make());
        return *_value;
    }

    void set(T value) {
        _value = std::move(value);
        emit invalidated();
        emit changed();
    }

    void invalidate() {
        _value.reset();
        emit invalidated();
        emit changed();
    }

    // Whether the value exists now, without making it.
    bool created() const { return _value.has_value(); }

  private:
    Factory _make;
    std::optional<T> _value;
};
