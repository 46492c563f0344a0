#pragma once

#include <QString>
#include <stdexcept>

// A store could not read or write what it keeps; the text says what failed and why.
class StoreError : public std::runtime_error {
  public:
    explicit StoreError(const QString& text) : std::runtime_error(text.toStdString()) {}
};
