// platform/dispatch/DispatchEnd.h — how a run of the program (or of a test program) ends: the
// background work it started finishes before the exit handlers destroy what that work uses.
#pragma once

// True while the dispatch pool runs no block (a worker waiting inside a dispatch wait counts as
// running), has none queued, and the main queue has no block ready to run. Timers that are not
// yet due do not count: a block scheduled with asyncAfter for later is not work under way.
// Callable from any thread.
bool DispatchIsIdle();

// Ends the run with exit status `status`. Call it on the main thread, last thing before main()
// returns, and return what it returns:
//   1. Runs the main queue until DispatchIsIdle() holds, for at most `maxSeconds` of real time,
//      so workers waiting for the main queue (a sync, a completion) finish too.
//   2. Closes the pool: blocks queued from now on (by a timer falling due, or by a destructor at
//      exit) are kept but never started, so nothing runs while the exit handlers do.
//   3. Flushes standard output, standard error and the log.
// When the work finished, returns `status`: main() returns it and the exit handlers run with no
// worker busy. When work is still running after `maxSeconds`, logs a warning naming the limit and
// ends the process at once with `status` (_exit), without running exit handlers: destroying
// statics under a running worker would crash it, and what it was doing is abandoned either way.
// Calling it twice, or from a thread other than the main thread, is a programming error (aborts).
int DispatchEndRun(int status, double maxSeconds);

// True once DispatchEndRun has closed the pool.
bool DispatchRunHasEnded();
