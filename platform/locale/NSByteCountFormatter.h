// platform/locale/NSByteCountFormatter.h — byte counts as people read them, in the platform's
// file count style.
//
// Rules (decimal units, 1 KB = 1000 bytes):
// - 0 → "Zero KB"; 1 → "1 byte"; 2 to 999 → "<n> bytes".
// - Otherwise the largest unit of KB, MB, GB, TB, PB, EB that leaves a value of at least 1, with
//   0 fraction digits for KB, 1 for MB, 2 for GB and above, rounded half up, trailing zeros
//   dropped ("1 MB", not "1.0 MB"). A value that rounds up to 1000 moves to the next unit
//   (999 999 → "1 MB").
// - The decimal separator is the current locale's (NSLocale); "1.5 MB" in en_US, "1,5 MB" in
//   de_DE. Unit names are not translated.
// Examples: 999 → "999 bytes", 1 000 → "1 KB", 1 500 → "2 KB", 1 500 000 → "1.5 MB",
// 1 234 567 890 → "1.23 GB".
#pragma once

#include <cstdint>
#include <string>

class NSByteCountFormatter {
 public:
  // `bytes` as text by the rules above.
  static std::string stringFromByteCount(std::uint64_t bytes);
};
