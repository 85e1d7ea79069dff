/*
 * Keeps remote accounts as internet password items in the keychain, each identified by its account
 * name and service type. An object holds two dictionaries: the item as last read, which the
 * getters use, and the pending changes, which the setters fill. Nothing set is visible through a
 * getter or stored until save() writes the changes and reads the item back. Finding, saving and
 * deleting share one matcher, which also requires the mark that tells these accounts from other
 * keychain items.
 */
#include "Skanvo/sharing/HXInternetPasswordKeychainItem.h"

#include "platform/locale/NSBundle.h"
#include "platform/security/SKKeychain.h"

namespace {

// These names and the mark are written into the stored items. Changing them would make accounts
// saved earlier impossible to find.
constexpr const char* kLayerAttribute = "layer";
constexpr const char* kLayerName = "HXRemoteAccount";
constexpr const char* kTypeAttribute = "type";
constexpr const char* kLabelAttribute = "label";

bool isRemoteAccount(const SKInternetPasswordItem& item) {
  auto layer = item.attributes.find(kLayerAttribute);
  return layer != item.attributes.end() && layer->second.asString() && *layer->second.asString() == kLayerName;
}

// Gives no value when the attribute is absent or not an integer, so callers can tell a missing
// type from type 0.
std::optional<int> typeOf(const SKInternetPasswordItem& item) {
  auto type = item.attributes.find(kTypeAttribute);
  if (type == item.attributes.end() || !type->second.asInteger()) return std::nullopt;
  return static_cast<int>(*type->second.asInteger());
}

// Captures its arguments by value, so the matcher can outlive the call. An item without a stored
// type matches no pair, because an empty optional never equals a number.
SKKeychain::SKInternetPasswordMatch matchingPair(const std::string& accountName, int type) {
  return [accountName, type](const SKInternetPasswordItem& item) {
    return isRemoteAccount(item) && item.key.account == accountName && typeOf(item) == type;
  };
}

// The item as the keychain answers a query for attributes and data.
PlistDictionary dictionaryOf(const SKInternetPasswordItem& item) {
  // The password goes in as bytes, not as a string, which is the form password() and apply()
  // expect to read.
  PlistDictionary out{{kSecClass, kSecClassInternetPassword},
                      {kSecAttrAccount, item.key.account},
                      {kSecAttrServer, item.key.server},
                      {kSecAttrPath, item.key.path},
                      {kSecAttrPort, item.key.port},
                      {kSecValueData, PlistData(item.password.begin(), item.password.end())}};
  // The keychain item holds a scheme such as "https", while the dictionary holds the protocol
  // constant. Any scheme other than http and https is left out.
  if (auto protocol = HXKeychainProtocolForScheme(item.key.protocol)) out[kSecAttrProtocol] = *protocol;
  if (auto type = typeOf(item)) out[kSecAttrType] = *type;
  auto label = item.attributes.find(kLabelAttribute);
  if (label != item.attributes.end() && label->second.asString()) out[kSecAttrLabel] = *label->second.asString();
  return out;
}

// A missing key and a value that is not a string both read as empty text.
std::string text(const PlistDictionary& dictionary, const char* key) {
  auto found = dictionary.find(key);
  return found != dictionary.end() && found->second.asString() ? *found->second.asString() : std::string();
}

// Writes the dictionary's attributes (the pending changes, or a whole item) into `item`.
void apply(const PlistDictionary& changes, SKInternetPasswordItem& item) {
  // Attributes not named in the dictionary keep their value in the item. Unknown names, such as
  // the class entry of a whole item, and values of the wrong type are passed over.
  for (const auto& [name, value] : changes) {
    if (name == kSecAttrAccount && value.asString()) item.key.account = *value.asString();
    else if (name == kSecAttrServer && value.asString()) item.key.server = *value.asString();
    else if (name == kSecAttrPath && value.asString()) item.key.path = *value.asString();
    else if (name == kSecAttrPort && value.asInteger()) item.key.port = static_cast<int>(*value.asInteger());
    else if (name == kSecAttrProtocol && value.asString())
      item.key.protocol = HXSchemeForKeychainProtocol(*value.asString()).value_or(*value.asString());
    else if (name == kSecAttrType && value.asInteger()) item.attributes[kTypeAttribute] = *value.asInteger();
    else if (name == kSecAttrLabel && value.asString()) item.attributes[kLabelAttribute] = *value.asString();
    else if (name == kSecValueData && value.asData())
      item.password.assign(value.asData()->begin(), value.asData()->end());
  }
  // Set on every write, so that the item passes isRemoteAccount() and can be found again.
  item.attributes[kLayerAttribute] = kLayerName;
}

// Only a duplicate gets its own error code, so a caller can tell it apart. Other failures share
// one code and keep the keychain's number in the text: -50 gives "Unable to save. (-50)".
NSError saveError(const NSError& keychain) {
  if (keychain.code == errSecDuplicateItem)
    return NSError(kHXRemoteAccountErrorDomain, HXRemoteAccountAlreadyExistsError,
                   "Unable to save.  This account already exists.");
  return NSError(kHXRemoteAccountErrorDomain, HXRemoteAccountKeychainError,
                 "Unable to save. (" + std::to_string(keychain.code) + ")");
}

}  // namespace

std::string HXLocalizedNameForServiceType(int type) {
  const char* name = nullptr;
  switch (type) {
    case HXServiceTypeLocalFiles: name = "Local Files"; break;
    case HXServiceTypeDropbox: name = "Dropbox"; break;
    case HXServiceTypeWebDAV:
    case HXServiceTypeWebDAVNoCertificateCheck: name = "WebDAV"; break;
    case HXServiceTypeGoogleDrive: name = "Google Drive"; break;
    case HXServiceTypeBox: name = "Box"; break;
    case HXServiceTypeEvernote: name = "Evernote"; break;
    case HXServiceTypeOneNote: name = "OneNote"; break;
    // Returns directly, so this fallback is not looked up for translation as the other names are.
    default: return "Session";
  }
  return NSLocalizedString(name, "");
}

std::optional<std::string> HXKeychainProtocolForScheme(const std::string& scheme) {
  if (scheme == "http") return std::string(kSecAttrProtocolHTTP);
  if (scheme == "https") return std::string(kSecAttrProtocolHTTPS);
  return std::nullopt;
}

std::optional<std::string> HXSchemeForKeychainProtocol(const std::string& protocol) {
  if (protocol == kSecAttrProtocolHTTP) return std::string("http");
  if (protocol == kSecAttrProtocolHTTPS) return std::string("https");
  return std::nullopt;
}

PlistDictionary HXKeychainQueryForAccount(const std::string& accountName, int type) {
  return {{kSecClass, kSecClassInternetPassword}, {kSecAttrAccount, accountName}, {kSecAttrType, type}};
}

// Asking for both data and attributes makes the answer a single dictionary with the password
// beside the account's fields, the same shape that dictionaryOf() builds.
PlistDictionary HXKeychainLookupQueryForAccount(const std::string& accountName, int type) {
  PlistDictionary query = HXKeychainQueryForAccount(accountName, type);
  query[kSecMatchLimit] = kSecMatchLimitOne;
  query[kSecReturnData] = true;
  query[kSecReturnAttributes] = true;
  return query;
}

// Reads all internet password items and takes the first that matches. A keychain that cannot be
// read and an account that does not exist both give no value.
std::optional<PlistDictionary> HXKeychainItemForAccount(const std::string& accountName, int type) {
  auto items = SKKeychain::sharedKeychain().allInternetPasswordItems();
  if (!items) return std::nullopt;
  auto match = matchingPair(accountName, type);
  for (const auto& item : *items)
    if (match(item)) return dictionaryOf(item);
  return std::nullopt;
}

// Starts a new account: name and type are only pending, so accountName() and type() give nothing
// until save() has added the item.
HXInternetPasswordKeychainItem::HXInternetPasswordKeychainItem(const std::string& accountName, int type)
    : updates_(PlistDictionary{{kSecAttrAccount, accountName}, {kSecAttrType, type}}) {}

// Wraps an item already read from the keychain. With no changes pending, a later save() only reads
// it again.
HXInternetPasswordKeychainItem::HXInternetPasswordKeychainItem(PlistDictionary item) : item_(std::move(item)) {}

HXInternetPasswordKeychainItemPtr HXInternetPasswordKeychainItem::findItemForAccountOfType(
    const std::optional<std::string>& accountName, const std::optional<int>& type) {
  if (!accountName || !type) return nullptr;
  auto item = HXKeychainItemForAccount(*accountName, *type);
  return item ? std::make_shared<HXInternetPasswordKeychainItem>(std::move(*item)) : nullptr;
}

// Takes the kind of dictionary that lookup() produces, in which the service type is stored as
// text.
HXInternetPasswordKeychainItemPtr HXInternetPasswordKeychainItem::findItemForLookup(const PlistDictionary& lookup) {
  std::optional<std::string> account;
  std::optional<int> type;
  if (auto found = lookup.find(kHXAccountNameKey); found != lookup.end() && found->second.asString())
    account = *found->second.asString();
  if (auto found = lookup.find(kHXServiceTypeKey); found != lookup.end() && found->second.asString()) {
    try {
      std::size_t used = 0;
      int value = std::stoi(*found->second.asString(), &used);
      // stoi stops at the first character it cannot use: "4x" gives 4 with one of two characters
      // used, so it is rejected. Text without a number or out of range throws and also leaves the
      // type unset, and the search then returns null.
      if (used == found->second.asString()->size()) type = value;
    } catch (const std::exception&) {
    }
  }
  return findItemForAccountOfType(account, type);
}

std::vector<HXInternetPasswordKeychainItemPtr> HXInternetPasswordKeychainItem::allItems() {
  std::vector<HXInternetPasswordKeychainItemPtr> out;
  auto items = SKKeychain::sharedKeychain().allInternetPasswordItems();
  // A failed read looks the same to the caller as a keychain without accounts.
  if (!items) return out;
  for (const auto& item : *items)
    if (isRemoteAccount(item)) out.push_back(std::make_shared<HXInternetPasswordKeychainItem>(dictionaryOf(item)));
  return out;
}

// Gives no value, not an empty list, when there is no account of the type, so callers can use a
// returned list without checking for emptiness.
std::optional<std::vector<HXInternetPasswordKeychainItemPtr>> HXInternetPasswordKeychainItem::allItemsOfServiceType(
    int type) {
  std::vector<HXInternetPasswordKeychainItemPtr> out;
  for (auto& item : allItems())
    if (item->type() == type) out.push_back(item);
  if (out.empty()) return std::nullopt;
  return out;
}

void HXInternetPasswordKeychainItem::deleteAllItems() {
  // The list is complete before the first deletion, so removing items does not disturb the loop. A
  // failed deletion is ignored and the rest are still tried.
  for (auto& item : allItems()) (void)item->deleteItem();
}

// Adds a new item or updates the stored one, depending on whether item_ is set. On failure it
// returns before refreshItem(), so the pending changes survive and the caller can correct them and
// save again.
Result<void> HXInternetPasswordKeychainItem::save() {
  // With nothing to write this only reloads the item, and it reports success even if the item is
  // no longer there.
  if (!updates_) {
    refreshItem();
    return {};
  }
  SKKeychain& keychain = SKKeychain::sharedKeychain();
  const PlistDictionary changes = *updates_;
  // The name and type the item will have: another item already holding that pair would shadow it.
  std::string newName = text(changes, kSecAttrAccount);
  std::optional<int> newType;
  if (auto t = changes.find(kSecAttrType); t != changes.end() && t->second.asInteger())
    newType = static_cast<int>(*t->second.asInteger());
  if (item_) {
    // What is not being changed comes from the stored item. For ("ann", 2) with only the type set
    // to 3, the item is looked up as ("ann", 2) and the clash is sought as ("ann", 3). If only the
    // password changes, both matchers describe the same pair.
    if (!changes.count(kSecAttrAccount)) newName = accountName().value_or("");
    if (!newType) newType = type();
    auto stored = matchingPair(accountName().value_or(""), type().value_or(0));
    auto clash = matchingPair(newName, newType.value_or(0));
    auto updated = keychain.updateInternetPassword(
        stored, [&](SKInternetPasswordItem& item) { apply(changes, item); }, clash);
    if (!updated) return saveError(updated.error());
  } else {
    SKInternetPasswordItem item;
    apply(changes, item);
    // The clash matcher goes along with the new item, so an account with the same name and type is
    // refused even if its server or path differs.
    auto added = keychain.addInternetPasswordUnless(item, matchingPair(newName, newType.value_or(0)));
    if (!added) return saveError(added.error());
  }
  refreshItem();
  return {};
}

// Finds the item by its stored name and type; a pending rename plays no part. An object that was
// never saved has no stored name and fails as not found.
Result<void> HXInternetPasswordKeychainItem::deleteItem() {
  auto name = accountName();
  if (!name)
    return NSError(kHXRemoteAccountErrorDomain, HXRemoteAccountKeychainError,
                   "Unable to delete. (" + std::to_string(errSecItemNotFound) + ")");
  auto removed = SKKeychain::sharedKeychain().deleteInternetPasswordMatching(matchingPair(*name, type().value_or(0)));
  // Covers two failures: the keychain reported an error, or it worked but found nothing to delete.
  // The message carries the matching code.
  if (!removed || !*removed)
    return NSError(kHXRemoteAccountErrorDomain, HXRemoteAccountKeychainError,
                   "Unable to delete. (" + std::to_string(removed ? errSecItemNotFound : removed.error().code) + ")");
  // Both dictionaries go, so the getters give nothing afterwards and a later save() does not bring
  // the account back.
  item_.reset();
  updates_.reset();
  return {};
}

// Pending values take precedence over the stored ones when choosing what to read: after ("ann", 2)
// is renamed to "bob", the item is stored as ("bob", 2) and the old name would find nothing.
void HXInternetPasswordKeychainItem::refreshItem() {
  std::string name = accountName().value_or("");
  int kind = type().value_or(0);
  if (updates_) {
    if (auto n = updates_->find(kSecAttrAccount); n != updates_->end() && n->second.asString()) name = *n->second.asString();
    if (auto t = updates_->find(kSecAttrType); t != updates_->end() && t->second.asInteger())
      kind = static_cast<int>(*t->second.asInteger());
  }
  item_ = HXKeychainItemForAccount(name, kind);
  // Has to come after the lookup, which still needs the pending name and type. Changes that were
  // not written first are lost here.
  updates_.reset();
}

// No item, no such attribute and a value of another type all give no value.
std::optional<std::string> HXInternetPasswordKeychainItem::stringAttribute(const char* attribute) const {
  if (!item_) return std::nullopt;
  auto found = item_->find(attribute);
  if (found == item_->end() || !found->second.asString()) return std::nullopt;
  return *found->second.asString();
}

std::optional<int> HXInternetPasswordKeychainItem::intAttribute(const char* attribute) const {
  if (!item_) return std::nullopt;
  auto found = item_->find(attribute);
  if (found == item_->end() || !found->second.asInteger()) return std::nullopt;
  return static_cast<int>(*found->second.asInteger());
}

std::optional<std::string> HXInternetPasswordKeychainItem::accountName() const { return stringAttribute(kSecAttrAccount); }
std::optional<int> HXInternetPasswordKeychainItem::type() const { return intAttribute(kSecAttrType); }
std::optional<std::string> HXInternetPasswordKeychainItem::password() const {
  if (!item_) return std::nullopt;
  auto found = item_->find(kSecValueData);
  if (found == item_->end() || !found->second.asData()) return std::nullopt;
  // Copies by range, so a zero byte inside the password does not cut it short.
  return std::string(found->second.asData()->begin(), found->second.asData()->end());
}
std::optional<std::string> HXInternetPasswordKeychainItem::server() const { return stringAttribute(kSecAttrServer); }
std::optional<std::string> HXInternetPasswordKeychainItem::protocol() const { return stringAttribute(kSecAttrProtocol); }
std::optional<std::string> HXInternetPasswordKeychainItem::label() const { return stringAttribute(kSecAttrLabel); }
std::optional<std::string> HXInternetPasswordKeychainItem::path() const { return stringAttribute(kSecAttrPath); }
std::optional<int> HXInternetPasswordKeychainItem::port() const { return intAttribute(kSecAttrPort); }

// Passing no value withdraws a pending change; it does not clear the stored attribute.
void HXInternetPasswordKeychainItem::setUpdate(const char* attribute, std::optional<PlistValue> value) {
  if (value) {
    if (!updates_) updates_ = PlistDictionary();
    (*updates_)[attribute] = std::move(*value);
    return;
  }
  if (!updates_) return;
  updates_->erase(attribute);
  // An empty dictionary is never left behind, because save() takes any dictionary at all as
  // something to write. Setting a label and then withdrawing it leaves nothing pending.
  if (updates_->empty()) updates_.reset();
}

// As with the other setters, the getter keeps returning the old value until save() succeeds.
void HXInternetPasswordKeychainItem::setAccountName(const std::optional<std::string>& value) {
  setUpdate(kSecAttrAccount, value ? std::optional<PlistValue>(*value) : std::nullopt);
}
void HXInternetPasswordKeychainItem::setType(const std::optional<int>& value) {
  setUpdate(kSecAttrType, value ? std::optional<PlistValue>(*value) : std::nullopt);
}
void HXInternetPasswordKeychainItem::setPassword(const std::optional<std::string>& value) {
  // Stored as data because apply() skips a password given as a string.
  setUpdate(kSecValueData, value ? std::optional<PlistValue>(PlistData(value->begin(), value->end())) : std::nullopt);
}
void HXInternetPasswordKeychainItem::setServer(const std::optional<std::string>& value) {
  setUpdate(kSecAttrServer, value ? std::optional<PlistValue>(*value) : std::nullopt);
}
// Expects the keychain's protocol constant, which apply() turns into a scheme. Other text is kept
// unchanged.
void HXInternetPasswordKeychainItem::setProtocol(const std::optional<std::string>& value) {
  setUpdate(kSecAttrProtocol, value ? std::optional<PlistValue>(*value) : std::nullopt);
}
// An empty label is a real value and is stored; preferedDisplayLabel() then shows the account
// name.
void HXInternetPasswordKeychainItem::setLabel(const std::optional<std::string>& value) {
  setUpdate(kSecAttrLabel, value ? std::optional<PlistValue>(*value) : std::nullopt);
}
void HXInternetPasswordKeychainItem::setPath(const std::optional<std::string>& value) {
  setUpdate(kSecAttrPath, value ? std::optional<PlistValue>(*value) : std::nullopt);
}
void HXInternetPasswordKeychainItem::setPort(const std::optional<int>& value) {
  setUpdate(kSecAttrPort, value ? std::optional<PlistValue>(*value) : std::nullopt);
}

// Needs both a server and an http or https protocol. The port and path are not part of the result.
std::optional<std::string> HXInternetPasswordKeychainItem::url() const {
  auto scheme = protocol() ? HXSchemeForKeychainProtocol(*protocol()) : std::nullopt;
  auto host = server();
  if (!scheme || !host) return std::nullopt;
  return *scheme + "://" + *host;
}

// The counterpart of findItemForLookup(), with the type written as text. Without a stored name the
// result holds only the type, which is not enough to find an account.
PlistDictionary HXInternetPasswordKeychainItem::lookup() const {
  PlistDictionary out{{kHXServiceTypeKey, std::to_string(type().value_or(0))}};
  if (auto name = accountName()) out[kHXAccountNameKey] = *name;
  return out;
}

std::optional<std::string> HXInternetPasswordKeychainItem::preferedDisplayLabel() const {
  auto shown = label();
  if (shown && !shown->empty()) return shown;
  return accountName();
}

std::optional<std::string> HXInternetPasswordKeychainItem::preferedIcon() const {
  // A missing type becomes -1 here, not the 0 used elsewhere, so it is not taken for type 0. Local
  // files have no case and so no icon.
  switch (type().value_or(-1)) {
    case HXServiceTypeDropbox: return std::string("dropbox");
    case HXServiceTypeWebDAV:
    case HXServiceTypeWebDAVNoCertificateCheck: return std::string("webdav");
    case HXServiceTypeGoogleDrive: return std::string("google-drive");
    case HXServiceTypeBox: return std::string("box");
    case HXServiceTypeEvernote: return std::string("evernote");
    case HXServiceTypeOneNote: return std::string("onenote");
    default: return std::nullopt;
  }
}

// The password is left out on purpose of this text. Missing parts are empty but keep their commas,
// so "ann" of type 2 without server or path reads "ann, , , 2".
std::string HXInternetPasswordKeychainItem::description() const {
  return accountName().value_or("") + ", " + server().value_or("") + ", " + path().value_or("") + ", " +
         std::to_string(type().value_or(0));
}
