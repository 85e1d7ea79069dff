// platform/foundation/NSUUID.h — random identifiers in the platform's text form.
#pragma once

#include <string>

class NSUUID {
 public:
  // A new random (version 4) UUID as 36 characters, upper-case hex with hyphens
  // ("E621E1F8-C36C-495A-93FC-0C247A3E6E5F"). Randomness comes from the kernel (getrandom).
  static std::string UUIDString();
  // True when `text` is a UUID in the 8-4-4-4-12 hex form (either case).
  static bool isValidUUIDString(const std::string& text);
};
