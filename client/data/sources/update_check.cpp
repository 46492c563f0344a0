/*
 * Completes with an empty optional and waits for nothing.
 */
#include "data/sources/update_check.h"

QCoro::Task<std::optional<UpdateInfo>> latestUpdate() {
    co_return std::nullopt;
}
