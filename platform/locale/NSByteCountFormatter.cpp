/*
 * Turns a byte count into text in two stages: the largest fitting decimal unit is picked, then the
 * value is rounded in integers and moved up a unit if rounding reaches 1000. The locale is
 * consulted only when a fraction is left to print.
 */
#include "platform/locale/NSByteCountFormatter.h"

#include <unicode/dcfmtsym.h>

#include "platform/locale/NSLocale.h"

namespace {

std::string decimalSeparator() {
  UErrorCode status = U_ZERO_ERROR;
  icu::DecimalFormatSymbols symbols(icu::Locale(NSLocale::currentLocaleIdentifier().c_str()),
                                    status);
  if (U_FAILURE(status)) return ".";
  std::string out;
  symbols.getSymbol(icu::DecimalFormatSymbols::kDecimalSeparatorSymbol).toUTF8String(out);
  return out.empty() ? "." : out;
}

}  // namespace

std::string NSByteCountFormatter::stringFromByteCount(std::uint64_t bytes) {
  if (bytes == 0) return "Zero KB";
  if (bytes == 1) return "1 byte";
  if (bytes < 1000) return std::to_string(bytes) + " bytes";

  // Parallel to kFractionDigits: both are indexed by unit, and kLast must stay their last index.
  static constexpr const char* kUnits[] = {"KB", "MB", "GB", "TB", "PB", "EB"};
  static constexpr int kFractionDigits[] = {0, 1, 2, 2, 2, 2};
  constexpr int kLast = 5;

  // Integer arithmetic (128 bits) so that no count is misrounded by a binary fraction.
  using u128 = unsigned __int128;
  int unit = 0;
  u128 divisor = 1000;
  while (unit < kLast && bytes >= divisor * 1000) {
    divisor *= 1000;
    ++unit;
  }
  for (;;) {
    u128 scale = 1;
    for (int i = 0; i < kFractionDigits[unit]; ++i) scale *= 10;
    // For 1 234 567 890 the divisor is 10^9 and scale 100, so rounded is 123, which prints as 1.23
    // GB.
    u128 rounded = (u128(bytes) * scale + divisor / 2) / divisor;  // half up
    if (rounded >= 1000 * scale && unit < kLast) {
      divisor *= 1000;
      ++unit;
      continue;
    }
    std::string text = std::to_string(static_cast<std::uint64_t>(rounded / scale));
    std::string fraction;
    if (scale > 1) {
      std::uint64_t rest = static_cast<std::uint64_t>(rounded % scale);
      fraction = std::to_string(rest);
      // Restores leading zeros lost by to_string: a rest of 5 at two digits must read "05", as in
      // 1.05 GB.
      fraction.insert(0, kFractionDigits[unit] - fraction.size(), '0');
      while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
    }
    if (!fraction.empty()) text += decimalSeparator() + fraction;
    return text + " " + kUnits[unit];
  }
}
