// platform/base/Log.h — the one logging path: spdlog with source file, function and line.
// Never pass a secret (password, key, token, e-mail address of a user) to these macros.
#pragma once

#include <spdlog/spdlog.h>

#include <string>

#define SK_LOG_AT(level, ...) \
  spdlog::default_logger_raw()->log(spdlog::source_loc{__FILE__, __LINE__, __func__}, level, __VA_ARGS__)
#define SK_LOG_DEBUG(...) SK_LOG_AT(spdlog::level::debug, __VA_ARGS__)
#define SK_LOG_INFO(...) SK_LOG_AT(spdlog::level::info, __VA_ARGS__)
#define SK_LOG_WARN(...) SK_LOG_AT(spdlog::level::warn, __VA_ARGS__)
#define SK_LOG_ERROR(...) SK_LOG_AT(spdlog::level::err, __VA_ARGS__)

namespace sklog {
// Sets the pattern "[time] [level] file:line function: message" and the level from
// $SKANVO_LOG_LEVEL (trace, debug, info, warn, error, off; default warn, so the terminal shows
// warnings and errors only). Safe to call twice.
void configure();
// Sets the level by its name (as above). False, and nothing changed, for an unknown name.
bool setLevel(const std::string& name);
}  // namespace sklog
