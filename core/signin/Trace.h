// The sign-in's trace for the first real runs: VELMORA_TRACE=1 prints each request to the
// certificate service and its answer on standard error; any other value names a file they are
// appended to (the window has no terminal). Secrets never reach it: the callers leave the access
// token out.
#pragma once

#include <string_view>

namespace velmora::signin {

bool Tracing();
void Trace(std::string_view text);

}  // namespace velmora::signin
