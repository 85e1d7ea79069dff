// HXCloud/core/HXCloudError.h — the one error the cloud framework reports about an account or a
// transfer, with exactly one of eight codes, and the translation of each service's client
// failures into those codes.
//
// The codes' strings leave the framework (upload statuses, saved accounts, the app's alerts), so
// they are fixed: "authentication", "connection", "file_conflict", "file_upload",
// "monthly_quota_reached", "missing_folder", "rename_failed", "storage_quota_reached".
//
// Every mapping is a pure function of its argument, never fails, and may be called from any
// thread; "file_upload" is the fallback of every table. An error is created once and then only
// read, so it is shared as a pointer to const.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "HXCloud/core/HXCloudService.h"
#include "HXCloud/core/HXCloudServiceErrors.h"

class HXCloudError;
using HXCloudErrorPtr = std::shared_ptr<const HXCloudError>;

class HXCloudError {
 public:
  // In declaration order (positions 0–7).
  enum class ErrorCode {
    authentication,
    connection,
    fileConflict,
    fileUpload,
    monthlyQuotaReached,
    missingFolder,
    renameFailed,
    storageQuotaReached,
  };

  // The code's string ("storage_quota_reached" …).
  static std::string stringForErrorCode(ErrorCode code);
  // The code of exactly one of the eight strings (case-sensitive); nullopt for anything else.
  static std::optional<ErrorCode> errorCodeFromString(const std::string& text);

  explicit HXCloudError(ErrorCode code) : errorCode_(code) {}
  // init(errorString:): none unless `text` is one of the eight strings.
  static std::optional<HXCloudError> fromErrorString(const std::string& text);
  // init(error:cloudService:): Google Drive, OneDrive, Box and Evernote through their mappings
  // (a client error of another service's kind counts as carrying nothing); Dropbox, OneNote and
  // WebDAV always "file_upload".
  HXCloudError(const HXCloudClientError& error, HXCloudService service);
  // init(oauth2Error:): the server's own failure or its unavailability -> "connection"; every
  // other OAuth error -> "authentication".
  explicit HXCloudError(HXDropboxOAuth2Error error);
  // init(callError:): the code errorCodeFromCallError gives.
  explicit HXCloudError(const HXDropboxCallError& error);

  static HXCloudErrorPtr make(ErrorCode code) { return std::make_shared<const HXCloudError>(code); }

  ErrorCode errorCode() const { return errorCode_; }
  // The code's string.
  std::string getErrorCode() const { return stringForErrorCode(errorCode_); }
  // The text shown for the error: the authentication text, the connection text, the storage
  // quota text for both quota codes, the generic text for the rest (HXCloudString).
  std::string localizedDescription() const;

  bool operator==(const HXCloudError&) const = default;

  // --- Service mappings -------------------------------------------------------------------
  // The first reason of the structured error's items that has one, else the OAuth response's
  // "error" text, else none (also without user info).
  static std::optional<std::string> getErrorReasonFromError(const HXGoogleDriveClientError& error);
  static ErrorCode errorCodeFromGoogleDriveError(const HXGoogleDriveClientError& error);
  static ErrorCode errorCodeFromOneDriveError(const HXOneDriveClientError& error);
  static ErrorCode errorCodeFromBoxError(const HXBoxClientError& error);
  static ErrorCode errorCodeFromEvernoteError(const HXEvernoteClientError& error);
  // The call error of a Dropbox folder creation.
  static ErrorCode errorCodeFromCallError(const HXDropboxCallError& error);
  // The route error of a Dropbox upload (any conflict -> "file_conflict").
  static ErrorCode handleRouteUploadError(const HXDropboxUploadError& error);
  // The route error of a Dropbox rename (a conflict with a file -> "rename_failed").
  static ErrorCode handleRouteRelocationError(const HXDropboxRelocationError& error);
  // The write-failure table; `relocation` applies the rename rule to conflicts.
  static ErrorCode errorCodeFromWriteError(const HXDropboxWriteError& error, bool relocation);

 private:
  ErrorCode errorCode_;
};
