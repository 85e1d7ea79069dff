// Skanvo/sharing/HXFileManagerSession.h — the session of the app's local files: the "Documents"
// folder of the app home (the shared folder the user sees, not the store of document packages).
//
// Listings and refused uploads answer before the call returns; a deletion is carried out 0.1
// seconds later on the main queue. It lists and deletes only inside its root: an item whose
// resource URL names anything outside Documents (or Documents itself) is refused, never removed.
// There is no download: the local files are only a destination, written by the transfer screen.
#pragma once

#include <filesystem>

#include "Skanvo/sharing/HXSession.h"

class HXFileManagerSession : public HXSession {
 public:
  HXFileManagerSession();
  // A session on `root` in place of the app's Documents folder (for tests and tools).
  explicit HXFileManagerSession(std::filesystem::path root);

  bool isRemote() const override { return false; }
  // The file URL text of the root folder (ending in "/").
  std::optional<std::string> rootURL() const override;

  // One entry per item of the folder (empty files left out), each with the session's lookup;
  // or the failure when the folder cannot be read or lies outside the root. Returns nullptr.
  HXSessionRequestPtr loadDirectoryWithAttributesDelegate(const HXAttributesPtr& folder,
                                                          const HXSessionDelegatePtr& delegate) override;
  // Refused at once, with no error object; the destination's status becomes Void.
  HXSessionRequestPtr uploadFileWihAttributesToDestinationWithAttrbutesDelegate(
      const HXAttributesPtr& source, const HXAttributesPtr& destination, const HXSessionDelegatePtr& delegate) override;
  // Status Deleting now; after 0.1 s the file or folder is removed and the deletion reported.
  HXSessionRequestPtr deleteFileWithAttributesDelegate(const HXAttributesPtr& item,
                                                       const HXSessionDelegatePtr& delegate) override;

 private:
  // The local path the resource URL `url` names, when it lies inside the root (`allowRoot`:
  // the root itself counts).
  Result<std::filesystem::path> pathInsideRoot(const std::string& url, bool allowRoot) const;

  std::filesystem::path root_;
};
