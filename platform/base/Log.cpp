#include "platform/base/Log.h"

#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

#include <spdlog/sinks/stdout_color_sinks.h>

namespace sklog {

namespace {

// spdlog's registry frees its loggers as the process ends, while a worker thread may still log
// through the default one. The loggers that ever become the default are kept alive to the end.
void keepToTheEnd(std::shared_ptr<spdlog::logger> logger) {
  static std::mutex lock;
  static auto* kept = new std::vector<std::shared_ptr<spdlog::logger>>();  // never freed, on purpose
  std::lock_guard<std::mutex> hold(lock);
  kept->push_back(std::move(logger));
}

// The default logger spdlog starts with (used until configure() runs, and by tests that never
// call it), kept from the moment this library is loaded.
const bool keptInitialLogger = (keepToTheEnd(spdlog::default_logger()), true);

}  // namespace

void configure() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Standard output carries the program's results (paths, listings); log lines go to stderr.
    auto logger = spdlog::stderr_color_mt("skanvo");
    keepToTheEnd(logger);
    spdlog::set_default_logger(std::move(logger));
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
