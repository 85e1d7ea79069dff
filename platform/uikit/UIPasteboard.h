// platform/uikit/UIPasteboard.h — pasteboards: the general one and named ones of the app. Each
// is a file under the app home's "Library/Pasteboards" (mode 0600, in a 0700 folder), read again
// on every query, so that several runs of the program see one pasteboard, as the apps of one phone
// do. An item maps pasteboard types to data.
//
// Every change replaces the whole content, as a pasteboard's does: it is written atomically while
// holding the file's coordinated write lock (NSFileCoordinator, which other runs honour), and a
// query reads under the shared lock, so a query sees one run's whole content, never a mix. A run
// that means to change what it read earlier (a paste that uses up what it pasted) uses
// replaceItemsIfHolding, which checks under the lock that no other run put something else there
// meanwhile.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/Error.h"
#include "platform/base/PlistValue.h"

class UIPasteboard;
using UIPasteboardPtr = std::shared_ptr<UIPasteboard>;

// The text type the general pasteboard's strings are stored under.
inline constexpr const char* UIPasteboardTypePlainText = "public.utf8-plain-text";

class UIPasteboard {
 public:
  using Item = std::map<std::string, PlistData>;

  // The pasteboard for copying and pasting between apps (named "general").
  static UIPasteboardPtr generalPasteboard();
  // The app's pasteboard `name`; with `create` NO, nullptr when it does not exist yet. nullptr
  // too when `name` cannot name a file (empty, separators, "..") or the app home is unknown.
  static UIPasteboardPtr pasteboardWithNameCreate(const std::string& name, bool create);
  // Removes the named pasteboard's file.
  static void removePasteboardWithName(const std::string& name);

  const std::string& name() const { return name_; }

  // The items as stored now; an unreadable or malformed file reads as no items (logged).
  std::vector<Item> items() const;
  // Replaces every item (an empty list empties the pasteboard). Fails when the file cannot be
  // locked or written; the content is then unchanged.
  Result<void> setItems(const std::vector<Item>& items);
  // Replaces every item by `items` only while the pasteboard still holds exactly `expected`
  // (read again under the write lock); false, changing nothing, when another run or call changed
  // it since. Fails as setItems does.
  Result<bool> replaceItemsIfHolding(const std::vector<Item>& expected, const std::vector<Item>& items);
  long numberOfItems() const { return static_cast<long>(items().size()); }
  // Whether any item holds one of `types`.
  bool containsPasteboardTypes(const std::vector<std::string>& types) const;
  // The data of the first item holding `type`.
  std::optional<PlistData> dataForPasteboardType(const std::string& type) const;
  // Replaces the pasteboard's contents by one item holding `data` as `type`.
  Result<void> setDataForPasteboardType(const PlistData& data, const std::string& type);
  // The plain texts of the items, in order; one item per string is written by setStrings.
  std::vector<std::string> strings() const;
  Result<void> setStrings(const std::vector<std::string>& strings);

  const std::filesystem::path& path() const { return path_; }

 private:
  // The items in the file now, read without taking the lock (the caller holds it).
  std::vector<Item> readItems() const;
  Result<void> writeItems(const std::vector<Item>& items);
  UIPasteboard(std::string name, std::filesystem::path path) : name_(std::move(name)), path_(std::move(path)) {}
  std::string name_;
  std::filesystem::path path_;
};
