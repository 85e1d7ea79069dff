/*
 * Finds resource files and localized texts in bundle directories. A text lookup walks the
 * localization folders and then the bundle root, and the first table that holds the key wins; a
 * table is decoded to UTF-8, parsed into a map and kept by its bundle on first use. Bundles are
 * shared through a registry keyed by normalized path, so two spellings of a directory give one
 * bundle and one set of cached tables. The registry has its own mutex, separate from the one
 * guarding a bundle's tables.
 */
#include "platform/locale/NSBundle.h"

#include <unicode/ustring.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>

#include "platform/base/Log.h"
#include "platform/locale/NSLocale.h"

namespace fs = std::filesystem;

namespace {

std::mutex gRegistryMutex;  // guards gBundles and gMainBundle
std::map<fs::path, std::shared_ptr<NSBundle>> gBundles;
std::shared_ptr<NSBundle> gMainBundle;

// Resolves symlinks and dots as far as the path exists. If that fails, the key is made from the
// text of the path alone, with symlinks left in.
fs::path registryKey(const fs::path& path) {
  std::error_code ec;
  fs::path canonical = fs::weakly_canonical(path, ec);
  return ec ? fs::absolute(path).lexically_normal() : canonical;
}

// The caller must hold gRegistryMutex; it is not recursive, so locking it again here would
// deadlock.
std::shared_ptr<NSBundle> bundleForKeyLocked(const fs::path& key) {
  auto& slot = gBundles[key];
  if (!slot) slot = std::make_shared<NSBundle>(key);
  return slot;
}

// Tries the environment override, then the installed place, then the source tree. An override that
// is not a directory is passed over silently.
fs::path mainBundlePath() {
  std::error_code ec;
  const char* env = std::getenv("SKANVO_RESOURCES");
  if (env && *env && fs::is_directory(env, ec)) return env;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return SKANVO_RESOURCES_DIR;
  // Installed, the resources sit at a fixed place relative to the program, wherever the prefix.
  const fs::path installed = (exe.parent_path() / SKANVO_INSTALLED_RESOURCES_DIR).lexically_normal();
  if (fs::is_directory(installed, ec)) return installed;
  // Only a program of the build tree may fall back to the source tree: an installed program
  // that lost its resources must say so, not quietly read whatever checkout is on the machine.
  const fs::path fromBuild = exe.lexically_relative(SKANVO_BUILD_DIR);
  // A program inside the build directory gives a path such as "bin/app"; one outside gives a path
  // starting with "..", or an empty one when no relative path exists.
  if (!fromBuild.empty() && *fromBuild.begin() != "..") return SKANVO_RESOURCES_DIR;
  SK_LOG_WARN("No resources at {} (nor in $SKANVO_RESOURCES): texts and images will be missing",
              installed.string());
  return installed;
}

// ---- .strings parsing ----

NSError corrupt(int line, const std::string& what) {
  return NSError(kSKCocoaErrorDomain, NSPropertyListReadCorruptError,
                 "Malformed strings data at line " + std::to_string(line) + ": " + what);
}

// The bytes as UTF-8: a UTF-8 BOM is dropped, UTF-16 with a BOM is converted; text that is not
// valid in its encoding is refused.
Result<std::string> decodeText(const std::string& bytes) {
  // char may be signed, in which case 0xFF would read as -1 and match no BOM byte.
  auto byte = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
  if (bytes.size() >= 2 &&
      ((byte(0) == 0xFF && byte(1) == 0xFE) || (byte(0) == 0xFE && byte(1) == 0xFF))) {
    bool little = byte(0) == 0xFF;
    if (bytes.size() % 2 != 0) return corrupt(1, "UTF-16 text of odd length");
    std::u16string units;
    units.reserve(bytes.size() / 2);
    // Starts at 2 to leave out the BOM. Little-endian bytes 41 00 and big-endian 00 41 both give
    // 0x0041.
    for (size_t i = 2; i + 1 < bytes.size(); i += 2)
      units.push_back(static_cast<char16_t>(little ? byte(i) | (byte(i + 1) << 8)
                                                   : (byte(i) << 8) | byte(i + 1)));
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = 0;
    // A measuring pass: with no room to write, ICU still sets the length and reports a buffer
    // overflow, which is therefore the expected outcome here.
    u_strToUTF8(nullptr, 0, &length, units.data(), static_cast<int32_t>(units.size()), &status);
    if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return corrupt(1, "invalid UTF-16");
    std::string out(static_cast<size_t>(length), '\0');
    // ICU functions return at once when handed a failed status, so the overflow of the first pass
    // must be cleared.
    status = U_ZERO_ERROR;
    u_strToUTF8(out.data(), length, nullptr, units.data(), static_cast<int32_t>(units.size()),
                &status);
    if (U_FAILURE(status)) return corrupt(1, "invalid UTF-16");
    return out;
  }
  std::string text = bytes.rfind("\xEF\xBB\xBF", 0) == 0 ? bytes.substr(3) : bytes;
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = 0;
  // Run just to validate: the converted text goes nowhere, and an overflow means the bytes were
  // well formed.
  u_strFromUTF8(nullptr, 0, &length, text.data(), static_cast<int32_t>(text.size()), &status);
  if (U_FAILURE(status) && status != U_BUFFER_OVERFLOW_ERROR) return corrupt(1, "invalid UTF-8");
  return text;
}

// Does not check `c`: the caller must have replaced surrogates already. For example U+20AC takes
// the three-byte branch and becomes E2 82 AC.
void appendUTF8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// A single forward pass over entries of the form key = value; with `i_` as the cursor and `line_`
// kept in step for error messages. It holds a reference to the text, which must outlive it, and
// parses once, since the cursor is not rewound.
class StringsParser {
 public:
  explicit StringsParser(const std::string& text) : s_(text) {}

  Result<std::map<std::string, std::string>> parse() {
    std::map<std::string, std::string> table;
    if (auto r = skipSpace(); !r) return r.error();
    while (i_ < s_.size()) {
      auto key = token("a key");
      if (!key) return key.error();
      if (auto r = skipSpace(); !r) return r.error();
      std::string value;
      if (peek() == ';') {
        value = *key;  // "key"; stands for "key" = "key";
      } else if (peek() == '=') {
        ++i_;
        if (auto r = skipSpace(); !r) return r.error();
        auto v = token("a value");
        if (!v) return v.error();
        value = std::move(*v);
        if (auto r = skipSpace(); !r) return r.error();
        if (peek() != ';') return corrupt(line_, "expected ';'");
      } else {
        return corrupt(line_, "expected '=' or ';'");
      }
      ++i_;  // ';'
      // A key that occurs twice keeps its last value.
      table[std::move(*key)] = std::move(value);
      if (auto r = skipSpace(); !r) return r.error();
    }
    return table;
  }

 private:
  // Gives NUL at the end of the text, so callers can compare with a delimiter without a bounds
  // check.
  char peek() const { return i_ < s_.size() ? s_[i_] : '\0'; }

  Result<void> skipSpace() {
    while (i_ < s_.size()) {
      char c = s_[i_];
      if (c == '\n') {
        ++line_;
        ++i_;
      } else if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
        ++i_;
      } else if (c == '/' && i_ + 1 < s_.size() && s_[i_ + 1] == '*') {
        int start = line_;
        size_t end = s_.find("*/", i_ + 2);
        if (end == std::string::npos) return corrupt(start, "unterminated comment");
        // Newlines inside the comment are counted here because the cursor jumps over them.
        for (size_t k = i_; k < end; ++k) line_ += s_[k] == '\n';
        i_ = end + 2;
      } else if (c == '/' && i_ + 1 < s_.size() && s_[i_ + 1] == '/') {
        while (i_ < s_.size() && s_[i_] != '\n') ++i_;
      } else {
        break;
      }
    }
    return {};
  }

  // Since '/' belongs to bare words, a comment right after one needs a space before it to be
  // recognized.
  static bool bareCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '$' || c == '+' || c == '/' || c == ':' || c == '.' || c == '-';
  }

  // Expects the cursor on the token itself, so callers skip space first. A quoted token may be
  // empty, a bare one may not.
  Result<std::string> token(const char* what) {
    if (peek() == '"') return quoted();
    std::string out;
    while (i_ < s_.size() && bareCharacter(s_[i_])) out += s_[i_++];
    if (out.empty()) return corrupt(line_, std::string("expected ") + what);
    return out;
  }

  // Moves the cursor only on success, so a failed read consumes nothing. "00e9" gives 14 * 16 + 9
  // = 233.
  std::optional<char32_t> hex4() {
    if (i_ + 4 > s_.size()) return std::nullopt;
    char32_t v = 0;
    for (int k = 0; k < 4; ++k) {
      char c = s_[i_ + k];
      int d = (c >= '0' && c <= '9')   ? c - '0'
              : (c >= 'a' && c <= 'f') ? c - 'a' + 10
              : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                       : -1;
      if (d < 0) return std::nullopt;
      v = v * 16 + static_cast<char32_t>(d);
    }
    i_ += 4;
    return v;
  }

  // Called with the cursor on the opening quote, and leaves it after the closing one. Raw newlines
  // are allowed inside; an unterminated string is reported at the line where it began.
  Result<std::string> quoted() {
    int start = line_;
    ++i_;  // opening quote
    std::string out;
    while (i_ < s_.size()) {
      char c = s_[i_++];
      if (c == '"') return out;
      if (c == '\n') ++line_;
      if (c != '\\') {
        out += c;
        continue;
      }
      if (i_ >= s_.size()) break;
      char e = s_[i_++];
      switch (e) {
        case 'n':
          out += '\n';
          break;
        case 't':
          out += '\t';
          break;
        case 'r':
          out += '\r';
          break;
        case 'U':
        case 'u': {
          auto unit = hex4();
          if (!unit) return corrupt(line_, "\\U needs four hexadecimal digits");
          char32_t code = *unit;
          if (code >= 0xD800 && code <= 0xDBFF && i_ + 1 < s_.size() && s_[i_] == '\\' &&
              (s_[i_ + 1] == 'U' || s_[i_ + 1] == 'u')) {
            size_t save = i_;
            i_ += 2;
            auto low = hex4();
            if (low && *low >= 0xDC00 && *low <= 0xDFFF)
              code = 0x10000 + ((code - 0xD800) << 10) + (*low - 0xDC00);
            else
              i_ = save;
          }
          if (code >= 0xD800 && code <= 0xDFFF) code = 0xFFFD;  // a lone surrogate
          appendUTF8(out, code);
          break;
        }
        // The newline is kept in the text like any other escaped character; the separate case
        // exists to count the line.
        case '\n':
          ++line_;
          out += e;
          break;
        default:
          out += e;
          break;  // \" \' \\ and any other character stand for themselves
      }
    }
    return corrupt(start, "unterminated string");
  }

  const std::string& s_;
  size_t i_ = 0;
  int line_ = 1;
};

}  // namespace

NSBundle::NSBundle(fs::path path) : path_(std::move(path)) {}

std::shared_ptr<NSBundle> NSBundle::mainBundle() {
  std::lock_guard lock(gRegistryMutex);
  // The location is worked out once, so a later change of the environment has no effect until the
  // caches are reset. The bundle is the same object bundleWithPath gives for that directory.
  if (!gMainBundle) gMainBundle = bundleForKeyLocked(registryKey(mainBundlePath()));
  return gMainBundle;
}

std::shared_ptr<NSBundle> NSBundle::bundleWithPath(const fs::path& path) {
  std::error_code ec;
  if (path.empty() || !fs::is_directory(path, ec)) return nullptr;
  std::lock_guard lock(gRegistryMutex);
  return bundleForKeyLocked(registryKey(path));
}

// Bundles that callers still hold stay alive with their loaded tables; later requests get new
// ones.
void NSBundle::resetCachesForTesting() {
  std::lock_guard lock(gRegistryMutex);
  gBundles.clear();
  gMainBundle.reset();
}

std::vector<fs::path> NSBundle::localizationFolders() const {
  std::vector<fs::path> folders;
  // The language is asked for at each call, so a change shows at the next lookup. When it is "en",
  // the duplicate folder is dropped below.
  for (const std::string& name :
       {NSLocale::currentLanguageCode(), std::string("en"), std::string("Base")}) {
    fs::path folder = path_ / (name + ".lproj");
    if (std::find(folders.begin(), folders.end(), folder) == folders.end())
      folders.push_back(folder);
  }
  return folders;
}

std::optional<fs::path> NSBundle::pathForResource(const std::string& name,
                                                  const std::string& ext) const {
  if (name.empty()) return std::nullopt;
  std::string file = ext.empty() ? name : name + "." + ext;
  // The bundle root comes first here, whereas localizedStringForKey searches it last.
  std::vector<fs::path> folders{path_};
  for (auto& folder : localizationFolders()) folders.push_back(folder);
  std::error_code ec;
  for (const auto& folder : folders) {
    fs::path candidate = folder / file;
    if (fs::exists(candidate, ec)) return candidate;
  }
  return std::nullopt;
}

// The lock is held through reading and parsing, so threads asking for the same new file load it
// once. The returned pointer is used after unlocking, which relies on cached tables being neither
// replaced nor erased while the bundle lives.
const NSBundle::Table* NSBundle::tableAtPath(const fs::path& file) const {
  std::lock_guard lock(mutex_);
  auto found = tables_.find(file);
  if (found != tables_.end()) return found->second.get();
  auto table = std::make_shared<Table>();
  std::ifstream in(file, std::ios::binary);
  if (in) {
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto parsed = parseStringsData(bytes);
    if (parsed)
      *table = std::move(*parsed);
    else
      SK_LOG_ERROR("strings table {} ignored: {}", file.string(), parsed.error().message);
  } else {
    SK_LOG_ERROR("strings table {} cannot be read", file.string());
  }
  // Kept even when empty, so a broken file is reported once, not at every lookup.
  return (tables_[file] = std::move(table)).get();
}

std::string NSBundle::localizedStringForKey(const std::string& key, const std::string& value,
                                            const std::string& table) const {
  std::string fileName = (table.empty() ? std::string("Localizable") : table) + ".strings";
  std::vector<fs::path> folders = localizationFolders();
  folders.push_back(path_);
  std::error_code ec;
  for (const auto& folder : folders) {
    fs::path file = folder / fileName;
    // An absent file is passed over before tableAtPath, which would log an error and cache an
    // empty table for it.
    if (!fs::is_regular_file(file, ec)) continue;
    const Table* strings = tableAtPath(file);
    auto it = strings->find(key);
    // The fallback works key by key: a text missing from the current language's table can still
    // come from "en". An empty translation counts as found.
    if (it != strings->end()) return it->second;
  }
  return value.empty() ? key : value;
}

Result<std::map<std::string, std::string>> NSBundle::parseStringsData(const std::string& bytes) {
  auto text = decodeText(bytes);
  if (!text) return text.error();
  // `text` lives until parse() returns, as the parser's reference requires.
  return StringsParser(*text).parse();
}

std::string NSLocalizedString(const std::string& key, const std::string& /*comment*/) {
  return NSBundle::mainBundle()->localizedStringForKey(key, "", "");
}

std::string NSLocalizedStringFromTable(const std::string& key, const std::string& table,
                                       const std::string& /*comment*/) {
  return NSBundle::mainBundle()->localizedStringForKey(key, "", table);
}

std::string NSLocalizedStringFromTableInBundle(const std::string& key, const std::string& table,
                                               const std::shared_ptr<NSBundle>& bundle,
                                               const std::string& /*comment*/) {
  // Without a bundle the key itself is the text, as for a key found in no table.
  return bundle ? bundle->localizedStringForKey(key, "", table) : key;
}
