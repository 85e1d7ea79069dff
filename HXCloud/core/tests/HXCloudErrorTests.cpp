/*
 * Pins how failures from the different cloud services are reduced to one common set of error
 * codes. Most tests are tables pairing a service's client error with the expected code, run
 * through that service's mapping function. The other tests cover the stored strings of the codes,
 * their user texts, and the constructors that choose a mapping by service or take an OAuth error.
 * A failure message gives the zero-based row of the table, so inserting a row shifts the numbers
 * after it.
 */
#include <gtest/gtest.h>

#include "HXCloud/core/HXCloudError.h"
#include "HXCloud/core/HXCloudString.h"

using Code = HXCloudError::ErrorCode;

// Reading is exact: a capital letter or a space in place of the underscore gives no error object,
// as does empty text. The last two checks go the other way, from code to string.
TEST(HXCloudError, CodesReadOnlyFromTheirExactStrings) {
  struct Case { const char* text; std::optional<Code> code; } cases[] = {
      {"missing_folder", Code::missingFolder}, {"Missing_folder", std::nullopt}, {"missing folder", std::nullopt},
      {"", std::nullopt}, {"authentication", Code::authentication}, {"storage_quota_reached", Code::storageQuotaReached}};
  for (auto c : cases) {
    auto error = HXCloudError::fromErrorString(c.text);
    EXPECT_EQ(error.has_value(), c.code.has_value()) << c.text;
    if (error) {
      EXPECT_EQ(error->errorCode(), *c.code) << c.text;
    }
  }
  EXPECT_EQ(HXCloudError(Code::storageQuotaReached).getErrorCode(), "storage_quota_reached");
  EXPECT_EQ(HXCloudError(Code::fileConflict).getErrorCode(), "file_conflict");
}

// Codes may share a text: a reached monthly quota shows the storage quota message, and a failed
// rename shows the generic one.
TEST(HXCloudError, DescriptionsComeFromTheFrameworkTexts) {
  EXPECT_EQ(HXCloudError(Code::monthlyQuotaReached).localizedDescription(), HXCloudString::STORAGE_QUOTA_REACHED());
  EXPECT_EQ(HXCloudError(Code::renameFailed).localizedDescription(), HXCloudString::GENERIC_ERROR());
  EXPECT_EQ(HXCloudError(Code::authentication).localizedDescription(), HXCloudString::AUTHENTICATION_ERROR());
  EXPECT_EQ(HXCloudError(Code::connection).localizedDescription(), HXCloudString::NEW_ACCOUNT_CONNECTION_ERROR());
}

TEST(HXCloudError, GoogleDriveMapping) {
  // The numeric code stays 403 in these errors, so differing results can come only from the
  // reasons in the items.
  auto structured = [](std::vector<HXGoogleAPIErrorItem> items) {
    HXGoogleDriveClientError e;
    e.code = 403;
    e.hasUserInfo = true;
    e.structuredError = std::move(items);
    return e;
  };
  // The OAuth form carries its reason as the "error" entry of a dictionary; "invalid_grant" there
  // means authentication.
  auto oauth = [](const char* text) {
    HXGoogleDriveClientError e;
    e.code = 400;
    e.hasUserInfo = true;
    e.oauthErrorResponse = PlistDictionary{{"error", text}};
    return e;
  };
  // With neither items nor an OAuth response, the number alone decides: 503 is a connection error,
  // while 404 and 0 end in the general upload failure.
  auto numeric = [](long code) { HXGoogleDriveClientError e; e.code = code; return e; };
  // The first row's leading item has no reason, so the mapping must go on to the second,
  // "dailyLimitExceeded", to reach the quota code.
  struct Case { HXGoogleDriveClientError error; Code code; } cases[] = {
      {structured({{std::nullopt}, {"dailyLimitExceeded"}}), Code::storageQuotaReached},
      {structured({{"userRateLimitExceeded"}}), Code::fileUpload},
      {structured({{"insufficientFilePermissions"}}), Code::authentication},
      {structured({{"backendError"}}), Code::connection},
      {structured({{"somethingNew"}}), Code::fileUpload},
      {oauth("invalid_grant"), Code::authentication},
      {numeric(503), Code::connection},
      {numeric(404), Code::fileUpload},
      {numeric(0), Code::fileUpload},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(HXCloudError::errorCodeFromGoogleDriveError(cases[i].error), cases[i].code) << "case " << i;
}

TEST(HXCloudError, OneDriveMapping) {
  // A text code outranks the number. 409 alone is a failed rename, but 409 with "resyncRequired"
  // is authentication; 400 with "itemNotFound" is a missing folder. Neighbouring numbers differ as
  // well: 503 is a connection error, 502 a general upload failure.
  struct Case { HXOneDriveClientError error; Code code; } cases[] = {
      {{409, std::nullopt}, Code::renameFailed},  {{502, std::nullopt}, Code::fileUpload},
      {{413, std::nullopt}, Code::storageQuotaReached}, {{503, std::nullopt}, Code::connection},
      {{401, std::nullopt}, Code::authentication}, {{404, std::nullopt}, Code::missingFolder},
      {{409, "resyncRequired"}, Code::authentication}, {{400, "itemNotFound"}, Code::missingFolder},
      {{400, "resourceModified"}, Code::fileConflict}, {{507, "generalException"}, Code::fileUpload},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(HXCloudError::errorCodeFromOneDriveError(cases[i].error), cases[i].code) << "case " << i;
}

TEST(HXCloudError, BoxMapping) {
  // The nesting matters: context_info holds errors, an array whose entry is named "folder". Only
  // with this detail is a 404 expected to be a missing folder; the plain response with the same
  // number gives the general upload failure.
  PlistDictionary folderMissing{{"context_info", PlistDictionary{{"errors", PlistArray{PlistDictionary{{"name", "folder"}}}}}}};
  PlistDictionary nameInUse{{"code", "item_name_in_use"}};
  PlistDictionary plain{{"type", "error"}};
  // The number 409 has three outcomes: a failed rename with "item_name_in_use", a file conflict
  // with another non-empty response, and a general upload failure with an empty one. 20005 needs
  // no response to mean authentication.
  struct Case { HXBoxClientError error; Code code; } cases[] = {
      {{404, folderMissing}, Code::missingFolder}, {{404, plain}, Code::fileUpload},
      {{409, nameInUse}, Code::renameFailed},       {{409, plain}, Code::fileConflict},
      {{997, plain}, Code::authentication},         {{507, plain}, Code::storageQuotaReached},
      {{20005, std::nullopt}, Code::authentication}, {{20006, std::nullopt}, Code::fileUpload},
      // An empty response counts as none.
      {{409, PlistDictionary{}}, Code::fileUpload},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(HXCloudError::errorCodeFromBoxError(cases[i].error), cases[i].code) << "case " << i;
}

TEST(HXCloudError, EvernoteMapping) {
  // Code 4 depends on its parameter: "Notebook.guid" means the folder is missing, while
  // "Note.guid" or no details at all means connection. Codes 7 and 19 keep the monthly and the
  // storage quota apart.
  struct Case { HXEvernoteClientError error; Code code; } cases[] = {
      {{4, PlistDictionary{{"parameter", "Notebook.guid"}}}, Code::missingFolder},
      {{4, std::nullopt}, Code::connection},
      {{4, PlistDictionary{{"parameter", "Note.guid"}}}, Code::connection},
      {{7, std::nullopt}, Code::monthlyQuotaReached},
      {{19, std::nullopt}, Code::storageQuotaReached},
      {{27, std::nullopt}, Code::authentication},
      {{10, std::nullopt}, Code::fileConflict},
      {{12, std::nullopt}, Code::fileUpload},
      {{28, std::nullopt}, Code::fileUpload},
      {{-1009, std::nullopt}, Code::fileUpload},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(HXCloudError::errorCodeFromEvernoteError(cases[i].error), cases[i].code) << "case " << i;
}

TEST(HXCloudError, DropboxMappings) {
  using F = HXDropboxWriteFailure;
  using C = HXDropboxWriteConflict;
  using R = HXDropboxRelocationError::Kind;
  // For a conflict at the destination, the kind of item in the way decides: a file gives a failed
  // rename, a folder a file conflict. Rows with an empty second part are decided by their kind
  // alone.
  struct RelocationCase { HXDropboxRelocationError error; Code code; } relocations[] = {
      {{R::to, {F::conflict, C::file}}, Code::renameFailed},
      {{R::to, {F::conflict, C::folder}}, Code::fileConflict},
      {{R::fromWrite, {F::noWritePermission, C::other}}, Code::authentication},
      {{R::fromLookup, {}}, Code::fileUpload},
      {{R::insufficientQuota, {}}, Code::storageQuotaReached},
      {{R::internalError, {}}, Code::connection},
      {{R::other, {}}, Code::fileUpload},
  };
  for (std::size_t i = 0; i < std::size(relocations); ++i)
    EXPECT_EQ(HXCloudError::handleRouteRelocationError(relocations[i].error), relocations[i].code) << "case " << i;

  // The same file conflict that is a failed rename when relocating is a file conflict when
  // uploading, so the two mappings can't be merged.
  HXDropboxUploadError fileConflict{HXDropboxUploadError::Kind::path, {F::conflict, C::file}};
  EXPECT_EQ(HXCloudError::handleRouteUploadError(fileConflict), Code::fileConflict);
  HXDropboxUploadError space{HXDropboxUploadError::Kind::path, {F::insufficientSpace, C::other}};
  EXPECT_EQ(HXCloudError::handleRouteUploadError(space), Code::storageQuotaReached);
  EXPECT_EQ(HXCloudError::handleRouteUploadError({HXDropboxUploadError::Kind::propertiesError, {}}), Code::fileUpload);

  using K = HXDropboxCallError::Kind;
  // Only a routeError row carries a write error, and its outcome follows from that inner failure.
  // The other kinds are mapped by themselves; a rate limit counts as a reached storage quota.
  struct CallCase { HXDropboxCallError error; Code code; } calls[] = {
      {{K::internalServerError, std::nullopt}, Code::connection}, {{K::rateLimit, std::nullopt}, Code::storageQuotaReached},
      {{K::httpError, std::nullopt}, Code::connection},           {{K::accessError, std::nullopt}, Code::authentication},
      {{K::badInput, std::nullopt}, Code::fileUpload},            {{K::clientError, std::nullopt}, Code::fileUpload},
      {{K::routeError, HXDropboxWriteError{F::conflict, C::file}}, Code::fileConflict},
      {{K::routeError, HXDropboxWriteError{F::teamFolder, C::other}}, Code::fileUpload},
  };
  for (std::size_t i = 0; i < std::size(calls); ++i)
    EXPECT_EQ(HXCloudError::errorCodeFromCallError(calls[i].error), calls[i].code) << "case " << i;
}

TEST(HXCloudError, ServiceSelectsItsMappingAndOAuthRedirects) {
  // The service argument picks the mapping, not the type of the error. The same 409 is a failed
  // rename for oneDrive but a general upload failure for oneNote and dropbox.
  HXOneDriveClientError oneDrive{409, std::nullopt};
  EXPECT_EQ(HXCloudError(oneDrive, HXCloudService::oneDrive).errorCode(), Code::renameFailed);
  EXPECT_EQ(HXCloudError(oneDrive, HXCloudService::oneNote).errorCode(), Code::fileUpload);
  EXPECT_EQ(HXCloudError(oneDrive, HXCloudService::dropbox).errorCode(), Code::fileUpload);
  EXPECT_EQ(HXCloudError(HXGoogleDriveClientError{503, false, std::nullopt, std::nullopt}, HXCloudService::googleDrive).errorCode(), Code::connection);

  // The two server-side OAuth failures count as connection errors; refusal and the unknown case
  // both count as authentication.
  EXPECT_EQ(HXCloudError(HXDropboxOAuth2Error::temporarilyUnavailable).errorCode(), Code::connection);
  EXPECT_EQ(HXCloudError(HXDropboxOAuth2Error::serverError).errorCode(), Code::connection);
  EXPECT_EQ(HXCloudError(HXDropboxOAuth2Error::accessDenied).errorCode(), Code::authentication);
  EXPECT_EQ(HXCloudError(HXDropboxOAuth2Error::unknown).errorCode(), Code::authentication);
}
