/*
 * Builds, matches and announces the plain dictionaries that hold a document's upload state on one
 * account. A new dictionary carries the account's e-mail and type under the same two keys that the
 * match compares, so an entry built here can be found again by the search. No state is kept here;
 * lists and dictionaries belong to the callers.
 */
#include "HXCloud/core/HXCloudUploadStatus.h"

#include "platform/foundation/NSNotificationCenter.h"

PlistDictionary configureUploadStatusDict(const HXCloudAccount& cloudAccount) {
  return {{kHXUploadStatusAccountId, cloudAccount.email()},
          {kHXUploadStatusAccountType, cloudAccount.accountType()},
          {kHXUploadStatusNeedsRenameUpdate, false}};
}

bool uploadStatusBelongsToAccount(const PlistDictionary& status, const std::string& email,
                                  const std::string& accountType) {
  auto id = status.find(kHXUploadStatusAccountId);
  auto type = status.find(kHXUploadStatusAccountType);
  // Both keys must be present before either iterator is dereferenced.
  if (id == status.end() || type == status.end()) return false;
  const std::string* idText = id->second.asString();
  const std::string* typeText = type->second.asString();
  // A value that is not a string reads as null and counts as no match.
  return idText && typeText && *idText == email && *typeText == accountType;
}

// The result points into `list`, so it is valid only while that list lives unchanged.
const PlistDictionary* findUploadStatus(const PlistArray& list, const std::string& email, const std::string& accountType) {
  for (const auto& entry : list)
    if (const PlistDictionary* status = entry.asDictionary())
      if (uploadStatusBelongsToAccount(*status, email, accountType)) return status;
  return nullptr;
}

void postUploadStatusNotification(const std::shared_ptr<void>& object, const PlistDictionary& uploadStatus) {
  NSNotificationCenter::defaultCenter().postNotificationName(HXCloudUploadStatusNotification, object,
                                                             {{kHXUploadStatusKey, uploadStatus}});
}
