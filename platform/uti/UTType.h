// platform/uti/UTType.h — uniform type identifiers: which type a file extension names and which
// types it conforms to. Holds the system types the app meets and the types the app exports.
#pragma once

#include <string>
#include <vector>

class UTType {
 public:
  // Declares a type the app exports: its identifier, its file extensions (lower case) and the
  // identifiers it conforms to. Declaring an identifier twice replaces the first declaration.
  static void registerExportedType(const std::string& identifier, const std::vector<std::string>& extensions,
                                   const std::vector<std::string>& conformsTo);

  // The preferred identifier for a file extension (compared without regard to case); for an
  // extension no type claims, a dynamic identifier "dyn.ext-<extension in lower case>" that
  // conforms to "public.data" only.
  static std::string preferredIdentifierForExtension(const std::string& extension);

  // True when `identifier` is `other` or conforms to it through the declared hierarchy.
  static bool conformsTo(const std::string& identifier, const std::string& other);
};
