#pragma once
// What the folder scan's files share: the scan's log.
#include "base/logs.h"

namespace keldary::scanner::detail {

const log::Logger& logger();

}  // namespace keldary::scanner::detail
