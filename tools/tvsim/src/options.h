// tvsim's command line: the options, what each sets in the TV's settings, and the usage text.
#pragma once

#include "tv.h"

namespace tvsim {

extern const char kUsage[];

// The settings the command line gives; throws std::invalid_argument with the reason, or with
// an empty text for --help.
Config parseArgs(int argc, char** argv);

}  // namespace tvsim
