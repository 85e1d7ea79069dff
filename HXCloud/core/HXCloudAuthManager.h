// HXCloud/core/HXCloudAuthManager.h — the cloud framework's single sign-in manager: keeps the
// app's service credentials, checks at start-up that every saved account is still authorized,
// signs the user in to a service and tells the screens with "HXCloudAuthNotification".
//
// Signing in runs as a desktop program does it: the authorize address is shown by the user agent
// (the program opens the browser and prints the address), the redirect comes back to a listener
// on 127.0.0.1, and the code is exchanged with PKCE. Tokens live only in the encrypted keychain
// (HXCloudStoreTokens under the account's key()). No token, code, verifier or secret is logged.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "HXCloud/core/HXCloudAccount.h"
#include "HXCloud/core/HXCloudOAuth2.h"
#include "HXCloud/core/HXCloudServiceInfo.h"
#include "platform/base/URL.h"
#include "platform/dispatch/DispatchQueue.h"

class UIViewController;

// Posted on the main queue, asynchronously, once per finished sign-in, with the shared manager
// as its object. userInfo:
// "authResult" (HXCloudAuthResultToPlist, read back with HXCloudAuthResultFromPlist) and
// "authResultDict" ({"status": "success"|"error"|"canceled"} and, for success, "account" with
// the account's dictionary).
inline constexpr const char* HXCloudAuthNotification = "HXCloudAuthNotification";
inline constexpr const char* kHXCloudAuthResultKey = "authResult";
inline constexpr const char* kHXCloudAuthResultDictKey = "authResultDict";

// How one sign-in ended: the linked account, or the error that stopped it, whose message is the
// text for the alert. A sign-in's own errors are in kHXCloudSignInErrorDomain; a service's answer
// is in kHXCloudErrorDomain with the position of its HXCloudError code (HXCloudSignInErrorCode).
using HXCloudAuthResult = Result<HXCloudAccountPtr>;
inline constexpr const char* kHXCloudSignInErrorDomain = "com.halvorix.HXCloud.SignIn";
inline constexpr const char* kHXCloudErrorDomain = "com.halvorix.HXCloud.HXCloudError";
enum : long {
  HXCloudSignInNotConfiguredError = 1,  // the installation has no app credentials for the service
  HXCloudSignInCancelledError = 2,      // the user said no, or no answer came in time
};
// The error of a sign-in the service's answer stopped with `error`; `message` for the alert.
NSError HXCloudSignInError(const HXCloudError& error, std::string message);
// The cloud error code of a failed sign-in; nullopt for the sign-in's own errors.
std::optional<HXCloudError::ErrorCode> HXCloudSignInErrorCode(const NSError& error);
bool HXCloudSignInWasCancelled(const HXCloudAuthResult& result);
// The result as property-list values ("case" success|error|cancel, "account", "errorCode" (an
// HXCloudError code's string, or "not_configured"), "message"): the notification carries property
// lists only. nullopt for a value that is not such a dictionary.
PlistDictionary HXCloudAuthResultToPlist(const HXCloudAuthResult& result);
std::optional<HXCloudAuthResult> HXCloudAuthResultFromPlist(const PlistValue& value);

// Where each service signs in and is asked who signed in. Configuration values
// ("<service>.authorizeURL", "<service>.tokenURL", "<service>.apiURL", and
// "googledrive.userInfoURL") with the services' public addresses as defaults.
struct HXCloudServiceEndpoints {
  URL authorizeURL;
  URL tokenURL;
  URL apiURL;  // base address of the API (Google: the user-info address)
  static HXCloudServiceEndpoints forService(HXCloudService service);
};

class HXCloudAuthManager {
 public:
  // The shared manager, made on first use and kept for the whole run.
  static HXCloudAuthManager& sharedInstance();

  // Keeps the credential holders that are given (a holder not given leaves its property as it
  // was), then runs the start-up check (postSetup).
  void setupWithDropboxInfoGoogleDriveInfoOneDriveInfoBoxInfoEvernoteInfo(
      std::optional<HXCloudDropboxInfo> dropbox, std::optional<HXCloudGoogleDriveInfo> googleDrive,
      std::optional<HXCloudOneDriveInfo> oneDrive, std::optional<HXCloudBoxInfo> box,
      std::optional<HXCloudEvernoteInfo> evernote);
  std::optional<HXCloudDropboxInfo> dropboxInfo() const;
  std::optional<HXCloudGoogleDriveInfo> googleDriveInfo() const;
  std::optional<HXCloudOneDriveInfo> oneDriveInfo() const;
  std::optional<HXCloudBoxInfo> boxInfo() const;
  std::optional<HXCloudEvernoteInfo> evernoteInfo() const;

  // The start-up check: every saved account gets a session (HXCloudSessionFactory) on the
  // background queue and is asked isAuthorized; an account without a session or answered "no"
  // gets the "authentication" error saved. Posts nothing. Each run has its own serial queue
  // "com.HXCloud.PostSetupSerialQueue" guarding pendingSessions.
  void postSetup();
  // The sessions of the start-up check still waiting for their answer.
  std::vector<HXCloudSessionPtr> pendingSessions() const;

  bool hasOneDriveAccountLinked() const;
  bool hasEvernoteAccountLinked() const;

  // Starts the sign-in for `service` and returns at once; the result arrives as the
  // notification. WebDAV does nothing. Call on the main thread.
  void authorizeFromViewControllerCloudService(const std::shared_ptr<UIViewController>& viewController,
                                               HXCloudService service);

  // Continues a Dropbox sign-in with the redirect `url`. Only a URL on the loopback redirect
  // address of a Dropbox sign-in under way, carrying the `state` that sign-in issued, is taken,
  // and only once; anything else is ignored (returns false) so a crafted URL cannot link a
  // foreign account. Returns at once; the rest runs on a background queue.
  bool handleDropboxRedirectWithUrl(const URL& url);

  // Reads the account's settings file into the account and saves it, then calls `completion`
  // (on the session's answer thread, or the background queue when there is no session). Each
  // download keeps its own session, so overlapping sign-ins never share one.
  void downloadSettingsFileWithCloudAccountCompletionHandler(const HXCloudAccountPtr& account,
                                                             std::function<void()> completion);
  // Finishes a sign-in: a success first clears an "authentication" error and reads the settings
  // file; the notification is then posted on the main queue. A sign-in to a service without app
  // credentials ends with HXCloudSignInNotConfiguredError, whichever the service.
  void postAuthNotification(const HXCloudAuthResult& result);
  static PlistDictionary authResultToDict(const HXCloudAuthResult& result);

  // Shows the authorize address. The default prints it on standard error and opens it through
  // the platform's URL opener; tests install a scripted agent. Thread-safe.
  void setUserAgent(HXCloudUserAgent agent);
  // How long a sign-in waits for its redirect before it ends as an error saying that no answer
  // came ("cloud.signInTimeoutSeconds", default 300).
  static double redirectTimeoutSeconds();

 private:
  HXCloudAuthManager();

  struct PendingDropbox {
    std::string state;
    std::string verifier;
    URL redirectURI;
  };

  // Runs the authorization-code flow for `client` on the calling (background) thread: listener,
  // user agent, redirect, exchange. Answers the tokens and the redirect URI used.
  struct FlowResult {
    Result<HXCloudOAuth2Tokens> tokens;
    URL redirectURI;
  };
  FlowResult runFlow(HXCloudOAuth2Client client);
  void showAuthorizeURL(const URL& url);
  void finishWithAccount(HXCloudAccountPtr account, const HXCloudOAuth2Tokens& tokens);

  void signInGoogleDrive();
  void signInDropbox();
  void signInOneDriveOneNote(HXCloudService service);
  void signInBox();
  void signInEvernote();
  void finishDropbox(const URL& redirect, PendingDropbox pending);

  mutable std::mutex mutex_;  // guards everything below
  std::optional<HXCloudDropboxInfo> dropbox_;
  std::optional<HXCloudGoogleDriveInfo> googleDrive_;
  std::optional<HXCloudOneDriveInfo> oneDrive_;
  std::optional<HXCloudBoxInfo> box_;
  std::optional<HXCloudEvernoteInfo> evernote_;
  HXCloudUserAgent userAgent_;
  std::map<int, PendingDropbox> pendingDropbox_;          // by the listener's port
  std::set<HXCloudSessionPtr> settingsSessions_;          // one per running settings-file download
  std::shared_ptr<std::vector<HXCloudSessionPtr>> pendingSessions_;  // contents changed on the check's queue only
};
