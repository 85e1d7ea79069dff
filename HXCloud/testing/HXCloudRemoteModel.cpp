/*
 * Stores a file tree as one flat map from identifier to item, where the parent identifier in each
 * item is the only link between levels. Children, paths and subtrees are therefore found by
 * scanning or following those links. Public methods take the mutex and leave shared work to the
 * helpers ending in Locked, because a second lock of the same std::mutex on one thread is not
 * allowed. Lookups return copies, so a result is a snapshot that later changes do not reach.
 */
#include "HXCloud/testing/HXCloudRemoteModel.h"

#include <algorithm>
#include <cctype>

namespace {

// Folds byte by byte, so the letters of a multi-byte UTF-8 character are not matched across case.
// The lambda takes unsigned char because std::tolower is undefined for negative values.
std::string lowered(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

}  // namespace

HXCloudRemoteModel::HXCloudRemoteModel() {
  Item root;
  root.id = kRootId;
  root.isFolder = true;
  items_[root.id] = root;
}

// The caller holds the mutex. The first identifier is "id:1a5k", and the prefix keeps generated
// ones from ever equalling the root's.
std::string HXCloudRemoteModel::newId() { return "id:" + std::to_string(nextId_++) + "a5k"; }

std::string HXCloudRemoteModel::addFolder(const std::string& parentId, const std::string& name) {
  std::lock_guard lock(mutex_);
  Item folder;
  folder.id = newId();
  folder.name = name;
  folder.parentId = parentId;
  folder.isFolder = true;
  folder.order = nextOrder_++;
  items_[folder.id] = folder;
  return folder.id;
}

std::string HXCloudRemoteModel::addFile(const std::string& parentId, const std::string& name, std::string content,
                                        std::map<std::string, std::string> fingerprints) {
  std::lock_guard lock(mutex_);
  Item file;
  file.id = newId();
  file.name = name;
  file.parentId = parentId;
  file.content = std::move(content);
  file.fingerprints = std::move(fingerprints);
  file.version = 1;
  file.order = nextOrder_++;
  // Copied first, since file.id can't be relied on once the item has been moved into the map.
  std::string id = file.id;
  items_[id] = std::move(file);
  return id;
}

std::optional<HXCloudRemoteModel::Item> HXCloudRemoteModel::item(const std::string& id) const {
  std::lock_guard lock(mutex_);
  auto it = items_.find(id);
  if (it == items_.end()) return std::nullopt;
  return it->second;
}

std::vector<HXCloudRemoteModel::Item> HXCloudRemoteModel::children(const std::string& parentId) const {
  std::lock_guard lock(mutex_);
  std::vector<Item> found;
  for (const auto& [id, item] : items_)
    if (item.parentId == parentId && id != kRootId) found.push_back(item);
  // The map yields identifiers in text order, where "id:10a5k" comes before "id:2a5k", so creation
  // order has to be restored here.
  std::sort(found.begin(), found.end(), [](const Item& a, const Item& b) { return a.order < b.order; });
  return found;
}

std::optional<HXCloudRemoteModel::Item> HXCloudRemoteModel::childNamedLocked(const std::string& parentId,
                                                                             const std::string& name, bool ignoreCase) const {
  for (const auto& [id, item] : items_) {
    if (id == kRootId || item.parentId != parentId) continue;
    if (ignoreCase ? lowered(item.name) == lowered(name) : item.name == name) return item;
  }
  return std::nullopt;
}

std::optional<HXCloudRemoteModel::Item> HXCloudRemoteModel::childNamed(const std::string& parentId, const std::string& name,
                                                                       bool ignoreCase) const {
  std::lock_guard lock(mutex_);
  return childNamedLocked(parentId, name, ignoreCase);
}

std::optional<HXCloudRemoteModel::Item> HXCloudRemoteModel::itemAtPath(const std::string& path, bool ignoreCase) const {
  std::lock_guard lock(mutex_);
  Item current = items_.at(kRootId);
  std::size_t start = 0;
  // For "/Scans/a.pdf" the names cut out are "", "Scans" and "a.pdf". Empty names are skipped, so
  // leading, doubled and trailing slashes make no difference.
  while (start < path.size()) {
    std::size_t slash = path.find('/', start);
    if (slash == std::string::npos) slash = path.size();
    std::string name = path.substr(start, slash - start);
    start = slash + 1;
    if (name.empty()) continue;
    auto child = childNamedLocked(current.id, name, ignoreCase);
    if (!child) return std::nullopt;
    current = *child;
  }
  return current;
}

// Builds the path from the item upwards, putting each name in front. An unknown identifier gives
// "", the same as the root.
std::string HXCloudRemoteModel::pathOfLocked(const std::string& id) const {
  std::string path;
  for (auto it = items_.find(id); it != items_.end() && it->first != kRootId; it = items_.find(it->second.parentId))
    path = "/" + it->second.name + path;
  return path;
}

std::string HXCloudRemoteModel::pathOf(const std::string& id) const {
  std::lock_guard lock(mutex_);
  return pathOfLocked(id);
}

bool HXCloudRemoteModel::replaceContent(const std::string& id, std::string content,
                                        std::map<std::string, std::string> fingerprints) {
  std::lock_guard lock(mutex_);
  auto it = items_.find(id);
  if (it == items_.end() || it->second.isFolder) return false;
  it->second.content = std::move(content);
  // The fingerprints are replaced as a whole, so leaving the argument out clears the old ones.
  it->second.fingerprints = std::move(fingerprints);
  ++it->second.version;
  return true;
}

bool HXCloudRemoteModel::moveItem(const std::string& id, const std::string& newParentId, const std::string& newName) {
  std::lock_guard lock(mutex_);
  auto it = items_.find(id);
  if (it == items_.end() || !items_.count(newParentId) || id == kRootId) return false;
  it->second.parentId = newParentId;
  it->second.name = newName;
  return true;
}

bool HXCloudRemoteModel::remove(const std::string& id) {
  std::lock_guard lock(mutex_);
  if (!items_.count(id) || id == kRootId) return false;
  // The list grows while it is walked: a folder A holding B, which holds f, goes from {A} to {A,
  // B} to {A, B, f}. Erasing waits until the scan is over, as it would invalidate the map
  // iteration.
  std::vector<std::string> doomed{id};
  for (std::size_t i = 0; i < doomed.size(); ++i)
    for (const auto& [other, item] : items_)
      if (item.parentId == doomed[i]) doomed.push_back(other);
  for (const auto& gone : doomed) items_.erase(gone);
  return true;
}

std::vector<std::string> HXCloudRemoteModel::filePaths() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> paths;
  for (const auto& [id, item] : items_)
    if (!item.isFolder) paths.push_back(pathOfLocked(id));
  std::sort(paths.begin(), paths.end());
  return paths;
}

std::optional<std::string> HXCloudRemoteModel::contentAt(const std::string& path) const {
  auto found = itemAtPath(path, false);
  if (!found || found->isFolder) return std::nullopt;
  return found->content;
}

HXCloudRemoteModel::RequestScope::RequestScope(HXCloudRemoteModel& model) : model_(model) {
  std::lock_guard lock(model_.mutex_);
  // Incrementing before the comparison makes the peak include this request: with 2 in flight and a
  // peak of 2, both become 3.
  model_.maxInFlight_ = std::max(model_.maxInFlight_, ++model_.inFlight_);
}

HXCloudRemoteModel::RequestScope::~RequestScope() {
  std::lock_guard lock(model_.mutex_);
  --model_.inFlight_;
}

int HXCloudRemoteModel::requestsInFlight() const {
  std::lock_guard lock(mutex_);
  return inFlight_;
}

int HXCloudRemoteModel::maxRequestsInFlight() const {
  std::lock_guard lock(mutex_);
  return maxInFlight_;
}
