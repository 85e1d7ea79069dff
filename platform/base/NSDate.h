// platform/base/NSDate.h — a point in time, as seconds since 1970-01-01 00:00:00 UTC.
#pragma once

#include <compare>

struct NSDate {
  double timeIntervalSince1970 = 0;

  // Seconds between 1970-01-01 and the platform's reference date, 2001-01-01 (UTC).
  static constexpr double kReferenceDateOffset = 978307200.0;

  static NSDate now();
  static NSDate dateWithTimeIntervalSinceReferenceDate(double seconds) {
    return NSDate{seconds + kReferenceDateOffset};
  }
  double timeIntervalSinceReferenceDate() const { return timeIntervalSince1970 - kReferenceDateOffset; }
  NSDate dateByAddingTimeInterval(double seconds) const { return NSDate{timeIntervalSince1970 + seconds}; }

  auto operator<=>(const NSDate&) const = default;
};
