// platform/dispatch/Dispatch.h — the dispatch layer in one include: queues, the main run loop,
// groups, semaphores, once and the timer clock. All threads of the app come from here.
#pragma once

#include "platform/dispatch/DispatchBlockingScope.h"
#include "platform/dispatch/DispatchClock.h"
#include "platform/dispatch/DispatchGroup.h"
#include "platform/dispatch/DispatchOnce.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/dispatch/DispatchSemaphore.h"
#include "platform/dispatch/MainRunLoop.h"
