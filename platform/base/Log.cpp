#include "platform/base/Log.h"

#include <cstdlib>
#include <mutex>

namespace sklog {

void configure() {
  static std::once_flag once;
  std::call_once(once, [] {
    spdlog::set_pattern("[%Y-%m-%d %H:%M:%S.%e] [%l] %s:%# %!: %v");
    if (const char* level = std::getenv("SKANVO_LOG_LEVEL"); level && *level) {
      spdlog::set_level(spdlog::level::from_str(level));
    }
  });
}

}  // namespace sklog
