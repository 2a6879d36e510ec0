// Bounded blocking work (an HTTPS request, a key) on a thread of its own while the caller keeps
// its front end answering.
#pragma once

#include <functional>

namespace velmora::signin {

// Runs work on a new thread and calls meanwhile about every 50 ms until it has ended (work
// runs here when no thread can start). What work throws is thrown here once it has ended.
void RunOnThread(const std::function<void()>& work, const std::function<void()>& meanwhile);

}  // namespace velmora::signin
