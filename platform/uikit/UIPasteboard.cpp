/*
 * Keeps each pasteboard as a JSON file holding an array of dictionaries from type to data. Items
 * are not cached: each query reads the file again, so objects with the same name see each other's
 * writes. items(), setItems() and replaceItemsIfHolding() wrap the raw readItems() and
 * writeItems() in file coordination, and the typed and string accessors are built on the first
 * two.
 */
#include "platform/uikit/UIPasteboard.h"

#include <sys/stat.h>

#include <system_error>

#include "platform/base/Log.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/NSFileCoordinator.h"
#include "platform/foundation/NSFileManager.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kGeneralName = "general";

// The pasteboards' folder, private to the user; nullopt when there is no app home.
std::optional<fs::path> pasteboardFolder() {
  if (!AppHome::isHomeKnown()) return std::nullopt;
  fs::path folder = AppHome::libraryDirectory() / "Pasteboards";
  std::error_code ec;
  // An existing folder is not an error here, and the error_code form reports failure without
  // throwing.
  fs::create_directories(folder, ec);
  if (ec) {
    SK_LOG_ERROR("the pasteboard folder cannot be made: {}", ec.message());
    return std::nullopt;
  }
  ::chmod(folder.c_str(), 0700);
  return folder;
}

std::optional<fs::path> pathForName(const std::string& name) {
  auto folder = pasteboardFolder();
  if (!folder) return std::nullopt;
  auto joined = AppHome::checkedJoin(*folder, name + ".json");
  // The empty name needs its own test, since with the suffix added it has become ".json".
  if (!joined || name.empty()) {
    SK_LOG_WARN("'{}' cannot name a pasteboard", name);
    return std::nullopt;
  }
  return *joined;
}

}  // namespace

UIPasteboardPtr UIPasteboard::generalPasteboard() {
  // No file is made here; until the first write the general pasteboard simply reads as empty.
  auto path = pathForName(kGeneralName);
  if (!path) return nullptr;
  return UIPasteboardPtr(new UIPasteboard(kGeneralName, *path));
}

UIPasteboardPtr UIPasteboard::pasteboardWithNameCreate(const std::string& name, bool create) {
  auto path = pathForName(name);
  if (!path) return nullptr;
  auto board = UIPasteboardPtr(new UIPasteboard(name, *path));
  std::error_code ec;
  // This first look is uncoordinated, so replaceItemsIfHolding() checks again under coordination.
  // If it returns false, the file already holds items, which counts as success here.
  if (!fs::exists(*path, ec)) {
    if (!create) return nullptr;
    // Another run may make the same pasteboard and put something on it first; that stays.
    if (auto written = board->replaceItemsIfHolding({}, {}); !written) {
      SK_LOG_ERROR("the pasteboard {} cannot be made: {}", name, written.error().message);
      return nullptr;
    }
  }
  return board;
}

void UIPasteboard::removePasteboardWithName(const std::string& name) {
  if (auto path = pathForName(name)) {
    std::error_code ec;
    fs::remove(*path, ec);
  }
}

// A failed coordination is logged and gives an empty list, the same answer as an empty pasteboard.
std::vector<UIPasteboard::Item> UIPasteboard::items() const {
  std::vector<Item> result;
  NSFileCoordinator coordinator;
  auto coordinated = coordinator.coordinateReadingItemAtURL(URL::fileURLWithPath(path_.string()),
                                                           [&](const URL&) { result = readItems(); });
  if (!coordinated) SK_LOG_WARN("the pasteboard {} cannot be read: {}", name_, coordinated.error().message);
  return result;
}

// Takes no coordination itself, so that replaceItemsIfHolding() can read and write within a single
// one.
std::vector<UIPasteboard::Item> UIPasteboard::readItems() const {
  std::vector<Item> result;
  auto bytes = NSFileManager::contentsAtPath(path_);
  // A missing or unreadable file counts as an empty pasteboard, without a warning.
  if (!bytes) return result;
  auto value = PlistValue::fromJSONString(std::string(bytes->begin(), bytes->end()));
  const PlistArray* array = value ? value->asArray() : nullptr;
  if (!array) {
    SK_LOG_WARN("the pasteboard {} holds no readable items", name_);
    return result;
  }
  for (const PlistValue& entry : *array) {
    const PlistDictionary* dict = entry.asDictionary();
    if (!dict) continue;
    Item item;
    // Values that are not data are left out, but the item stays, possibly empty, so later items
    // keep their order.
    for (const auto& [type, data] : *dict)
      if (const PlistData* d = data.asData()) item[type] = *d;
    result.push_back(std::move(item));
  }
  return result;
}

Result<void> UIPasteboard::setItems(const std::vector<Item>& items) {
  Result<void> written;
  NSFileCoordinator coordinator;
  auto coordinated = coordinator.coordinateWritingItemAtURL(URL::fileURLWithPath(path_.string()),
                                                           [&](const URL&) { written = writeItems(items); });
  // Tested first: if coordination failed, the lambda may not have run and `written` would still
  // have its initial value.
  if (!coordinated) return coordinated.error();
  return written;
}

// Compares and writes inside one writing coordination, so no other coordinated writer can come
// between the two steps. Returns true after writing, false with the file untouched when the
// contents differ, and an error when coordination or the write fails.
Result<bool> UIPasteboard::replaceItemsIfHolding(const std::vector<Item>& expected, const std::vector<Item>& items) {
  Result<void> written;
  bool holding = false;
  NSFileCoordinator coordinator;
  auto coordinated = coordinator.coordinateWritingItemAtURL(URL::fileURLWithPath(path_.string()), [&](const URL&) {
    // Order counts: [a, b] does not match [b, a]. A missing file matches an empty list.
    holding = readItems() == expected;
    if (holding) written = writeItems(items);
  });
  if (!coordinated) return coordinated.error();
  if (!written) return written.error();
  return holding;
}

Result<void> UIPasteboard::writeItems(const std::vector<Item>& items) {
  PlistArray array;
  for (const Item& item : items) {
    PlistDictionary dict;
    for (const auto& [type, data] : item) dict[type] = data;
    array.push_back(std::move(dict));
  }
  // The atomic write replaces the file as a whole, so a reader does not meet half an array; mode
  // 0600 limits it to its owner.
  return NSFileManager::writeDataAtomically(path_, PlistValue(std::move(array)).toJSONString(), 0600);
}

// One match is enough: any listed type in any item gives true, and an empty list of types gives
// false.
bool UIPasteboard::containsPasteboardTypes(const std::vector<std::string>& types) const {
  for (const Item& item : items())
    for (const std::string& type : types)
      if (item.count(type)) return true;
  return false;
}

// When several items carry the type, the earliest one supplies the data.
std::optional<PlistData> UIPasteboard::dataForPasteboardType(const std::string& type) const {
  for (const Item& item : items())
    if (auto it = item.find(type); it != item.end()) return it->second;
  return std::nullopt;
}

Result<void> UIPasteboard::setDataForPasteboardType(const PlistData& data, const std::string& type) {
  // Replaces the entire contents with one item of one type; nothing is added to what was there.
  return setItems({Item{{type, data}}});
}

// Items without plain text are skipped, so the result can be shorter than items() and its indexes
// need not match.
std::vector<std::string> UIPasteboard::strings() const {
  std::vector<std::string> result;
  for (const Item& item : items())
    if (auto it = item.find(UIPasteboardTypePlainText); it != item.end())
      result.emplace_back(it->second.begin(), it->second.end());
  return result;
}

// Each string becomes an item of its own, and an empty list clears the pasteboard.
Result<void> UIPasteboard::setStrings(const std::vector<std::string>& strings) {
  std::vector<Item> items;
  for (const std::string& s : strings) items.push_back(Item{{UIPasteboardTypePlainText, PlistData(s.begin(), s.end())}});
  return setItems(items);
}
