// The sync service: a push into the TV's files through STAT, SEND + DATA... + DONE and QUIT
// records, each answered as the TV's daemon does.
#pragma once

#include <memory>

#include "tv.h"
#include "tv_services.h"

namespace tvsim {

std::unique_ptr<Service> openSync(Tv& tv);

}  // namespace tvsim
