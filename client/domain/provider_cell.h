#pragma once

#include <QObject>

// The observable side of a shared provider. Watchers follow changed(); providers made from
// this one follow invalidated() and drop what they made from the old value.
class ProviderCell : public QObject {
    Q_OBJECT

  public:
    using QObject::QObject;

  signals:
    // The cell holds a new value or a new state; read it again.
    void changed();
    // The value was dropped or replaced.
    void invalidated();
};
