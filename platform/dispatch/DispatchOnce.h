// platform/dispatch/DispatchOnce.h — run-once initialisation.
#pragma once

#include <mutex>
#include <utility>

// Runs `fn` the first time it is called with `flag`; concurrent callers wait until that first
// run has finished. If `fn` throws, the flag stays unset and the exception reaches the caller.
template <class Fn>
void dispatchOnce(std::once_flag& flag, Fn&& fn) {
  std::call_once(flag, std::forward<Fn>(fn));
}
