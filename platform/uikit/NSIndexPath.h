// platform/uikit/NSIndexPath.h — a (section, row) or (section, item) position in a table or
// collection view. A value; ordered by section, then row.
#pragma once

#include <compare>
#include <string>

struct NSIndexPath {
  long section = 0;
  long row = 0;  // also the item of a collection view

  static NSIndexPath indexPathForRowInSection(long row, long section) { return {section, row}; }
  static NSIndexPath indexPathForItemInSection(long item, long section) { return {section, item}; }
  long item() const { return row; }

  auto operator<=>(const NSIndexPath&) const = default;
  bool operator==(const NSIndexPath&) const = default;
  std::string description() const { return "[" + std::to_string(section) + ", " + std::to_string(row) + "]"; }
};
