/*
 * Translates the failures of each cloud service's client into one of eight codes, and those codes
 * into fixed strings and user-facing texts. The constructors choose a mapping by service or by
 * argument type and store its answer, which localizedDescription later turns into text. The
 * mappings generally look at the most specific detail first, such as a reason string, and use the
 * numeric code when that detail is absent. They keep no state, and input that no table lists ends
 * as fileUpload.
 */
#include "HXCloud/core/HXCloudError.h"

#include <array>
#include <set>

#include "HXCloud/core/HXCloudString.h"

using Code = HXCloudError::ErrorCode;

namespace {

// Indexed by ErrorCode, so the order must match the enum exactly: position 2 is fileConflict and
// "file_conflict". A new code needs its string at the same position and a larger array size.
constexpr std::array<const char*, 8> kCodeStrings = {
    "authentication", "connection",     "file_conflict", "file_upload", "monthly_quota_reached",
    "missing_folder", "rename_failed", "storage_quota_reached"};

bool inSet(long code, std::initializer_list<long> codes) {
  for (long c : codes)
    if (c == code) return true;
  return false;
}

}  // namespace

// The index is not range-checked, so the code must be one of the declared enumerators.
std::string HXCloudError::stringForErrorCode(ErrorCode code) { return kCodeStrings[static_cast<int>(code)]; }

// The inverse of stringForErrorCode: the position of the matching string is cast back to the enum,
// so "missing_folder" at position 5 gives missingFolder.
std::optional<Code> HXCloudError::errorCodeFromString(const std::string& text) {
  for (std::size_t i = 0; i < kCodeStrings.size(); ++i)
    if (text == kCodeStrings[i]) return static_cast<Code>(i);
  return std::nullopt;
}

std::optional<HXCloudError> HXCloudError::fromErrorString(const std::string& text) {
  if (auto code = errorCodeFromString(text)) return HXCloudError(*code);
  return std::nullopt;
}

// The initial fileUpload keeps the code defined even if the service value matches no case. Each
// branch tests which alternative the variant holds before reading it, since std::get would throw
// on a mismatch; a default-constructed error goes through the table instead.
HXCloudError::HXCloudError(const HXCloudClientError& error, HXCloudService service) : errorCode_(Code::fileUpload) {
  switch (service) {
    case HXCloudService::googleDrive:
      errorCode_ = errorCodeFromGoogleDriveError(std::holds_alternative<HXGoogleDriveClientError>(error)
                                                     ? std::get<HXGoogleDriveClientError>(error)
                                                     : HXGoogleDriveClientError{});
      break;
    case HXCloudService::oneDrive:
      errorCode_ = errorCodeFromOneDriveError(std::holds_alternative<HXOneDriveClientError>(error)
                                                  ? std::get<HXOneDriveClientError>(error)
                                                  : HXOneDriveClientError{});
      break;
    case HXCloudService::box:
      errorCode_ = errorCodeFromBoxError(std::holds_alternative<HXBoxClientError>(error)
                                             ? std::get<HXBoxClientError>(error)
                                             : HXBoxClientError{});
      break;
    case HXCloudService::evernote:
      errorCode_ = errorCodeFromEvernoteError(std::holds_alternative<HXEvernoteClientError>(error)
                                                  ? std::get<HXEvernoteClientError>(error)
                                                  : HXEvernoteClientError{});
      break;
    // The error's content is ignored here. Dropbox failures get a precise code through the
    // constructors that take Dropbox error types.
    case HXCloudService::dropbox:
    case HXCloudService::oneNote:
    case HXCloudService::webDAV:
      errorCode_ = Code::fileUpload;
      break;
  }
}

HXCloudError::HXCloudError(HXDropboxOAuth2Error error)
    : errorCode_(error == HXDropboxOAuth2Error::serverError || error == HXDropboxOAuth2Error::temporarilyUnavailable
                     ? Code::connection
                     : Code::authentication) {}

HXCloudError::HXCloudError(const HXDropboxCallError& error) : errorCode_(errorCodeFromCallError(error)) {}

std::string HXCloudError::localizedDescription() const {
  switch (errorCode_) {
    case Code::authentication: return HXCloudString::AUTHENTICATION_ERROR();
    case Code::connection: return HXCloudString::NEW_ACCOUNT_CONNECTION_ERROR();
    case Code::monthlyQuotaReached:
    case Code::storageQuotaReached: return HXCloudString::STORAGE_QUOTA_REACHED();
    // Covers fileConflict, fileUpload, missingFolder and renameFailed, which differ in their code
    // string but share one text.
    default: return HXCloudString::GENERIC_ERROR();
  }
}

std::optional<std::string> HXCloudError::getErrorReasonFromError(const HXGoogleDriveClientError& error) {
  if (!error.hasUserInfo) return std::nullopt;
  // A structured error settles the answer: if none of its items has a reason, the result is
  // nullopt and the OAuth response is not consulted.
  if (error.structuredError) {
    for (const auto& item : *error.structuredError)
      if (item.reason) return item.reason;
    return std::nullopt;
  }
  if (error.oauthErrorResponse) {
    auto found = error.oauthErrorResponse->find("error");
    if (found != error.oauthErrorResponse->end())
      if (auto text = found->second.asString()) return *text;
  }
  return std::nullopt;
}

// A reason string outranks the numeric code. With code 503 and an unlisted reason the result is
// fileUpload; with code 503 and no reason it is connection.
Code HXCloudError::errorCodeFromGoogleDriveError(const HXGoogleDriveClientError& error) {
  if (auto reason = getErrorReasonFromError(error)) {
    static const std::set<std::string> authentication = {"authError", "appNotAuthorizedToFile",
                                                         "insufficientFilePermissions", "domainPolicy", "invalid_grant"};
    // Request-rate limits share the storage quota code, so the user sees the storage quota text
    // for them too.
    static const std::set<std::string> quota = {"dailyLimitExceeded", "rateLimitExceeded", "sharingRateLimitExceeded"};
    if (authentication.count(*reason)) return Code::authentication;
    if (quota.count(*reason)) return Code::storageQuotaReached;
    if (*reason == "backendError") return Code::connection;
    // "userRateLimitExceeded" and the listed request faults fall back with everything else.
    return Code::fileUpload;
  }
  if (error.code >= 500 && error.code <= 599) return Code::connection;
  return Code::fileUpload;
}

Code HXCloudError::errorCodeFromOneDriveError(const HXOneDriveClientError& error) {
  // Once the service supplies its own error code, the numeric code is never read: an unlisted
  // string together with 401 gives fileUpload, not authentication.
  if (error.serviceErrorCode) {
    const std::string& code = *error.serviceErrorCode;
    if (code == "accessDenied" || code == "notAllowed" || code == "unauthenticated" || code == "resyncRequired")
      return Code::authentication;
    if (code == "itemNotFound") return Code::missingFolder;
    if (code == "nameAlreadyExists") return Code::renameFailed;
    if (code == "resourceModified") return Code::fileConflict;
    if (code == "quotaLimitReached") return Code::storageQuotaReached;
    return Code::fileUpload;
  }
  if (inSet(error.code, {401, 403})) return Code::authentication;
  if (error.code == 404) return Code::missingFolder;
  if (error.code == 409) return Code::renameFailed;
  if (inSet(error.code, {413, 507})) return Code::storageQuotaReached;
  // Just these three values count as connection; 502, for example, falls through to fileUpload,
  // unlike in the Google Drive mapping, which takes all of 500 to 599.
  if (inSet(error.code, {500, 501, 503})) return Code::connection;
  return Code::fileUpload;
}

Code HXCloudError::errorCodeFromBoxError(const HXBoxClientError& error) {
  // A non-empty JSON body selects the first table, and every path inside it returns. The 20001 to
  // 20005 range below is therefore reached only when the body is missing or empty, and there a
  // bare 401 gives fileUpload.
  if (error.jsonErrorResponse && !error.jsonErrorResponse->empty()) {
    const PlistDictionary& body = *error.jsonErrorResponse;
    // An absent key reads as the null value, so the callers check only the type they need.
    auto entry = [&](const char* key) -> const PlistValue& {
      auto found = body.find(key);
      return found == body.end() ? PlistValue::null() : found->second;
    };
    if (inSet(error.code, {401, 403, 997})) return Code::authentication;
    if (error.code == 404) {
      const PlistDictionary* context = entry("context_info").asDictionary();
      const PlistArray* errors = nullptr;
      if (context) {
        auto found = context->find("errors");
        if (found != context->end()) errors = found->second.asArray();
      }
      // Only the first item decides. A list whose first name is "file" and second is "folder"
      // still gives fileUpload.
      if (errors && !errors->empty()) {
        if (const PlistDictionary* first = errors->front().asDictionary()) {
          auto name = first->find("name");
          if (name != first->end() && name->second.asString() && *name->second.asString() == "folder")
            return Code::missingFolder;
        }
      }
      return Code::fileUpload;
    }
    if (error.code == 409) {
      const std::string* code = entry("code").asString();
      // A 409 without a string under "code" counts as a file conflict; only "item_name_in_use"
      // means the rename failed.
      return code && *code == "item_name_in_use" ? Code::renameFailed : Code::fileConflict;
    }
    if (error.code == 507) return Code::storageQuotaReached;
    return Code::fileUpload;
  }
  if (error.code >= 20001 && error.code <= 20005) return Code::authentication;
  return Code::fileUpload;
}

Code HXCloudError::errorCodeFromEvernoteError(const HXEvernoteClientError& error) {
  long code = error.code;
  if (inSet(code, {3, 8, 9, 20, 24, 25, 26, 27})) return Code::authentication;
  // Code 4 depends on the parameter named in the user info: "Notebook.guid" means the target
  // folder is gone, while another parameter, or no user info at all, gives connection.
  if (code == 4) {
    if (error.userInfo) {
      auto found = error.userInfo->find("parameter");
      if (found != error.userInfo->end() && found->second.asString() && *found->second.asString() == "Notebook.guid")
        return Code::missingFolder;
    }
    return Code::connection;
  }
  if (inSet(code, {6, 19, 21})) return Code::storageQuotaReached;
  // The one place in these mappings that yields monthlyQuotaReached.
  if (code == 7) return Code::monthlyQuotaReached;
  if (code == 10) return Code::fileConflict;
  return Code::fileUpload;
}

Code HXCloudError::errorCodeFromWriteError(const HXDropboxWriteError& error, bool relocation) {
  switch (error.failure) {
    case HXDropboxWriteFailure::conflict:
      // The same conflict reads differently by operation: with a file in the way, a rename gives
      // renameFailed and an upload gives fileConflict. A rename blocked by anything else is also a
      // fileConflict.
      return relocation && error.conflict == HXDropboxWriteConflict::file ? Code::renameFailed : Code::fileConflict;
    case HXDropboxWriteFailure::noWritePermission: return Code::authentication;
    case HXDropboxWriteFailure::insufficientSpace: return Code::storageQuotaReached;
    default: return Code::fileUpload;
  }
}

Code HXCloudError::errorCodeFromCallError(const HXDropboxCallError& error) {
  using Kind = HXDropboxCallError::Kind;
  switch (error.kind) {
    case Kind::internalServerError:
    case Kind::httpError: return Code::connection;
    case Kind::rateLimit: return Code::storageQuotaReached;
    case Kind::authError:
    case Kind::accessError: return Code::authentication;
    case Kind::routeError:
      // The route error may come without write details, and then it is fileUpload. Relocation is
      // false, so a conflict here is never renameFailed.
      return error.routeWriteError ? errorCodeFromWriteError(*error.routeWriteError, false) : Code::fileUpload;
    case Kind::badInput:
    case Kind::clientError: return Code::fileUpload;
  }
  // Reached only if kind holds a value outside the listed cases.
  return Code::fileUpload;
}

Code HXCloudError::handleRouteUploadError(const HXDropboxUploadError& error) {
  // The write details are read only for the path kind; other kinds do not consult them.
  if (error.kind == HXDropboxUploadError::Kind::path) return errorCodeFromWriteError(error.path, false);
  return Code::fileUpload;
}

Code HXCloudError::handleRouteRelocationError(const HXDropboxRelocationError& error) {
  using Kind = HXDropboxRelocationError::Kind;
  switch (error.kind) {
    // Both kinds take their details from the same write member, and passing true turns on the
    // rename rule for conflicts.
    case Kind::fromWrite:
    case Kind::to: return errorCodeFromWriteError(error.write, true);
    case Kind::insufficientQuota: return Code::storageQuotaReached;
    case Kind::internalError: return Code::connection;
    default: return Code::fileUpload;
  }
}
