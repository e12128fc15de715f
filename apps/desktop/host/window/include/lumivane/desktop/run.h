#pragma once

namespace lumivane::desktop {

// The whole life of the desktop process: installs the log, builds the application context on a thread with an
// 8 MiB stack, builds the window host and runs its event loop. Never returns: the process exits with 0 once
// the last window has closed, 1 when the application cannot be built and 101 when the context cannot be
// built.
[[noreturn]] void run();

}  // namespace lumivane::desktop
