/*
 * Reads the system clock as fractional seconds since 1970.
 */
#include "platform/base/NSDate.h"

#include <chrono>

NSDate NSDate::now() {
  using namespace std::chrono;
  return NSDate{duration<double>(system_clock::now().time_since_epoch()).count()};
}
