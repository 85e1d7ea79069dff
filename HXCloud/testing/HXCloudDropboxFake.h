// HXCloud/testing/HXCloudDropboxFake.h — Dropbox on 127.0.0.1 for tests, answering as the
// public documentation of the Dropbox HTTP API v2 and its OAuth 2 guide describe, over an
// HXCloudRemoteModel:
//
//   GET  /oauth2/authorize                       302 to redirect_uri with code and state
//   POST /oauth2/token                           authorization_code grant with PKCE (S256)
//   POST /api/2/users/get_current_account        body "null"
//   POST /api/2/files/list_folder, …/continue    pages of listPageSize entries, cursor, has_more
//   POST /api/2/files/create_folder_v2, get_metadata, move_v2, delete_v2
//   POST /api/2/files/move_batch_v2, files/move_batch/check_v2
//   POST /content/2/files/upload, upload_session/start, append_v2, finish, files/download
//
// Paths compare without regard to letter case, as the service's do; the top is "" (a listing of
// "/" is refused with 400 as the service refuses it). Errors are the documented bodies: 400 plain
// text, 401 {"error": {".tag": "invalid_access_token"}} (or "expired_access_token"), 409 with
// "error_summary" and the route's "error" union. Every request is recorded.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "HXCloud/testing/HXCloudRemoteModel.h"
#include "platform/net/SKLoopbackHTTPServer.h"

class HXCloudDropboxFake {
 public:
  static constexpr const char* kAccessToken = "sl.loopback-access-token";
  static constexpr const char* kAccountId = "dbid:AAH4f99T0taONIb-OurWxbNQ6ywGRopQngc";
  static constexpr const char* kEmail = "franz@example.com";
  static constexpr const char* kAppKey = "loopback-app-key";

  // Starts serving `model` (a new one when null) at once.
  explicit HXCloudDropboxFake(std::shared_ptr<HXCloudRemoteModel> model = nullptr);
  ~HXCloudDropboxFake();
  HXCloudDropboxFake(const HXCloudDropboxFake&) = delete;
  HXCloudDropboxFake& operator=(const HXCloudDropboxFake&) = delete;

  bool started() const { return started_; }
  HXCloudRemoteModel& model() { return *model_; }
  const std::shared_ptr<HXCloudRemoteModel>& sharedModel() const { return model_; }

  // http://127.0.0.1:<port>/api/2, …/content/2, …/oauth2/authorize, …/oauth2/token.
  std::string apiURL() const;
  std::string contentURL() const;
  std::string authorizeURL() const;
  std::string tokenURL() const;
  // The configuration values that point the program at this fake, as "key=value" pairs
  // (dropbox.apiURL, dropbox.contentURL, dropbox.authorizeURL, dropbox.tokenURL, dropbox.appKey).
  std::vector<std::pair<std::string, std::string>> configuration() const;
  // Sets them for this process (SKConfig) until the fake is destroyed.
  void configureThisProcess();

  // Adds a folder or file at a path ("/Scans", "/Scans/a.pdf"), parents included, with the
  // content hash the service would report. The item's identifier.
  std::string addFolder(const std::string& path);
  std::string addFile(const std::string& path, const std::string& content);

  // Knobs.
  void setListPageSize(std::size_t entries);
  // A batch move completes at once when negative; otherwise after this many in-progress checks.
  void setMoveChecksBeforeCompletion(int checks);
  // Refuses the token from now on ("expired_access_token").
  void expireToken();
  // Answers every request for `path` (as received, e.g. "/api/2/files/move_v2") with `status` and
  // `body` (JSON) until cleared with status 0.
  void failRoute(const std::string& path, int status, const std::string& body = "");

  std::vector<SKLoopbackHTTPServer::Request> requests() const { return server_.receivedRequests(); }
  std::size_t requestCount(const std::string& path) const { return server_.requestCountForPath(path); }

  // The service's content hash of `content`: SHA-256 over the SHA-256 digests of its 4 MiB blocks.
  static std::string contentHash(const std::string& content);

  struct State;

 private:
  std::shared_ptr<HXCloudRemoteModel> model_;
  std::shared_ptr<State> state_;
  SKLoopbackHTTPServer server_;
  bool started_ = false;
  bool configured_ = false;
};
