/*
 * Keeps generic and internet passwords in one file encrypted with libsodium's secretbox, plus a
 * decoded copy in memory. Readers lock mutex_ and call openLocked(), which returns the cached
 * items or reads the file again once its stamp differs. Changes pass through changeItems(), which
 * also takes a file coordination lock, lets the caller edit a copy of the items, writes that copy
 * and only then makes it current. The key is given to the constructor, or comes from the
 * environment, or from a key file created when first needed.
 */
#include "platform/security/SKKeychain.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "platform/base/JSONText.h"
#include "platform/base/Log.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/NSFileCoordinator.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/SKFileSyscalls.h"
#include "platform/security/SKConfig.h"

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

// Four characters without a terminator, so sizeof kMagic is also the offset of the format byte.
constexpr char kMagic[4] = {'S', 'K', 'K', 'C'};
// Format 1: magic, format byte, nonce, box. Format 2 (written now) adds after the format byte a
// key check, a keyed hash of a fixed text, so that a key that does not belong to the file is
// told apart from a damaged file: the first is refused, only the second is moved aside.
constexpr unsigned char kFormatWithoutKeyCheck = 1;
constexpr unsigned char kFormat = 2;
constexpr size_t kKeyCheckSize = 32;
// 4 + 1 + 24 = 29 bytes, with secretbox's 24-byte nonce.
constexpr size_t kHeaderSizeWithoutKeyCheck = sizeof(kMagic) + 1 + crypto_secretbox_NONCEBYTES;
// 4 + 1 + 32 + 24 = 61 bytes.
constexpr size_t kHeaderSize = sizeof(kMagic) + 1 + kKeyCheckSize + crypto_secretbox_NONCEBYTES;
// Changing this text changes the check for every key, so all existing format 2 files would be
// refused as belonging to another key.
constexpr char kKeyCheckText[] = "skanvo keychain key check";

// The hash is one-way and depends on the key alone, so it can be stored unencrypted in the header
// and compared before anything is decrypted.
std::array<unsigned char, kKeyCheckSize> keyCheck(const std::array<unsigned char, 32>& key) {
  std::array<unsigned char, kKeyCheckSize> check{};
  crypto_generichash(check.data(), check.size(), reinterpret_cast<const unsigned char*>(kKeyCheckText),
                     sizeof kKeyCheckText - 1, key.data(), key.size());
  return check;
}

NSError keychainError(long code, std::string message) {
  return NSError(kSKOSStatusErrorDomain, code, std::move(message));
}

std::string errnoText(int err) { return std::strerror(err); }

// What identifies one version of the keychain file: every write replaces the file by a rename,
// so another run's write shows as another inode (or another size and time).
SKKeychainFileStamp stampOf(const fs::path& file) {
  // A file that cannot be examined gives the empty stamp. openLocked() stores the same value for
  // an absent file, so an empty keychain stays cached until a file appears.
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return {};
  return {true, st.st_dev, st.st_ino, st.st_size, st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
}

// Closes a POSIX descriptor when it goes out of scope.
struct FileDescriptor {
  // Negative when the open failed, in which case nothing is closed. Copying is disabled because
  // two owners would close the same descriptor twice.
  int fd = -1;
  explicit FileDescriptor(int f) : fd(f) {}
  ~FileDescriptor() {
    if (fd >= 0) SKFileSyscalls::current().close(fd);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
};

// Zeroes a byte buffer that held a secret before it is freed.
struct Wiped {
  // sodium_memzero is used because a compiler may drop an ordinary memset on memory about to be
  // freed.
  std::string bytes;
  ~Wiped() {
    if (!bytes.empty()) sodium_memzero(bytes.data(), bytes.size());
  }
};

// Compares whole path components after resolving links, so for the parent /data/app the child
// /data/app/keys/k is inside and /data/apple/k is not. weakly_canonical accepts a path whose end
// does not exist yet; if it fails, the paths are compared as written, merely normalized.
bool isInside(const fs::path& child, const fs::path& parent) {
  std::error_code ec;
  fs::path c = fs::weakly_canonical(child, ec);
  if (ec) c = child.lexically_normal();
  fs::path p = fs::weakly_canonical(parent, ec);
  if (ec) p = parent.lexically_normal();
  auto [pe, ce] = std::mismatch(p.begin(), p.end(), c.begin(), c.end());
  (void)ce;
  // A trailing empty component (from "dir/") counts as the end of the parent.
  return pe == p.end() || (std::next(pe) == p.end() && pe->empty());
}

// Takes exactly 64 hex digits, with blanks allowed around them so that a trailing newline does no
// harm. On failure `key` may be partly overwritten and must not be used.
bool parseHexKey(const std::string& text, std::array<unsigned char, 32>& key) {
  std::string t = text;
  while (!t.empty() && std::isspace(static_cast<unsigned char>(t.back()))) t.pop_back();
  size_t start = 0;
  while (start < t.size() && std::isspace(static_cast<unsigned char>(t[start]))) ++start;
  if (t.size() - start != 64) return false;
  size_t len = 0;
  if (sodium_hex2bin(key.data(), key.size(), t.data() + start, 64, nullptr, &len, nullptr) != 0)
    return false;
  return len == key.size();
}

// Flushes the folder `dir`, so that the names made or replaced in it survive a power loss.
Result<void> syncFolder(const fs::path& dir) {
  const SKFileSyscalls& sys = SKFileSyscalls::current();
  FileDescriptor folder(sys.open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0));
  // EINVAL from fsync means that this kind of file cannot be flushed, which is no reason to fail.
  if (folder.fd < 0 || (sys.fsync(folder.fd) != 0 && errno != EINVAL))
    return keychainError(errSecIO, "Cannot flush the folder " + dir.string() + ": " + errnoText(errno));
  return {};
}

// Makes `dir` (and its parents) exist; a folder created here gets mode 0700, and its parent is
// flushed so that the folder outlives a power loss together with what is later flushed in it.
Result<void> makePrivateDirectory(const fs::path& dir) {
  std::error_code ec;
  // A folder that already exists is left as it is, its mode included.
  if (fs::is_directory(dir, ec)) return {};
  // The root is its own parent; without the second test the recursion would not end there.
  const bool hasParent = dir.has_parent_path() && dir.parent_path() != dir;
  if (hasParent) {
    auto parent = makePrivateDirectory(dir.parent_path());
    if (!parent) return parent;
  }
  if (SKFileSyscalls::current().mkdir(dir.c_str(), 0700) != 0) {
    // Another process may have made the folder since the test above.
    if (errno == EEXIST) return {};
    return keychainError(errSecIO,
                         "Cannot create the folder " + dir.string() + ": " + errnoText(errno));
  }
  return hasParent ? syncFolder(dir.parent_path()) : Result<void>();
}

// Makes the key file `path` hold `hex` (mode 0600): the bytes go to a private temporary file
// that is flushed and then renamed to the key file's name, never over an existing one, and the
// folder is flushed. A power loss leaves no key file or the whole key, never an empty or partial
// one, and no keychain is sealed with a key that could still vanish. Answers false (nothing
// changed) when another process made the key file first.
Result<bool> createKeyFile(const fs::path& path, const std::string& hex) {
  const SKFileSyscalls& sys = SKFileSyscalls::current();
  // Eight random bytes become 16 hex digits plus a terminator, hence the 17 characters of
  // `suffix`; they keep the temporary names of concurrent runs apart.
  unsigned char nonce[8];
  randombytes_buf(nonce, sizeof nonce);
  char suffix[2 * sizeof nonce + 1];
  sodium_bin2hex(suffix, sizeof suffix, nonce, sizeof nonce);
  // In the same folder as the key file, because a rename cannot cross file systems.
  const fs::path temp = path.parent_path() / ("." + path.filename().string() + ".tmp-" + suffix);
  // Takes the error number as an argument, since the unlink may overwrite errno before the message
  // is built.
  auto failed = [&](const char* step, int err) -> Result<bool> {
    sys.unlink(temp.c_str());
    return keychainError(errSecNotAvailable, std::string("Cannot ") + step + " the keychain key file " +
                                                 path.string() + ": " + errnoText(err));
  };
  {
    // The inner scope closes the descriptor before the rename. O_EXCL makes the open fail if the
    // name is taken, so no existing file is written to.
    FileDescriptor out(sys.open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (out.fd < 0) return failed("create", errno);
    // A short write counts as a failure. The flush has to come before the rename, or the final
    // name could survive a power loss without its content.
    if (sys.write(out.fd, hex.data(), hex.size()) != static_cast<ssize_t>(hex.size()) || sys.fsync(out.fd) != 0)
      return failed("write", errno);
  }
  int renamed = sys.renameNoReplace(temp.c_str(), path.c_str());
  if (renamed != 0 && (errno == EINVAL || errno == ENOSYS)) {
    // The file system cannot refuse to replace in the same step; check first.
    struct stat st {};
    // `renamed` is still nonzero here, so setting EEXIST leads to the same branch below as a
    // rename that was refused.
    if (::lstat(path.c_str(), &st) == 0) errno = EEXIST;
    else renamed = sys.rename(temp.c_str(), path.c_str());
  }
  if (renamed != 0) {
    if (errno == EEXIST) {
      sys.unlink(temp.c_str());
      return false;
    }
    return failed("create", errno);
  }
  // If this flush fails the key file already has its final name, so a later call will find it and
  // read it.
  if (auto synced = syncFolder(path.parent_path()); !synced) return synced.error();
  return true;
}

// Reads the key file, creating it with a new random key (mode 0600) when it does not exist.
Result<void> loadKeyFile(const fs::path& path, std::array<unsigned char, 32>& key) {
  // Checked before the file is read or created, so a key already lying there is refused as well.
  if (isInside(path, AppHome::homeDirectory()))
    return keychainError(errSecNotAvailable, "The keychain key file " + path.string() +
                                                 " lies inside the app home; move it out or set "
                                                 "SKANVO_KEYCHAIN_KEY");
  // The second round serves the case where no file was found and another process then created one
  // first; it reads that file.
  for (int attempt = 0; attempt < 2; ++attempt) {
    // O_NOFOLLOW makes a symbolic link fail with an error other than ENOENT, so it is reported
    // below and not taken for an absent file.
    FileDescriptor in(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (in.fd >= 0) {
      struct stat st {};
      // Type and mode are taken from the open descriptor, so they describe the very file that is
      // read, even if the name is replaced meanwhile.
      if (::fstat(in.fd, &st) != 0 || !S_ISREG(st.st_mode))
        return keychainError(errSecNotAvailable,
                             "The keychain key file " + path.string() + " is not a regular file");
      // Refuses permission bits for group or others: 0640 & 077 leaves 040, whereas 0600 & 077
      // leaves 0.
      if ((st.st_mode & 077) != 0) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%03o", static_cast<unsigned>(st.st_mode & 0777));
        return keychainError(errSecNotAvailable,
                             "The keychain key file " + path.string() + " has mode " + mode +
                                 "; others may have read it. Check it and run chmod 600 on it");
      }
      Wiped text;
      char buffer[256];
      ssize_t n;
      // Stops once 1024 bytes are held, so a huge file is not read to its end.
      while ((n = ::read(in.fd, buffer, sizeof buffer)) > 0 && text.bytes.size() < 1024)
        text.bytes.append(buffer, static_cast<size_t>(n));
      sodium_memzero(buffer, sizeof buffer);
      if (n < 0)
        return keychainError(errSecNotAvailable, "Cannot read the keychain key file " +
                                                     path.string() + ": " + errnoText(errno));
      if (!parseHexKey(text.bytes, key))
        return keychainError(errSecNotAvailable, "The keychain key file " + path.string() +
                                                     " does not hold 64 hexadecimal characters");
      return {};
    }
    // Only an absent file may lead to a new key. Creating one after any other error would set
    // aside a key that still exists and is needed for the keychain.
    if (errno != ENOENT)
      return keychainError(errSecNotAvailable, "Cannot open the keychain key file " +
                                                   path.string() + ": " + errnoText(errno));
    auto dir = makePrivateDirectory(path.parent_path());
    if (!dir) return dir.error();
    randombytes_buf(key.data(), key.size());
    Wiped hex;
    // 2 * 32 + 1 = 65 characters: 64 digits and the terminator that sodium_bin2hex writes, which
    // is then turned into the newline ending the file.
    hex.bytes.assign(2 * key.size() + 1, '\0');
    sodium_bin2hex(hex.bytes.data(), hex.bytes.size(), key.data(), key.size());
    hex.bytes.back() = '\n';
    auto created = createKeyFile(path, hex.bytes);
    if (!created) return created.error();
    // `key` now holds the random bytes that were not stored; the next round replaces them with the
    // other process's key.
    if (!*created) continue;  // another process made it first: read theirs
    SK_LOG_INFO("created the keychain key file {}", path.string());
    return {};
  }
  return keychainError(errSecNotAvailable, "Cannot open the keychain key file " + path.string());
}

// A variable that is set but malformed is an error, not a reason to fall back on the key file,
// which would silently use a different key. An empty one counts as unset. While the variable
// supplies the key, the key file is neither read nor created.
Result<void> resolveKey(std::array<unsigned char, 32>& key) {
  const char* env = std::getenv("SKANVO_KEYCHAIN_KEY");
  if (env && *env) {
    if (!parseHexKey(env, key))
      return keychainError(errSecNotAvailable,
                           "SKANVO_KEYCHAIN_KEY must be 64 hexadecimal characters");
    return {};
  }
  return loadKeyFile(SKKeychain::defaultKeyFilePath(), key);
}



json attributesToJSON(const PlistDictionary& attributes) { return PlistValue(attributes).toJSON(); }

// Anything but a dictionary yields empty attributes, so bad attributes alone do not cost the item
// its secret.
PlistDictionary attributesFromJSON(const json& j) {
  PlistValue v = PlistValue::fromJSON(j);
  if (const PlistDictionary* d = v.asDictionary()) return *d;
  return {};
}

// Secrets may be arbitrary bytes, which a JSON string cannot carry as they are.
std::string toBase64(const std::string& bytes) {
  return base64Encode(PlistData(bytes.begin(), bytes.end()));
}

std::optional<std::string> fromBase64(const std::string& text) {
  auto data = base64Decode(text);
  if (!data) return std::nullopt;
  std::string out(data->begin(), data->end());
  // The decoded bytes were copied to `out`, so this second copy is wiped before its memory is
  // freed.
  sodium_memzero(data->data(), data->size());
  return out;
}

}  // namespace

// The decoded content of one keychain. A generic item is identified by service and account
// together, an internet item by its whole key; the finders return the first match or end().
// changeItems() copies the whole structure, so it has to remain copyable.
struct SKKeychain::State {
  std::vector<SKGenericPasswordItem> generic;
  std::vector<SKInternetPasswordItem> internet;

  std::vector<SKGenericPasswordItem>::iterator findGeneric(const std::string& service,
                                                           const std::string& account) {
    return std::find_if(generic.begin(), generic.end(), [&](const SKGenericPasswordItem& i) {
      return i.service == service && i.account == account;
    });
  }
  std::vector<SKInternetPasswordItem>::iterator findInternet(const SKInternetPasswordKey& key) {
    return std::find_if(internet.begin(), internet.end(),
                        [&](const SKInternetPasswordItem& i) { return i.key == key; });
  }
};

namespace {

// The items as the JSON text that is encrypted. Throws json::type_error for text that is not
// UTF-8 (item fields and attribute strings must be text; secrets may be any bytes).
std::string serialize(const SKKeychain::State& state);

}  // namespace

SKKeychain& SKKeychain::sharedKeychain() {
  // Never destroyed: a worker may still read a secret while the exit handlers run, and a keychain
  // torn down under it would fail that read.
  static SKKeychain* keychain = new SKKeychain;
  return *keychain;
}

SKKeychain::SKKeychain() = default;

// With a fixed location the given file and key are used throughout, and neither the environment
// nor the default paths are consulted. The by-value parameter is wiped after key_ has taken its
// copy; the caller's own array is the caller's to wipe.
SKKeychain::SKKeychain(fs::path file, std::array<unsigned char, 32> key)
    : fixedLocation_(true), file_(std::move(file)), key_(key) {
  sodium_memzero(key.data(), key.size());
}

SKKeychain::~SKKeychain() { sodium_memzero(key_.data(), key_.size()); }

fs::path SKKeychain::defaultFilePath() {
  return AppHome::libraryDirectory() / "Keychains" / "skanvo.keychain";
}

fs::path SKKeychain::defaultKeyFilePath() {
  return SKConfig::configurationDirectory() / "keychain.key";
}

// file_ of a keychain without a fixed location is set only by openLocked(), so the default path is
// worked out here.
fs::path SKKeychain::filePath() const {
  std::lock_guard lock(mutex_);
  return fixedLocation_ ? file_ : defaultFilePath();
}

// A given key is kept because there is nowhere to fetch it from again; any other key is resolved
// anew by the next openLocked().
void SKKeychain::reload() {
  std::lock_guard lock(mutex_);
  state_.reset();
  if (!fixedLocation_) sodium_memzero(key_.data(), key_.size());
}

// The caller must hold mutex_ and use the returned pointer only while holding it, since a later
// open or reload() frees the items.
Result<SKKeychain::State*> SKKeychain::openLocked() {
  // Another run may have changed the file since it was read: its items are read again, so a
  // secret stored meanwhile is found and a change here never writes back a stale copy.
  if (state_ && stampOf(file_) == loadedStamp_) return state_.get();
  // Dropped before the steps that can fail, so that after an error the next call tries the file
  // again.
  state_.reset();
  // Has to come before the other libsodium calls; repeating it is harmless, as it returns 1 when
  // the library is already set up.
  if (sodium_init() < 0) return keychainError(errSecNotAvailable, "libsodium cannot start");
  if (!fixedLocation_) {
    file_ = defaultFilePath();
    auto key = resolveKey(key_);
    if (!key) {
      SK_LOG_ERROR("keychain unavailable: {}", key.error().message);
      return key.error();
    }
  }

  auto state = std::make_unique<State>();
  std::error_code typeError;
  // symlink_status does not follow links, so a symbolic link is refused here even when it points
  // to a regular file.
  auto type = fs::symlink_status(file_, typeError).type();
  if (type != fs::file_type::not_found && type != fs::file_type::regular)
    return keychainError(errSecIO,
                         "The keychain file " + file_.string() + " is not a regular file");
  std::ifstream in(file_, std::ios::binary);
  // The stream fails both for an absent file and for one that cannot be opened. Only the first may
  // count as an empty keychain; otherwise the next change would replace secrets that merely could
  // not be read.
  if (!in) {
    std::error_code ec;
    if (fs::exists(fs::symlink_status(file_, ec)))
      return keychainError(errSecIO, "Cannot read the keychain file " + file_.string());
    state_ = std::move(state);  // no file yet: an empty keychain
    loadedStamp_ = {};
    return state_.get();
  }
  // Taken before the bytes are read, so a file replaced during the reading shows a different stamp
  // at the next call and is read again.
  const SKKeychainFileStamp stamp = stampOf(file_);
  std::string sealed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return keychainError(errSecIO, "Cannot read the keychain file " + file_.string());

  std::string problem;
  // A file too short to have a format byte gets 0, which matches no known format.
  const unsigned char format = sealed.size() > sizeof kMagic ? static_cast<unsigned char>(sealed[sizeof kMagic]) : 0;
  const size_t headerSize = format == kFormatWithoutKeyCheck ? kHeaderSizeWithoutKeyCheck : kHeaderSize;
  const std::string keyOrigin = fixedLocation_ ? std::string("the key given")
                                : std::getenv("SKANVO_KEYCHAIN_KEY") && *std::getenv("SKANVO_KEYCHAIN_KEY")
                                    ? std::string("SKANVO_KEYCHAIN_KEY")
                                    : "the key file " + defaultKeyFilePath().string();
  // The order of these tests matters: each one makes sure of the bytes the next one reads. A
  // format 2 file needs at least 61 + 16 = 77 bytes, the header and the authentication tag of an
  // empty text.
  if (sealed.size() < sizeof kMagic + 1 || std::memcmp(sealed.data(), kMagic, sizeof kMagic) != 0) {
    problem = "it is not a keychain file";
  } else if (format != kFormat && format != kFormatWithoutKeyCheck) {
    problem = "its format is unknown";
  } else if (sealed.size() < headerSize + crypto_secretbox_MACBYTES) {
    problem = "it is cut short";
  } else if (format == kFormat &&
             sodium_memcmp(sealed.data() + sizeof kMagic + 1, keyCheck(key_).data(), kKeyCheckSize) != 0) {
    // Another key: the file is fine and stays where it is; moving it aside would hide the
    // user's secrets at every start with this key.
    return keychainError(errSecNotAvailable, "The keychain " + file_.string() + " belongs to another key than " +
                                                 keyOrigin + "; it is left as it is. Use its own key.");
  } else {
    // The nonce is the last part of the header in both formats: it starts at 29 - 24 = 5 in format
    // 1 and at 61 - 24 = 37 in format 2.
    const auto* nonce = reinterpret_cast<const unsigned char*>(sealed.data() + headerSize - crypto_secretbox_NONCEBYTES);
    const auto* box = reinterpret_cast<const unsigned char*>(sealed.data() + headerSize);
    size_t boxSize = sealed.size() - headerSize;
    Wiped plain;
    plain.bytes.assign(boxSize - crypto_secretbox_MACBYTES, '\0');
    // Authenticates the box before decrypting it. In format 2 the key check has already ruled out
    // another key, so a failure there means damage.
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.bytes.data()), box,
                                   boxSize, nonce, key_.data()) != 0) {
      if (format == kFormatWithoutKeyCheck) {
        // An earlier version's file cannot tell another key from damage: it is kept in place.
        return keychainError(errSecNotAvailable, "The keychain " + file_.string() + " cannot be decrypted with " +
                                                     keyOrigin + " (another key, or the file is damaged); it is left "
                                                     "as it is. Use its own key, or move the file away to start an "
                                                     "empty keychain.");
      }
      problem = "it fails its integrity check (the file is damaged)";
    } else {
      // at() throws for an absent field and get() for a wrong type. One bad item thus makes the
      // whole file count as damaged.
      try {
        auto parsed = parseJSONText(plain.bytes);
        if (!parsed) throw std::runtime_error(parsed.error().message);
        json doc = std::move(*parsed);
        for (const json& g : doc.at("generic")) {
          auto secret = fromBase64(g.at("secret").get<std::string>());
          if (!secret) throw std::runtime_error("secret");
          state->generic.push_back({g.at("service").get<std::string>(),
                                    g.at("account").get<std::string>(), std::move(*secret),
                                    attributesFromJSON(g.at("attributes"))});
        }
        for (const json& i : doc.at("internet")) {
          auto password = fromBase64(i.at("password").get<std::string>());
          if (!password) throw std::runtime_error("password");
          SKInternetPasswordItem item;
          item.key = {i.at("server").get<std::string>(), i.at("account").get<std::string>(),
                      i.at("protocol").get<std::string>(), i.at("port").get<int>(),
                      i.at("path").get<std::string>()};
          item.password = std::move(*password);
          item.attributes = attributesFromJSON(i.at("attributes"));
          state->internet.push_back(std::move(item));
        }
      } catch (const std::exception&) {
        problem = "its content is damaged";
        // Discards the items read before the bad one, so that the keychain starts empty and not
        // half filled.
        state = std::make_unique<State>();
      }
    }
  }

  if (!problem.empty()) {
    // The damaged file must be out of the way before an empty keychain is offered, as the next
    // write would replace it. If it cannot be moved, the call fails and the file stays.
    auto aside = NSFileManager::moveItemAsideAtPath(file_, "unreadable");
    if (!aside) {
      SK_LOG_ERROR("the keychain file {} is unreadable ({}) and cannot be moved aside: {}",
                   file_.string(), problem, aside.error().message);
      return keychainError(errSecDecode,
                           "The keychain file " + file_.string() + " is unreadable: " + problem);
    }
    SK_LOG_ERROR(
        "the keychain file {} is unreadable: {}; kept as {}; starting with an empty "
        "keychain",
        file_.string(), problem, aside->string());
    // Nothing is left under the name now, so this matches what stampOf() gives for an absent file.
    loadedStamp_ = {};
  } else {
    loadedStamp_ = stamp;
  }
  state_ = std::move(state);
  return state_.get();
}

// `change` edits the copy it is given and returns true to have it saved, false when there is
// nothing to save, or an error to give up; in the last two cases the file and the cached items
// stay as they were. It runs with mutex_ and the file lock held, so it should be quick.
Result<void> SKKeychain::changeItems(const std::function<Result<bool>(State&)>& change) {
  std::lock_guard lock(mutex_);
  // file_ may not be set yet, as this comes before openLocked().
  const fs::path file = fixedLocation_ ? file_ : defaultFilePath();
  // Runs that share the app home change the keychain one at a time, each on what the file holds
  // then, so neither loses the other's items.
  Result<void> outcome;
  auto coordinated = NSFileCoordinator().coordinateWritingItemAtURL(URL::fileURLWithPath(file), [&](const URL&) {
    // Opened inside the coordinated block; items read before the lock was granted could already be
    // out of date.
    auto state = openLocked();
    if (!state) {
      outcome = state.error();
      return;
    }
    // Working on a copy means that a failed change or write leaves the cached items equal to the
    // file.
    State next = **state;
    auto changed = change(next);
    if (!changed) {
      outcome = changed.error();
      return;
    }
    // `outcome` is still its default, success, so an unneeded write is not reported as an error.
    if (!*changed) return;
    if (auto written = writeLocked(next); !written) {
      outcome = written;
      return;
    }
    **state = std::move(next);
    // The write gave the file a new stamp; without taking it over, the next call would decrypt
    // again what is already in memory.
    loadedStamp_ = stampOf(file_);
  });
  // When the lock was not obtained, this error is the answer and not the untouched `outcome`.
  if (!coordinated) return keychainError(errSecIO, "Cannot lock the keychain file: " + coordinated.error().message);
  return outcome;
}

// Expects mutex_ to be held and file_ and key_ to be set by openLocked(). The items are turned
// into text first, so fields that are not UTF-8 fail before the file is touched.
Result<void> SKKeychain::writeLocked(State& next) {
  Wiped plain;
  try {
    plain.bytes = serialize(next);
  } catch (const json::exception&) {
    return keychainError(errSecParam, "Keychain item fields and attributes must be UTF-8 text");
  }
  // Header, tag and text: 100 bytes of JSON give 61 + 16 + 100 = 177 bytes. The cipher text is as
  // long as the plain text.
  std::string sealed(kHeaderSize + crypto_secretbox_MACBYTES + plain.bytes.size(), '\0');
  std::memcpy(sealed.data(), kMagic, sizeof kMagic);
  // Each write uses format 2, so a format 1 file is upgraded by its first saved change.
  sealed[sizeof kMagic] = static_cast<char>(kFormat);
  auto check = keyCheck(key_);
  std::memcpy(sealed.data() + sizeof kMagic + 1, check.data(), check.size());
  auto* nonce = reinterpret_cast<unsigned char*>(sealed.data() + sizeof kMagic + 1 + kKeyCheckSize);
  // A fresh nonce for every write: secretbox loses its secrecy when one key encrypts two texts
  // under the same nonce.
  randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
  crypto_secretbox_easy(reinterpret_cast<unsigned char*>(sealed.data() + kHeaderSize),
                        reinterpret_cast<const unsigned char*>(plain.bytes.data()),
                        plain.bytes.size(), nonce, key_.data());

  fs::path dir = file_.parent_path();
  auto made = makePrivateDirectory(dir);
  if (!made) return made.error();
  // A new keychain file is private from its first byte; a replaced one keeps its mode.
  if (auto written = NSFileManager::writeDataAtomically(file_, sealed, 0600); !written) {
    return keychainError(errSecIO, "Cannot write the keychain file: " + written.error().message);
  }
  return {};
}

namespace {

// The field names are those openLocked() reads with at(). A field newly required there would make
// files written before it look damaged, so additions need a default when reading.
std::string serialize(const SKKeychain::State& state) {
  json doc;
  doc["generic"] = json::array();
  for (const auto& g : state.generic)
    doc["generic"].push_back({{"service", g.service},
                              {"account", g.account},
                              {"secret", toBase64(g.secret)},
                              {"attributes", attributesToJSON(g.attributes)}});
  doc["internet"] = json::array();
  for (const auto& i : state.internet)
    doc["internet"].push_back({{"server", i.key.server},
                               {"account", i.key.account},
                               {"protocol", i.key.protocol},
                               {"port", i.key.port},
                               {"path", i.key.path},
                               {"password", toBase64(i.password)},
                               {"attributes", attributesToJSON(i.attributes)}});
  return doc.dump();
}

}  // namespace

// Adds the item or overwrites the one with the same service and account. Attributes are replaced
// as a whole, so passing none clears those stored. The account may be empty, the service may not.
Result<void> SKKeychain::setGenericPassword(const std::string& service, const std::string& account,
                                            const std::string& secret,
                                            const PlistDictionary& attributes) {
  if (service.empty()) return keychainError(errSecParam, "A keychain item needs a service");
  return changeItems([&](State& next) -> Result<bool> {
    auto it = next.findGeneric(service, account);
    if (it != next.generic.end()) {
      it->secret = secret;
      it->attributes = attributes;
    } else {
      next.generic.push_back({service, account, secret, attributes});
    }
    return true;
  });
}

// `change` gets the current secret, or nullopt when there is none, and returns the wanted one,
// with nullopt meaning delete. Reading and writing happen under one lock, so two runs updating the
// same item cannot lose a step. An existing item keeps its attributes and a new one starts without
// any.
Result<void> SKKeychain::updateGenericPassword(
    const std::string& service, const std::string& account,
    const std::function<std::optional<std::string>(const std::optional<std::string>&)>& change) {
  if (service.empty()) return keychainError(errSecParam, "A keychain item needs a service");
  return changeItems([&](State& next) -> Result<bool> {
    auto it = next.findGeneric(service, account);
    std::optional<std::string> now;
    if (it != next.generic.end()) now = it->secret;
    auto changed = change(now);
    // Saves a needless write, and also covers nullopt for an absent item, so the erase below
    // always has a real item to remove.
    if (changed == now) return false;
    if (!changed) {
      next.generic.erase(it);
    } else if (it != next.generic.end()) {
      it->secret = *changed;
    } else {
      next.generic.push_back({service, account, *changed, {}});
    }
    return true;
  });
}

// An error means that the keychain could not be opened, an empty optional that it holds no such
// item; callers should not treat the two alike.
Result<std::optional<std::string>> SKKeychain::genericPassword(const std::string& service,
                                                               const std::string& account) {
  auto item = genericPasswordItem(service, account);
  if (!item) return item.error();
  if (!item->has_value()) return std::optional<std::string>();
  return std::optional<std::string>((*item)->secret);
}

Result<std::optional<SKGenericPasswordItem>> SKKeychain::genericPasswordItem(
    const std::string& service, const std::string& account) {
  std::lock_guard lock(mutex_);
  auto state = openLocked();
  if (!state) return state.error();
  auto it = (*state)->findGeneric(service, account);
  if (it == (*state)->generic.end()) return std::optional<SKGenericPasswordItem>();
  // Copied while the lock is held, because the iterator is good only until the items are next
  // changed or read again.
  return std::optional<SKGenericPasswordItem>(*it);
}

// An absent item is no error: the answer is false and nothing is written.
Result<bool> SKKeychain::deleteGenericPassword(const std::string& service,
                                               const std::string& account) {
  bool removed = false;
  auto changed = changeItems([&](State& next) -> Result<bool> {
    auto it = next.findGeneric(service, account);
    if (it == next.generic.end()) return false;
    next.generic.erase(it);
    // Sets the flag and asks changeItems() to save. If that save fails the flag is already true,
    // which is why the error is tested first below.
    return removed = true;
  });
  if (!changed) return changed.error();
  return removed;
}

// Replaces the whole item with the same key, attributes included, or appends a new one.
Result<void> SKKeychain::setInternetPassword(const SKInternetPasswordItem& item) {
  return changeItems([&](State& next) -> Result<bool> {
    auto it = next.findInternet(item.key);
    if (it != next.internet.end())
      *it = item;
    else
      next.internet.push_back(item);
    return true;
  });
}

// Unlike setInternetPassword(), refuses a key that is already held. The test and the insertion
// share one lock, so two runs cannot both add it.
Result<void> SKKeychain::addInternetPassword(const SKInternetPasswordItem& item) {
  return changeItems([&](State& next) -> Result<bool> {
    if (next.findInternet(item.key) != next.internet.end())
      return keychainError(errSecDuplicateItem, "The keychain item already exists");
    next.internet.push_back(item);
    return true;
  });
}

Result<std::optional<SKInternetPasswordItem>> SKKeychain::internetPassword(
    const SKInternetPasswordKey& key) {
  std::lock_guard lock(mutex_);
  auto state = openLocked();
  if (!state) return state.error();
  auto it = (*state)->findInternet(key);
  if (it == (*state)->internet.end()) return std::optional<SKInternetPasswordItem>();
  return std::optional<SKInternetPasswordItem>(*it);
}

Result<bool> SKKeychain::deleteInternetPassword(const SKInternetPasswordKey& key) {
  bool removed = false;
  auto changed = changeItems([&](State& next) -> Result<bool> {
    auto it = next.findInternet(key);
    if (it == next.internet.end()) return false;
    next.internet.erase(it);
    return removed = true;
  });
  if (!changed) return changed.error();
  return removed;
}

// Refuses the item if its key is held or if `clashes` accepts any held item; without `clashes` the
// key alone decides.
Result<void> SKKeychain::addInternetPasswordUnless(const SKInternetPasswordItem& item,
                                                   const SKInternetPasswordMatch& clashes) {
  return changeItems([&](State& next) -> Result<bool> {
    for (const auto& held : next.internet)
      if (held.key == item.key || (clashes && clashes(held)))
        return keychainError(errSecDuplicateItem, "The keychain item already exists");
    next.internet.push_back(item);
    return true;
  });
}

// Changes the first item that `match` accepts. The edit is made on a copy and checked against the
// other items, so even the key may change, and a clash leaves everything as it was. `clashes` is
// shown the other held items, not the edited one.
Result<void> SKKeychain::updateInternetPassword(const SKInternetPasswordMatch& match,
                                                const std::function<void(SKInternetPasswordItem&)>& change,
                                                const SKInternetPasswordMatch& clashes) {
  return changeItems([&](State& next) -> Result<bool> {
    auto it = std::find_if(next.internet.begin(), next.internet.end(), match);
    if (it == next.internet.end()) return keychainError(errSecItemNotFound, "The keychain item does not exist");
    SKInternetPasswordItem changed = *it;
    change(changed);
    for (auto other = next.internet.begin(); other != next.internet.end(); ++other) {
      // The item being edited is skipped, or an unchanged key would clash with itself.
      if (other == it) continue;
      if (other->key == changed.key || (clashes && clashes(*other)))
        return keychainError(errSecDuplicateItem, "The keychain item already exists");
    }
    *it = std::move(changed);
    return true;
  });
}

// Removes only the first match; a caller wanting them all gone repeats the call until it answers
// false.
Result<bool> SKKeychain::deleteInternetPasswordMatching(const SKInternetPasswordMatch& match) {
  bool removed = false;
  auto changed = changeItems([&](State& next) -> Result<bool> {
    auto it = std::find_if(next.internet.begin(), next.internet.end(), match);
    if (it == next.internet.end()) return false;
    next.internet.erase(it);
    return removed = true;
  });
  if (!changed) return changed.error();
  return removed;
}

// Returns copies, passwords included, in the order they are stored; they do not follow later
// changes.
Result<std::vector<SKInternetPasswordItem>> SKKeychain::allInternetPasswordItems() {
  std::lock_guard lock(mutex_);
  auto state = openLocked();
  if (!state) return state.error();
  return (*state)->internet;
}
