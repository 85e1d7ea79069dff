// HXCloud/core/HXCloudServiceErrors.h — the failures each service's client reports, as small
// values. The service sessions fill them from the services' answers; HXCloudError reads them to
// choose one of its eight codes. Only what the mapping reads is kept.
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/base/PlistValue.h"

// One item of a Google API error body ("error": {"errors": [{"reason": …}, …]}).
struct HXGoogleAPIErrorItem {
  std::optional<std::string> reason;
};

// A Google Drive client failure: the HTTP status (or the client's own number) and what its user
// info carried. `hasUserInfo` false means neither of the two bodies can be present.
struct HXGoogleDriveClientError {
  long code = 0;
  bool hasUserInfo = false;
  // The parsed Google API error body, when the failure came with one.
  std::optional<std::vector<HXGoogleAPIErrorItem>> structuredError;
  // The JSON body of the OAuth token endpoint's refusal (e.g. {"error": "invalid_grant"}).
  std::optional<PlistDictionary> oauthErrorResponse;
};

// A OneDrive client failure: the HTTP status and, when the answer carried the API's error object,
// its code text ("accessDenied", "itemNotFound", …).
struct HXOneDriveClientError {
  long code = 0;
  std::optional<std::string> serviceErrorCode;
};

// A Box client failure: the HTTP status (or the client's own 2000x number) and the JSON error
// response the API sent, when there was one.
struct HXBoxClientError {
  long code = 0;
  std::optional<PlistDictionary> jsonErrorResponse;
};

// An Evernote failure: the service's error number (EDAMErrorCode) and the user info the client
// attached ("parameter" names the offending field).
struct HXEvernoteClientError {
  long code = 0;
  std::optional<PlistDictionary> userInfo;
};

// Why Dropbox refused to write at a path (WriteError).
enum class HXDropboxWriteFailure {
  malformedPath,
  conflict,
  noWritePermission,
  insufficientSpace,
  disallowedName,
  teamFolder,
  tooManyWriteOperations,
  other,
};

// What was in the way of a write conflict (WriteConflictError).
enum class HXDropboxWriteConflict { file, folder, fileAncestor, other };

struct HXDropboxWriteError {
  HXDropboxWriteFailure failure = HXDropboxWriteFailure::other;
  HXDropboxWriteConflict conflict = HXDropboxWriteConflict::other;  // read only for `conflict`
};

// The route error of an upload (UploadError).
struct HXDropboxUploadError {
  enum class Kind { path, propertiesError, other };
  Kind kind = Kind::other;
  HXDropboxWriteError path;  // read only for Kind::path
};

// The route error of a rename/move (RelocationError).
struct HXDropboxRelocationError {
  enum class Kind {
    fromLookup,
    fromWrite,
    to,
    insufficientQuota,
    internalError,
    other,  // shared-folder rules, into itself, too many files, duplicated paths, ownership, other
  };
  Kind kind = Kind::other;
  HXDropboxWriteError write;  // read for fromWrite and to
};

// The call error of any Dropbox request (CallError). For folder creation the route error carries
// the write failure at the new folder's path in `routeWriteError`.
struct HXDropboxCallError {
  enum class Kind { internalServerError, badInput, rateLimit, httpError, authError, accessError, routeError, clientError };
  Kind kind = Kind::clientError;
  std::optional<HXDropboxWriteError> routeWriteError;
};

// The OAuth 2 errors the Dropbox client reports for a failed sign-in redirect (RFC 6749 4.1.2.1).
enum class HXDropboxOAuth2Error {
  unauthorizedClient,
  accessDenied,
  unsupportedResponseType,
  invalidScope,
  serverError,
  temporarilyUnavailable,
  inconsistentState,
  unknown,
};

// Any client failure a session may hand to HXCloudError(error, service). monostate: a failure
// that carries nothing the mapping can read.
using HXCloudClientError = std::variant<std::monostate, HXGoogleDriveClientError, HXOneDriveClientError,
                                        HXBoxClientError, HXEvernoteClientError, HXDropboxCallError>;
