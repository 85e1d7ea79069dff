/*
 * Ties a thread-pool BlockingScope to the lifetime of this object.
 */
#include "platform/dispatch/DispatchBlockingScope.h"

#include "platform/dispatch/DispatchInternal.h"

struct DispatchBlockingScope::Impl {
  skdispatch::ThreadPool::BlockingScope scope;
};

DispatchBlockingScope::DispatchBlockingScope() : impl_(std::make_unique<Impl>()) {}

// Defined here because unique_ptr needs the complete Impl to delete it.
DispatchBlockingScope::~DispatchBlockingScope() = default;
