/*
 * Keeps one process-wide table from type identifier to file extensions and parent types, and
 * answers lookups from it. The public methods take the mutex and then work on the table; the
 * conformance search walks the parents recursively under the lock its caller holds. Extensions are
 * lowered both when stored and when looked up, so plain string comparison is enough.
 */
#include "platform/uti/UTType.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <mutex>

namespace {

struct Declaration {
  std::vector<std::string> extensions;
  std::vector<std::string> conformsTo;
};

// The registry is shared by every thread; one mutex guards it.
std::mutex registryMutex;

// Hands out a mutable reference, so callers must hold registryMutex for as long as they use it.
std::map<std::string, Declaration>& registry() {
  static std::map<std::string, Declaration> types = {
      {"public.item", {{}, {}}},
      {"public.content", {{}, {}}},
      {"public.data", {{}, {"public.item"}}},
      {"public.directory", {{}, {"public.item"}}},
      {"com.apple.package", {{}, {"public.directory"}}},
      {"public.composite-content", {{}, {"public.content"}}},
      {"public.image", {{}, {"public.data", "public.content"}}},
      {"public.jpeg", {{"jpg", "jpeg", "jpe"}, {"public.image"}}},
      {"public.png", {{"png"}, {"public.image"}}},
      {"public.text", {{}, {"public.data", "public.content"}}},
      {"public.plain-text", {{"txt", "text"}, {"public.text"}}},
      {"public.html", {{"html", "htm"}, {"public.text"}}},
      {"public.json", {{"json"}, {"public.text"}}},
      {"com.adobe.pdf", {{"pdf"}, {"public.data", "public.composite-content"}}},
      {"public.archive", {{}, {"public.data"}}},
      {"public.zip-archive", {{"zip"}, {"public.archive"}}},
  };
  return types;
}

std::string lower(std::string s) {
  // Taking unsigned char matters: std::tolower is undefined for negative values, which a plain
  // char can hold for non-ASCII bytes.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

// Depth-first search through the parents. It must not lock by itself, since std::mutex cannot be
// taken twice by one thread.
bool conformsLocked(const std::string& id, const std::string& other, int depth) {
  if (id == other) return true;
  if (depth > 16) return false;  // a declaration cycle must not recurse forever
  auto& types = registry();
  auto it = types.find(id);
  if (it == types.end()) {
    // Dynamic identifiers are not in the table, so they are treated as children of public.data;
    // other unknown identifiers conform only to themselves.
    return id.rfind("dyn.", 0) == 0 && conformsLocked("public.data", other, depth + 1);
  }
  for (const auto& parent : it->second.conformsTo) {
    if (conformsLocked(parent, other, depth + 1)) return true;
  }
  return false;
}

}  // namespace

void UTType::registerExportedType(const std::string& identifier, const std::vector<std::string>& extensions,
                                  const std::vector<std::string>& conformsTo) {
  std::vector<std::string> exts;
  for (const auto& e : extensions) exts.push_back(lower(e));
  std::lock_guard lock(registryMutex);
  registry()[identifier] = Declaration{std::move(exts), conformsTo};
}

std::string UTType::preferredIdentifierForExtension(const std::string& extension) {
  std::string ext = lower(extension);
  std::lock_guard lock(registryMutex);
  // Exported (app) types win over system types, as the app's own declarations do.
  for (const auto& [id, decl] : registry()) {
    if (id.rfind("public.", 0) == 0 || id.rfind("com.adobe.", 0) == 0 || id.rfind("com.apple.", 0) == 0) continue;
    if (std::find(decl.extensions.begin(), decl.extensions.end(), ext) != decl.extensions.end()) return id;
  }
  // The map is sorted, so among several types claiming an extension the first identifier in string
  // order wins.
  for (const auto& [id, decl] : registry()) {
    if (std::find(decl.extensions.begin(), decl.extensions.end(), ext) != decl.extensions.end()) return id;
  }
  return "dyn.ext-" + ext;
}

bool UTType::conformsTo(const std::string& identifier, const std::string& other) {
  std::lock_guard lock(registryMutex);
  return conformsLocked(identifier, other, 0);
}
