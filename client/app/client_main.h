#pragma once

#include <QCoroTask>
#include <QStringList>

class QQmlEngine;
class QQuickItem;

// The client's entry point inside the host's window: picks the locale, loads the UI hints,
// puts the shared providers in place (none is created yet) and builds the root view
// NerovaApp under `parent`. Yields the root view, or nullptr when it cannot be built.
QCoro::Task<QQuickItem*> clientMain(QQmlEngine* engine, QQuickItem* parent, QStringList args);
