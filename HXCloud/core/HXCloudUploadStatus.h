// HXCloud/core/HXCloudUploadStatus.h — the upload-status dictionary: what the framework knows
// about one document's copy on one account, and the notification that carries the final ones.
//
// Keys (kHXUploadStatus…): "accountId" (the account's e-mail), "accountType", "status"
// ("pending", "successful", "error"), "error" ("" after a success, else an error code's string),
// "documentId" (the copy's name at the service), "version" (the service's fingerprint),
// "needsUpdate", "needsRenameUpdate" (Booleans). Keys the app adds are kept whenever the framework
// updates a stored dictionary. A dictionary belongs to the account whose e-mail and account type
// equal its "accountId" and "accountType" exactly; entries lacking either never match.
//
// "HXCloudUploadStatusNotification" is posted to the default centre with the HXCloudTask as
// object: after an upload or rename run {"uploadStatus": {"uploadStatusResponse": [dictionaries
// in arrival order], "fileIdentifier": the caller's identifier}} on the main queue, once, only
// when the list is not empty; after a move {"moveStatus": [{"fileIdentifier", "uploadStatusResponse":
// one dictionary}, …]} on the thread the session answered on.
#pragma once

#include <memory>
#include <string>

#include "HXCloud/core/HXCloudAccount.h"
#include "platform/base/PlistValue.h"

inline constexpr const char* HXCloudUploadStatusNotification = "HXCloudUploadStatusNotification";

inline constexpr const char* kHXUploadStatusAccountId = "accountId";
inline constexpr const char* kHXUploadStatusAccountType = "accountType";
inline constexpr const char* kHXUploadStatusStatus = "status";
inline constexpr const char* kHXUploadStatusError = "error";
inline constexpr const char* kHXUploadStatusDocumentId = "documentId";
inline constexpr const char* kHXUploadStatusVersion = "version";
inline constexpr const char* kHXUploadStatusNeedsUpdate = "needsUpdate";
inline constexpr const char* kHXUploadStatusNeedsRenameUpdate = "needsRenameUpdate";

inline constexpr const char* kHXUploadStatusPending = "pending";
inline constexpr const char* kHXUploadStatusSuccessful = "successful";
inline constexpr const char* kHXUploadStatusFailed = "error";

// Keys of the status record and of the notification payloads.
inline constexpr const char* kHXUploadStatusResponseKey = "uploadStatusResponse";
inline constexpr const char* kHXUploadStatusFileIdentifierKey = "fileIdentifier";
inline constexpr const char* kHXUploadStatusKey = "uploadStatus";
inline constexpr const char* kHXMoveStatusKey = "moveStatus";

// The base dictionary: "accountId", "accountType", "needsRenameUpdate" false.
PlistDictionary configureUploadStatusDict(const HXCloudAccount& cloudAccount);

// True when `status` belongs to the account (exact "accountId" and "accountType" strings).
bool uploadStatusBelongsToAccount(const PlistDictionary& status, const std::string& email,
                                  const std::string& accountType);

// The first dictionary of `list` that belongs to the account; nullptr when none.
const PlistDictionary* findUploadStatus(const PlistArray& list, const std::string& email, const std::string& accountType);

// Posts "HXCloudUploadStatusNotification" with `object` and {"uploadStatus": `uploadStatus`},
// synchronously on the calling thread.
void postUploadStatusNotification(const std::shared_ptr<void>& object, const PlistDictionary& uploadStatus);
