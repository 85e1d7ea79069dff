// HXCloud/core/HXCloudWebDAVSession.h — the session of a WebDAV account (RFC 4918): folders are
// listed with PROPFIND (Depth 1), made with MKCOL, files sent with PUT (If-None-Match: * when
// nothing may be replaced), renamed and moved with MOVE, read with GET.
//
// Folder records carry as `id` the folder's decoded absolute path on the server, ending in "/"
// (the root's is the path of the account's URL). The user's password comes from the keychain
// (generic item "HXCloud" / the account's key()) and answers the server's challenge through the
// app's one WebDAV client (platform/net/SKWebDAV.h: Digest, or Basic over https and loopback); the
// server's certificate is checked unless the account turned that off. Answers arrive on the
// session's own serial queue, each operation exactly once. Nothing of the password or of the
// bodies is logged.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "HXCloud/core/HXCloudSession.h"
#include "HXCloud/core/HXCloudWebDAVAccount.h"
#include "platform/net/NSURLRequest.h"

class NSURLSession;

class HXCloudWebDAVSession : public HXCloudSession {
 public:
  // init(cloudAccount:): nullptr unless `account` is an HXCloudWebDAVAccount whose URL is an http
  // or https address. `password` when given, else the one kept in the keychain.
  // nullptr too when the keychain cannot be read or holds no password for the account
  // (makeWithCloudAccount says why).
  static std::shared_ptr<HXCloudWebDAVSession> initWithCloudAccount(const HXCloudAccountPtr& account,
                                                                    std::optional<std::string> password = std::nullopt);
  // As initWithCloudAccount, but a keychain that cannot be read is an error carrying the
  // keychain's code and message, and a missing password item is errSecItemNotFound: a session
  // never goes on with an empty password in place of one it could not read.
  static Result<std::shared_ptr<HXCloudWebDAVSession>> makeWithCloudAccount(
      const HXCloudAccountPtr& account, std::optional<std::string> password = std::nullopt);

  HXCloudWebDAVSession(HXCloudWebDAVAccountPtr account, std::string password);

  // Keeps `password` for the account in the keychain; false when the keychain failed.
  static bool storePassword(const HXCloudWebDAVAccount& account, const std::string& password);
  // Removes the account's password from the keychain (none is not an error).
  static bool removePassword(const HXCloudWebDAVAccount& account);

  // Asks the server for the account's folder (PROPFIND, Depth 0): `completion` once with no error
  // when it answers as a WebDAV collection, else the error ("authentication" for refused
  // credentials, "connection" for no answer, "missing_folder" when the address names nothing).
  void checkServer(std::function<void(const HXCloudErrorPtr& error)> completion);

  HXCloudFilePtr rootFolder() const override;
  // True when checkServer finds the folder.
  void isAuthorized(AuthorizedCompletion completion) override;
  // Forgets the password and the saved account; answers at once.
  void removeAuthorization(RemoveAuthorizationCompletion completion) override;
  void loadFolders(const HXCloudFilePtr& folder) override;
  void upload(const HXCloudFilePtr& file, const HXCloudFilePtr& parent, bool overwriteExistingFile) override;
  void rename(const HXCloudFilePtr& file, const std::string& newFileName, const HXCloudFilePtr& parent,
              bool overwriteExistingFile, CreatePDFBlock createPDFBlock) override;
  void move(const std::vector<HXCloudFilePtr>& files, const HXCloudFilePtr& from, const HXCloudFilePtr& to) override;
  // GET of ".skanvosettings" in the root; "missing_folder" when the folder it names is gone.
  void downloadSettingsFile(SettingsFileCompletion completion) override;

 private:
  struct Reply;
  using ReplyHandler = std::function<void(const Reply& reply)>;
  // Sends `method` for the server path `path` (decoded, absolute).
  void send(const std::string& method, const std::string& path, const SKHTTPHeaderFields& headers, PlistData body,
            ReplyHandler handler);
  std::string folderPath(const HXCloudFilePtr& folder) const;

  HXCloudWebDAVAccountPtr webDAVAccount_;
  std::string password_;
  std::string origin_;    // "scheme://host[:port]"
  std::string basePath_;  // decoded, ends in "/"
  std::shared_ptr<NSURLSession> http_;
};
