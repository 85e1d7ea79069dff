/*
 * Turns file-system state into names, size texts and attribute dictionaries.
 * HXMakeItemUnderUniqueFileName asks HXUniqueFileName for a free name, gives the resulting path to
 * the caller's maker, and asks again if the name was taken in between. A listing takes the
 * folder's names, filters them by extension, and passes each one left to HXFileAttributesAtPath,
 * dropping null results. No state is kept between calls, so each answer describes the disk only at
 * the moment it was read.
 */
#include "Skanvo/core/HXFileHelpers.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <set>

#include "platform/base/URL.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/locale/NSByteCountFormatter.h"
#include "platform/locale/NSStringCompare.h"

namespace fs = std::filesystem;

std::string HXFileSizeString(std::uint64_t bytes) {
  if (bytes == 0) return "--";
  return NSByteCountFormatter::stringFromByteCount(bytes);
}

namespace {

// The longest file name the folder's file system takes, in bytes.
size_t maximumNameLength(const fs::path& folder) {
  const long limit = ::pathconf(folder.c_str(), _PC_NAME_MAX);
  // pathconf gives -1 when it fails or the limit is indeterminate; 255 is used then.
  return static_cast<size_t>(limit > 0 ? limit : 255);
}

// `text` cut to at most `bytes` bytes, never inside a UTF-8 character.
std::string truncatedUTF8(const std::string& text, size_t bytes) {
  if (text.size() <= bytes) return text;
  // text[end] is the first byte dropped. While it is a continuation byte, the cut would split a
  // character, so the cut moves back. "aé" is 3 bytes; cut to 2, it would split the é, so end
  // drops to 1 and "a" is left.
  size_t end = bytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

}  // namespace

Result<std::string> HXUniqueFileName(const std::string& fileName, const std::string& folderPath) {
  auto first = AppHome::checkedJoin(folderPath, fileName);
  if (!first) return first.error();
  const fs::path folder = first->lexically_normal().parent_path();
  // The folder's names in composed form: a name spelt with decomposed accents is the same name
  // to the user, so it is taken too.
  std::set<std::string> taken;
  std::error_code ec;
  for (fs::directory_iterator item(folder, ec), end; !ec && item != end; item.increment(ec))
    taken.insert(NSStringCompare::composedText(item->path().filename().string()));
  const fs::path given(fileName);
  const std::string stem = given.stem().string();
  // Only the last dot counts: "a.tar.gz" gives ".gz", so its second name is "a.tar (2).gz". A
  // leading dot starts no extension, so ".profile" is all stem.
  const std::string extension = given.extension().string();  // with its dot, or empty
  const size_t limit = maximumNameLength(folder);
  // The counter must fit: the base gives way, cut on a character boundary.
  auto named = [&](const std::string& suffix) -> std::optional<std::string> {
    // Using >= keeps at least one byte for the stem. With a limit of 255, " (2)" and ".txt" take 8
    // bytes and leave 247.
    if (suffix.size() + extension.size() >= limit) return std::nullopt;
    return truncatedUTF8(stem, limit - suffix.size() - extension.size()) + suffix + extension;
  };
  auto isTaken = [&](const std::string& name) {
    // The disk is asked as well, because the file system may match names the set does not, such as
    // ones differing only in case. symlink_status does not follow links, so a dangling link also
    // counts as taken.
    return taken.count(NSStringCompare::composedText(name)) > 0 || fs::exists(fs::symlink_status(folder / name, ec));
  };
  std::optional<std::string> candidate = named("");
  // Each candidate is rebuilt from the original stem, so "a (2).txt" is followed by "a (3).txt"
  // and counters do not pile up.
  for (long counter = 2; candidate && isTaken(*candidate); ++counter) candidate = named(" (" + std::to_string(counter) + ")");
  if (!candidate)
    return NSError(kSKPosixErrorDomain, ENAMETOOLONG, "The name \"" + fileName + "\" leaves no room for a file name here.");
  return *candidate;
}

Result<std::string> HXMakeItemUnderUniqueFileName(const std::string& fileName, const std::string& folderPath,
                                                  const std::function<Result<void>(const fs::path&)>& make) {
  NSError taken;
  for (int attempt = 0; attempt < 100; ++attempt) {
    auto name = HXUniqueFileName(fileName, folderPath);
    if (!name) return name.error();
    auto made = make(fs::path(folderPath) / *name);
    if (made) return name;
    // Only a name collision is worth another pick; any other failure would not be cured by a new
    // name.
    if (made.error().domain != kSKCocoaErrorDomain || made.error().code != NSFileWriteFileExistsError) return made.error();
    taken = made.error();
  }
  return taken;
}

PlistValue HXFileAttributesAtPath(const std::string& path, NSError* error) {
  if (error) *error = NSError();
  struct stat st;
  // lstat describes a symbolic link itself, not its target, so a link ends up as a null value with
  // no error set.
  if (::lstat(path.c_str(), &st) != 0) {
    if (error) {
      // errno is saved before the message is built, since the calls made there may change it.
      int err = errno;
      *error = NSError(kSKPosixErrorDomain, err,
                       "The file \"" + fs::path(path).filename().string() + "\" couldn't be read: " + std::strerror(err));
    }
    return PlistValue();
  }
  const bool isFile = S_ISREG(st.st_mode);
  const bool isDirectory = S_ISDIR(st.st_mode);
  if (!isFile && !isDirectory) return PlistValue();
  if (isFile && st.st_size == 0) return PlistValue();

  fs::path item = fs::path(path).lexically_normal();
  // A trailing slash leaves an empty file name: "/a/b/" becomes "/a/b" here, so the name is "b"
  // and the base is "/a".
  if (item.has_filename() == false) item = item.parent_path();
  const URL url = URL::fileURLWithPath(item.string(), isDirectory);
  const URL base = URL::fileURLWithPath(item.parent_path().string(), true);
  return PlistValue(PlistDictionary{
      {kHXFileNameKey, item.filename().string()},
      {kHXFileTypeKey, isDirectory ? kHXFileTypeDirectory : kHXFileTypeFile},
      {kHXFileSizeKey, static_cast<long long>(st.st_size)},
      {kHXFileDateKey, NSDate{static_cast<double>(st.st_mtim.tv_sec) + st.st_mtim.tv_nsec / 1e9}},
      {kHXResourceURLKey, url.absoluteString()},
      {kHXFileBaseURLKey, base.absoluteString()},
      {kHXFileStatusKey, kHXFileStatusReady},
  });
}

namespace {
std::string lower(std::string s) {
  // The unsigned char parameter matters: std::tolower is undefined for negative values, which
  // non-ASCII bytes have where char is signed.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}
}  // namespace

bool HXFileHasExtension(const std::string& extension, const std::vector<std::string>& extensions) {
  const std::string wanted = lower(extension);
  return std::any_of(extensions.begin(), extensions.end(), [&](const std::string& e) { return lower(e) == wanted; });
}

Result<PlistArray> HXDirectoryContentsWithExtensions(const std::string& folderPath,
                                                     const std::vector<std::string>* extensions) {
  auto names = NSFileManager::contentsOfDirectoryAtPath(folderPath);
  if (!names) return names.error();
  PlistArray out;
  for (const auto& name : *names) {
    // A null `extensions` means no filter, whereas an empty list matches nothing and gives an
    // empty result.
    if (extensions && !HXFileHasExtension(URL::fileURLWithPath("/" + name).pathExtension(), *extensions)) continue;
    PlistValue attributes = HXFileAttributesAtPath((fs::path(folderPath) / name).string(), nullptr);
    if (!attributes.isNull()) out.push_back(std::move(attributes));
  }
  return out;
}

Result<PlistArray> HXDirectoryContents(const std::string& folderPath) {
  return HXDirectoryContentsWithExtensions(folderPath, nullptr);
}
