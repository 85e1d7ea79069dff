/*
 * Turns what the user typed for a document into the file URL of its package folder.
 * SVResolveDocumentArgument decides whether the text is a path or a name. resolvePath checks the
 * file system directly, while resolveName searches the packages in CloudManager's documents
 * folder. Failures come back as errors in one domain, whose codes tell apart no match, not a
 * document and an ambiguous name.
 */
#include "Skanvo/commands/SVDocumentArgument.h"

#include <algorithm>
#include <filesystem>

#include "Skanvo/core/CloudManager.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/locale/NSStringCompare.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kPackageExtension = ".skanvo";

NSError argumentError(long code, const std::string& message) {
  return NSError(kSVDocumentArgumentErrorDomain, code, message);
}

bool endsWithPackageExtension(const std::string& text) {
  const std::string extension = kPackageExtension;
  // The strict size test means ".skanvo" alone does not count, so stripping the extension never
  // leaves an empty name.
  return text.size() > extension.size() && text.compare(text.size() - extension.size(), extension.size(), extension) == 0;
}

Result<URL> resolvePath(const std::string& argument) {
  std::error_code error;
  fs::path path = fs::absolute(argument, error);
  if (error) return argumentError(SVDocumentArgumentNoMatchError, "There is no document at " + argument + ".");
  bool isDirectory = false;
  if (!NSFileManager::fileExistsAtPath(path, &isDirectory)) {
    return argumentError(SVDocumentArgumentNoMatchError, "There is no document at " + argument + ".");
  }
  // Links are resolved before the extension is checked, so the real folder's name decides: a link
  // "latest" to "Trip.skanvo" is accepted, and the URL holds the target's path.
  fs::path canonical = fs::canonical(path, error);
  if (error) canonical = path.lexically_normal();
  if (!isDirectory || canonical.extension() != kPackageExtension) {
    return argumentError(SVDocumentArgumentNotADocumentError,
                         argument + " is not a Skanvo document (a folder whose name ends in .skanvo).");
  }
  return URL::fileURLWithPath(canonical.string(), true);
}

Result<URL> resolveName(const std::string& argument) {
  std::string name = argument;
  // "Trip" and "Trip.skanvo" thus search for the same name, since the list below holds names
  // without the extension.
  if (endsWithPackageExtension(name)) name.resize(name.size() - std::string(kPackageExtension).size());
  const fs::path folder = CloudManager::sharedManager().documentsDirectoryURL().path();
  auto items = NSFileManager::contentsOfDirectoryAtPath(folder);
  std::vector<std::string> names;
  // A folder that cannot be listed leaves `names` empty, and the caller gets the no-match error.
  if (items) {
    for (const auto& item : *items) {
      if (fs::path(item).extension() != kPackageExtension) continue;
      bool isDirectory = false;
      if (!NSFileManager::fileExistsAtPath(folder / item, &isDirectory) || !isDirectory) continue;
      // stem() removes just the last extension, so "Trip.v2.skanvo" gives "Trip.v2" and urlFor can
      // rebuild the folder's name by adding the extension back.
      names.push_back(fs::path(item).stem().string());
    }
  }
  auto urlFor = [&](const std::string& found) {
    return URL::fileURLWithPath((folder / (found + kPackageExtension)).string(), true);
  };
  // The name as typed, whether its accents are composed or decomposed (the typed bytes do not
  // choose: two packages that both match, made before such names clashed, are ambiguous); then
  // ignoring letter case.
  std::vector<std::string> matches;
  for (const auto& candidate : names)
    if (NSStringCompare::equalsCanonically(candidate, name)) matches.push_back(candidate);
  // Case is ignored only when the first pass found nothing. With "Trip" and "trip" both present,
  // typing "trip" picks that one, while "TRIP" matches both and is ambiguous.
  if (matches.empty())
    for (const auto& candidate : names)
      if (NSStringCompare::equalsIgnoringCase(candidate, name)) matches.push_back(candidate);
  // The URL is built from the name found in the folder, not from the typed one, so it keeps the
  // spelling on disk.
  if (matches.size() == 1) return urlFor(matches.front());
  if (matches.size() > 1) {
    // Sorted so that the message does not depend on the order in which the folder was listed.
    std::sort(matches.begin(), matches.end());
    std::string listed;
    for (const auto& candidate : matches) listed += (listed.empty() ? "\"" : ", \"") + candidate + "\"";
    return argumentError(SVDocumentArgumentAmbiguousError,
                         "The name \"" + argument + "\" matches several documents: " + listed +
                             ". Give the name exactly as `skanvo list` shows it.");
  }
  return argumentError(SVDocumentArgumentNoMatchError,
                       "There is no document named \"" + argument + "\" (`skanvo list` shows the names).");
}

}  // namespace

Result<URL> SVResolveDocumentArgument(const std::string& nameOrPath) {
  if (nameOrPath.empty()) return argumentError(SVDocumentArgumentNoMatchError, "The document name is empty.");
  const bool looksLikePath = nameOrPath.find('/') != std::string::npos;
  if (looksLikePath) return resolvePath(nameOrPath);
  // Without a slash, a path is assumed only if the full package name exists relative to the
  // working directory. "Trip.skanvo" may therefore mean a local package, while "Trip" is looked up
  // in the documents folder.
  if (endsWithPackageExtension(nameOrPath) && NSFileManager::fileExistsAtPath(nameOrPath)) {
    return resolvePath(nameOrPath);
  }
  return resolveName(nameOrPath);
}

Result<std::vector<URL>> SVResolveDocumentArguments(const std::vector<std::string>& namesOrPaths) {
  std::vector<URL> urls;
  for (const auto& argument : namesOrPaths) {
    auto url = SVResolveDocumentArgument(argument);
    // The first argument that fails ends the whole call with its error, so a caller never gets a
    // partial list. On success the URLs keep the order of the arguments, repeats included.
    if (!url) return url.error();
    urls.push_back(*url);
  }
  return urls;
}
