// platform/dispatch/DispatchApply.h — one block run for each index of a range on the global
// queue, a bounded number at a time (the platform's dispatch_apply with a width).
#pragma once

#include <cstddef>
#include <functional>

// Runs `block(i)` for every i in 0 … iterations − 1 on the global default-priority queue, at most
// `width` (at least 1) at the same time, started in index order; returns when all have finished.
// The calling thread only hands the indices out and waits, so it may be any thread but must not
// be one the blocks wait for (the main thread while a block waits on the main queue). Blocks for
// different indices run concurrently: what they share needs its own lock.
void dispatchApply(std::size_t iterations, std::size_t width, const std::function<void(std::size_t)>& block);
