// HXCloud/testing/HXCloudRemoteModel.h — the remote files of the loopback service fakes, in
// memory: folders and files with identifiers, names, parents, content, each service's content
// fingerprint and a version that grows with every new content. Every fake answers from one model,
// so a test reads what a service holds in one way whichever service it is, and the model counts
// the requests the fakes are answering at once.
//
// Thread-safe: the fakes' handlers run on their servers' threads.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class HXCloudRemoteModel {
 public:
  static constexpr const char* kRootId = "root";

  struct Item {
    std::string id;
    std::string name;
    std::string parentId;  // "" for the root
    bool isFolder = false;
    std::string content;
    std::map<std::string, std::string> fingerprints;  // by service ("dropbox": its content hash)
    int version = 0;
    std::size_t order = 0;  // creation order, which listings follow
  };

  HXCloudRemoteModel();

  // Adds a folder or a file under `parentId`; the new item's identifier. Names are not checked
  // for clashes here: the fakes do that as their services do.
  std::string addFolder(const std::string& parentId, const std::string& name);
  std::string addFile(const std::string& parentId, const std::string& name, std::string content,
                      std::map<std::string, std::string> fingerprints = {});

  std::optional<Item> item(const std::string& id) const;
  // The items directly inside `parentId`, in creation order.
  std::vector<Item> children(const std::string& parentId) const;
  // The child of that name (letter case ignored when asked, as Dropbox compares paths).
  std::optional<Item> childNamed(const std::string& parentId, const std::string& name, bool ignoreCase) const;
  // The item at a "/"-joined path from the root ("" and "/" are the root).
  std::optional<Item> itemAtPath(const std::string& path, bool ignoreCase) const;
  // The "/"-joined path of an item ("" for the root).
  std::string pathOf(const std::string& id) const;

  // New content (and fingerprints) for a file; its version grows. False when there is no such file.
  bool replaceContent(const std::string& id, std::string content, std::map<std::string, std::string> fingerprints = {});
  // Moves and/or renames an item. False when either is missing.
  bool moveItem(const std::string& id, const std::string& newParentId, const std::string& newName);
  // Removes an item and everything inside it. False when there is none.
  bool remove(const std::string& id);

  // Every file's path, sorted ("/Scans/Receipt.pdf").
  std::vector<std::string> filePaths() const;
  // The content of the file at `path` (letter case as stored); nullopt when none.
  std::optional<std::string> contentAt(const std::string& path) const;

  // Counts one request being answered for as long as the object lives.
  class RequestScope {
   public:
    explicit RequestScope(HXCloudRemoteModel& model);
    ~RequestScope();
    RequestScope(const RequestScope&) = delete;
    RequestScope& operator=(const RequestScope&) = delete;

   private:
    HXCloudRemoteModel& model_;
  };
  int requestsInFlight() const;
  int maxRequestsInFlight() const;

 private:
  std::string newId();
  std::optional<Item> childNamedLocked(const std::string& parentId, const std::string& name, bool ignoreCase) const;
  std::string pathOfLocked(const std::string& id) const;

  mutable std::mutex mutex_;  // guards every field below
  std::map<std::string, Item> items_;
  std::size_t nextOrder_ = 0;
  std::size_t nextId_ = 1;
  int inFlight_ = 0;
  int maxInFlight_ = 0;
};
