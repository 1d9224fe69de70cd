// The signals that end a program of ours in order: SIGINT (Ctrl-C), SIGTERM (a stop, a
// logout) and SIGHUP (its terminal closed). Taken in one of two ways:
// - by one thread that waits for them: blockStopSignals() before any other thread starts
//   (threads inherit the mask, so no other thread is ended by one), then waitForStopSignal();
// - by a StopSignalCatcher, for a loop that looks now and then or watches a descriptor.
#pragma once

#include <signal.h>

namespace cl::platform {

// Blocks the stop signals in the calling thread; the set, for waitForStopSignal (a caller
// may add a signal of its own to it).
sigset_t blockStopSignals();
// Waits for one of the blocked signals of the set; the signal that came.
int waitForStopSignal(const sigset_t& set);

// While it lives, a stop signal sets its flag and makes fd() readable instead of ending the
// program; the actions it replaced come back when it goes. One at a time per process.
class StopSignalCatcher {
  public:
    StopSignalCatcher();
    ~StopSignalCatcher();
    StopSignalCatcher(const StopSignalCatcher&) = delete;
    StopSignalCatcher& operator=(const StopSignalCatcher&) = delete;

    // A stop signal came since the catcher was made.
    bool caught() const;
    // Readable after a stop signal until drain(); -1 when no descriptor could be made.
    int fd() const;
    void drain();

  private:
    struct sigaction previous_[3] = {};
};

}  // namespace cl::platform
