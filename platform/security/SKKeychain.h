// platform/security/SKKeychain.h — the keychain stand-in: generic-password items and
// internet-password items kept in one encrypted file.
//
// Storage: the items live in <app home>/Library/Keychains/skanvo.keychain (AppHome:
// $SKANVO_HOME, else $XDG_DATA_HOME/skanvo, else ~/.local/share/skanvo), written whole at every
// change, atomically (temporary file + rename, mode 0600). Several runs may share the file: a
// change is made under the file's coordinated lock (NSFileCoordinator) on the items the file
// holds at that moment, and a read sees what another run wrote since (the file is read again
// whenever it was replaced), so no run loses another's items. The file is "SKKC", a format byte (2),
// the 32-byte key check, a 24-byte random nonce (new at every write) and the libsodium secretbox (XSalsa20-Poly1305) of the
// items as JSON, so it holds no plaintext and any change to it is detected.
//
// The key (32 bytes) comes from $SKANVO_KEYCHAIN_KEY (64 hex characters), else from the key file
// <configuration directory>/keychain.key (SKConfig::configurationDirectory()), which is created
// with a random key and mode 0600 on first use. The key never lives in the app home: a key file
// that would fall inside it is refused. A key file that group or others may read (mode wider
// than 0600) is REFUSED, not repaired: the key may already have leaked, so the user must look at
// it (chmod 600 to keep it) rather than have it silently blessed. While the key is unusable every
// call fails with errSecNotAvailable and the keychain file is left untouched.
//
// The file carries a key check (a keyed hash of a fixed text) beside the sealed items. A key
// that does not match it is refused: every call fails with errSecNotAvailable naming where the
// key came from, and the file is left as it is (the right key finds every item again). A file
// of the earlier format without a key check that cannot be decrypted is refused the same way.
// A file that matches the key but fails its integrity check (damage), or is no keychain file at
// all, is logged as an error, renamed aside to "skanvo.keychain.unreadable-<UTC time>[-n]" and
// never overwritten; the keychain then starts empty. A file that cannot be read at all
// (permissions, I/O) is not moved: calls fail.
//
// Thread-safe: one mutex guards the items and the file. Secrets are never logged.
#pragma once

#include <array>
#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/Error.h"
#include "platform/base/PlistValue.h"

// Error domain and codes of keychain failures (the platform's status numbers).
inline constexpr const char* kSKOSStatusErrorDomain = "NSOSStatusErrorDomain";
enum : long {
  errSecIO = -36,                // the keychain file could not be read or written
  errSecParam = -50,             // an argument is invalid
  errSecNotAvailable = -25291,   // no usable key (missing, malformed, mode too wide)
  errSecDuplicateItem = -25299,  // addInternetPassword: the item already exists
  errSecItemNotFound = -25300,
  errSecDecode = -26275,  // the keychain file could not be decrypted or parsed
};

// One generic-password item: found by service and account.
struct SKGenericPasswordItem {
  std::string service;
  std::string account;
  std::string secret;          // any bytes
  PlistDictionary attributes;  // small free-form attributes (label, type, ...)
};

// What identifies an internet-password item: all five fields together.
struct SKInternetPasswordKey {
  std::string server;
  std::string account;
  std::string protocol;  // "http", "https", ... ; empty when none
  int port = 0;          // 0 when none
  std::string path;

  bool operator==(const SKInternetPasswordKey&) const = default;
};

// One internet-password item.
struct SKInternetPasswordItem {
  SKInternetPasswordKey key;
  std::string password;        // any bytes (UTF-8 text for account passwords)
  PlistDictionary attributes;  // e.g. "type" (service type number), "label"
};

// One version of the keychain file as last read (absent: no file).
struct SKKeychainFileStamp {
  bool present = false;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  long seconds = 0;
  long nanoseconds = 0;
  bool operator==(const SKKeychainFileStamp&) const = default;
};

class SKKeychain {
 public:
  // The app's keychain, at the locations above (resolved when it is first used and at reload()).
  static SKKeychain& sharedKeychain();

  // A keychain at the app's locations (as sharedKeychain); reads nothing until first used.
  SKKeychain();
  // A keychain kept in `file` with the 32-byte `key`, for tools and tests.
  SKKeychain(std::filesystem::path file, std::array<unsigned char, 32> key);
  ~SKKeychain();
  SKKeychain(const SKKeychain&) = delete;
  SKKeychain& operator=(const SKKeychain&) = delete;

  // Stores `secret` (and `attributes`) for service and account, replacing an existing item.
  // Fails with errSecParam for an empty service, errSecNotAvailable without a key, errSecIO when
  // the file cannot be written (the keychain then keeps its previous content).
  Result<void> setGenericPassword(const std::string& service, const std::string& account,
                                  const std::string& secret,
                                  const PlistDictionary& attributes = {});

  // The secret of service and account; nullopt when there is no such item (not an error).
  // Fails only when the keychain cannot be opened (no key, unreadable file).
  Result<std::optional<std::string>> genericPassword(const std::string& service,
                                                     const std::string& account);

  // The whole item of service and account, attributes included; nullopt when absent.
  Result<std::optional<SKGenericPasswordItem>> genericPasswordItem(const std::string& service,
                                                                   const std::string& account);

  // Reads and changes the secret of service and account in one step, under the file's lock that
  // other runs share: `change` gets the secret the file holds now (nullopt: no item) and returns
  // the new one (nullopt: remove the item). A counter kept by several runs at once loses no
  // run's step this way. Fails as setGenericPassword does; `change` then may not have run.
  Result<void> updateGenericPassword(
      const std::string& service, const std::string& account,
      const std::function<std::optional<std::string>(const std::optional<std::string>&)>& change);

  // Removes the item of service and account. True when one was removed, false when there was
  // none. Fails as setGenericPassword does.
  Result<bool> deleteGenericPassword(const std::string& service, const std::string& account);

  // Stores `item`, replacing the item with the same key (server, account, protocol, port,
  // path); a new item goes after the existing ones. Failures as setGenericPassword.
  Result<void> setInternetPassword(const SKInternetPasswordItem& item);

  // Stores `item` only when no item has its key; errSecDuplicateItem otherwise (nothing changes).
  Result<void> addInternetPassword(const SKInternetPasswordItem& item);

  // The item with `key`; nullopt when absent. Fails only when the keychain cannot be opened.
  Result<std::optional<SKInternetPasswordItem>> internetPassword(const SKInternetPasswordKey& key);

  // Removes the item with `key`. True when one was removed, false when there was none.
  Result<bool> deleteInternetPassword(const SKInternetPasswordKey& key);

  // Items chosen by what they hold rather than by their whole key (an account layer that finds
  // its items by account name and a type attribute). Each call reads and changes the file once,
  // under its lock, so no other run's change comes between the check and the write.
  using SKInternetPasswordMatch = std::function<bool(const SKInternetPasswordItem&)>;
  // Stores `item` unless an item has its key or `clashes` with it: errSecDuplicateItem then.
  Result<void> addInternetPasswordUnless(const SKInternetPasswordItem& item, const SKInternetPasswordMatch& clashes);
  // Changes the first item `match` chooses by `change`: errSecItemNotFound when none does,
  // errSecDuplicateItem (nothing changes) when the changed item would have the key of another
  // item or `clashes` with another one.
  Result<void> updateInternetPassword(const SKInternetPasswordMatch& match,
                                      const std::function<void(SKInternetPasswordItem&)>& change,
                                      const SKInternetPasswordMatch& clashes);
  // Removes the first item `match` chooses. True when one was removed, false when none matched.
  Result<bool> deleteInternetPasswordMatching(const SKInternetPasswordMatch& match);

  // Every internet-password item, in the order they were first stored.
  Result<std::vector<SKInternetPasswordItem>> allInternetPasswordItems();

  // Drops the items held in memory; the next call resolves the key and file again (for the
  // app's keychain) and re-reads the file.
  void reload();

  // Where this keychain keeps its file.
  std::filesystem::path filePath() const;

  // The app's keychain file: <app home>/Library/Keychains/skanvo.keychain.
  static std::filesystem::path defaultFilePath();
  // The app's key file: SKConfig::configurationDirectory()/keychain.key.
  static std::filesystem::path defaultKeyFilePath();

  struct State;  // the items held in memory (opaque)

 private:
  // The items, read again when the file changed since they were read.
  Result<State*> openLocked();
  Result<void> writeLocked(State& next);
  // Applies `change` (true: write the items it changed; false: nothing to write) to the items
  // the file holds now, under the file's lock shared with other runs, and writes them.
  Result<void> changeItems(const std::function<Result<bool>(State&)>& change);

  mutable std::mutex mutex_;  // guards everything below
  bool fixedLocation_ = false;
  std::filesystem::path file_;
  std::array<unsigned char, 32> key_{};
  std::unique_ptr<State> state_;  // loaded items; null until first use or after reload()
  SKKeychainFileStamp loadedStamp_;  // the file state_ was read from
};
