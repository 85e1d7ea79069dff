#include "platform/base/Log.h"

#include <cstdlib>
#include <mutex>

#include <spdlog/sinks/stdout_color_sinks.h>

namespace sklog {

void configure() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Standard output carries the program's results (paths, listings); log lines go to stderr.
    spdlog::set_default_logger(spdlog::stderr_color_mt("skanvo"));
    spdlog::set_pattern("[%Y-%m-%d %H:%M:%S.%e] [%l] %s:%# %!: %v");
    spdlog::set_level(spdlog::level::warn);
    if (const char* level = std::getenv("SKANVO_LOG_LEVEL"); level && *level) setLevel(level);
  });
}

bool setLevel(const std::string& name) {
  // from_str reads every unknown name as "off", which would silence errors on a typo.
  auto level = spdlog::level::from_str(name);
  if (level == spdlog::level::off && name != "off") return false;
  spdlog::set_level(level);
  return true;
}

}  // namespace sklog
