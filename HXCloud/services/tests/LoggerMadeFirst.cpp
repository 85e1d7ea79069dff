// Test programs never configure logging, so the logger would be made by whichever thread logs
// first. Made here, at start-up and before any test starts a thread, every worker sees it whole;
// spdlog's own one-time set-up lives in an uninstrumented library, where ThreadSanitizer cannot
// see its ordering.
#include <spdlog/spdlog.h>

namespace {
[[maybe_unused]] const bool kLoggerMade = spdlog::default_logger_raw() != nullptr;
}  // namespace
