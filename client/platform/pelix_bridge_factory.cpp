/*
 * Supplies callers with a DesktopBridge that uses its default library search.
 */
#include "platform/pelix_bridge_factory.h"

#include "platform/pelix_bridge_desktop.h"

std::unique_ptr<PelixBridge> createBridge() {
    return std::make_unique<DesktopBridge>();
}
