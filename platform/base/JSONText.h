#pragma once
// Parsing JSON text that comes from outside (files, the network, configuration) with a bound on
// nesting, so that a small hostile file cannot exhaust the stack of whoever walks the result.

#include <cstddef>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/base/Error.h"

// Deepest nesting of arrays and objects accepted from outside text. Real documents, defaults and
// server answers stay far below it.
inline constexpr std::size_t kJSONMaxNestingDepth = 512;

// Parses `text` as one JSON value, refusing nesting deeper than kJSONMaxNestingDepth while
// parsing, so a too-deep value is never built. Fails with NSPropertyListReadCorruptError in the
// Cocoa domain for malformed or too deeply nested text.
Result<nlohmann::json> parseJSONText(std::string_view text);
