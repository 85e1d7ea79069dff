/*
 * Signs users in to cloud services and announces each outcome as a notification on the main
 * thread. A sign-in runs on a background queue: it opens a loopback listener, shows the service's
 * page through the user agent, blocks until the redirect or a timeout, trades the answer for
 * tokens and asks the service who the user is. Tokens are stored before the account, and a success
 * is announced after its settings file has been tried. Credentials must be set up first; that call
 * also starts a check of the accounts already linked. mutex_ guards the credentials, user agent,
 * pending Dropbox sign-ins and session lists.
 */
#include "HXCloud/core/HXCloudAuthManager.h"

#include <cstdio>
#include <cstdlib>
#include <map>

#include "HXCloud/core/HXCloudEvernoteUserStore.h"
#include "HXCloud/core/HXCloudFile.h"
#include "HXCloud/core/HXCloudHelpers.h"
#include "HXCloud/core/HXCloudOAuth1.h"
#include "HXCloud/core/HXCloudSession.h"
#include "HXCloud/core/HXCloudSessionFactory.h"
#include "HXCloud/core/HXCloudString.h"
#include "HXCloud/core/HXCloudUserDefaults.h"
#include "platform/base/Log.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/net/NSJSONSerialization.h"
#include "platform/net/NSURLRequest.h"
#include "platform/security/SKConfig.h"
#include "platform/uikit/UIApplication.h"

namespace {

// The time one HTTP request of a sign-in may take.
constexpr double kRequestTimeoutSeconds = 60;

// A missing key and a value of another type both give an empty string, which the sign-ins treat as
// "not answered". Integers become decimal text, so an id sent as the JSON number 12345 reads the
// same as the string "12345".
std::string stringAt(const PlistDictionary& d, const std::string& key) {
  auto it = d.find(key);
  if (it == d.end()) return {};
  if (const auto* s = it->second.asString()) return *s;
  if (auto n = it->second.asInteger()) return std::to_string(*n);
  return {};
}

// The pointer refers into `d`, so it is good only while that dictionary lives unchanged. Null
// covers both a missing key and a value that is not a dictionary.
const PlistDictionary* dictionaryAt(const PlistDictionary& d, const std::string& key) {
  auto it = d.find(key);
  return it == d.end() ? nullptr : it->second.asDictionary();
}

URL configuredURL(const std::string& key, const std::string& fallback) {
  std::string text = SKConfig::stringForKey(key, fallback);
  if (auto url = URL::URLWithString(text); url && (url->scheme() == "https" || url->scheme() == "http")) return *url;
  SK_LOG_WARN("configuration value {} is not an http(s) address; using the service's own", key);
  return *URL::URLWithString(fallback);
}

// Trailing slashes of the base are dropped first, so a base ending in "/2.0" or "/2.0/" joined
// with "/users/me" ends in "/2.0/users/me" either way. `path` has to bring its own leading slash,
// because none is added.
URL joinURL(const URL& base, const std::string& path) {
  std::string text = base.absoluteString();
  while (!text.empty() && text.back() == '/') text.pop_back();
  return *URL::URLWithString(text + path);
}

// RFC 6749's error texts as the Dropbox client reports them.
HXDropboxOAuth2Error dropboxOAuthError(const std::string& code) {
  // The comparison is exact, so a code in other letter case, an empty code or one outside this
  // list ends as `unknown`.
  if (code == "unauthorized_client") return HXDropboxOAuth2Error::unauthorizedClient;
  if (code == "access_denied") return HXDropboxOAuth2Error::accessDenied;
  if (code == "unsupported_response_type") return HXDropboxOAuth2Error::unsupportedResponseType;
  if (code == "invalid_scope") return HXDropboxOAuth2Error::invalidScope;
  if (code == "server_error") return HXDropboxOAuth2Error::serverError;
  if (code == "temporarily_unavailable") return HXDropboxOAuth2Error::temporarilyUnavailable;
  if (code == "inconsistent_state") return HXDropboxOAuth2Error::inconsistentState;
  return HXDropboxOAuth2Error::unknown;
}

HXCloudErrorPtr makeError(HXCloudError::ErrorCode code) { return HXCloudError::make(code); }

// The failure a step ended with; an empty transport failure for a step that answered but not
// with what the sign-in needs.
template <typename T>
HXCloudOAuth2Failure failureOf(const Result<T>& step) {
  // The sign-in steps carry their failure packed by HXCloudOAuth2Failure::error(), and of()
  // unpacks it here. The ok() test comes first because a step that succeeded has no error to
  // unpack.
  return step.ok() ? HXCloudOAuth2Failure{} : HXCloudOAuth2Failure::of(step.error());
}

// What a sign-in whose redirect never came says.
constexpr const char* kNoAnswerInTime = "No answer came from the sign-in page in time.";

// The text for a failed step: what failed, when the step could tell (no answer, a refused
// certificate); the service's error text otherwise.
std::string failureMessage(const HXCloudOAuth2Failure& failure, const HXCloudError& error) {
  // A timeout has kind transport and a text of its own, so that text is shown. A refusal by the
  // service has another kind and gets the description of the translated error, even when it
  // carries a message.
  if (failure.kind == HXCloudOAuth2Failure::Kind::transport && !failure.message.empty()) return failure.message;
  return error.localizedDescription();
}

// Google's token endpoint wants the client secret of a desktop program's client with the code
// exchange and every refresh ("googledrive.clientSecret"; none when it is not set).
std::optional<std::string> googleDriveClientSecret() {
  // A key that is present but blank counts as absent, so the client is built without a secret
  // rather than with an empty one.
  auto secret = SKConfig::stringForKey("googledrive.clientSecret");
  if (!secret || secret->empty()) return std::nullopt;
  return secret;
}

// The message of a sign-in to a service the app has no credentials for.
std::string notSetUpMessage(HXCloudService service) {
  return displayNameForCloudService(service) +
         " cannot be linked: no app credentials for it are configured in this installation.";
}

}  // namespace

// --- Result --------------------------------------------------------------------------------

namespace {

// Takes the place of a cloud error code in the "errorCode" entry. The plist writer and reader
// share it, and it must differ from the texts of HXCloudError::stringForErrorCode, or the reader
// would take one for the other.
constexpr const char* kNotConfiguredCode = "not_configured";

// Lives in the sign-in domain, not the cloud error domain, so HXCloudSignInErrorCode finds no
// cloud code in it and the plist form needs a marker of its own.
NSError notConfigured(HXCloudService service) {
  return NSError(kHXCloudSignInErrorDomain, HXCloudSignInNotConfiguredError, notSetUpMessage(service));
}

// A cancel travels as an error, so ok() is false for it. Code that shows errors has to ask
// HXCloudSignInWasCancelled first, or it would present a cancel as a failure.
NSError cancelled() { return NSError(kHXCloudSignInErrorDomain, HXCloudSignInCancelledError, "The sign-in was cancelled."); }

NSError failure(HXCloudError::ErrorCode code, std::string message) {
  return HXCloudSignInError(HXCloudError(code), std::move(message));
}

}  // namespace

// The enumerator's number becomes the NSError code and HXCloudSignInErrorCode casts it back, so
// both must agree on the domain and the numbering.
NSError HXCloudSignInError(const HXCloudError& error, std::string message) {
  return NSError(kHXCloudErrorDomain, static_cast<long>(error.errorCode()), std::move(message));
}

// The range test protects the cast: a number below 0 or above storageQuotaReached gives nothing.
// This relies on storageQuotaReached having the highest value; an error code added after it would
// be rejected here until the bound is moved.
std::optional<HXCloudError::ErrorCode> HXCloudSignInErrorCode(const NSError& error) {
  if (error.domain != kHXCloudErrorDomain) return std::nullopt;
  if (error.code < 0 || error.code > static_cast<long>(HXCloudError::ErrorCode::storageQuotaReached)) return std::nullopt;
  return static_cast<HXCloudError::ErrorCode>(error.code);
}

// Domain and code are both compared, since the same number in the cloud error domain means
// something else.
bool HXCloudSignInWasCancelled(const HXCloudAuthResult& result) {
  return !result.ok() && result.error().domain == kHXCloudSignInErrorDomain &&
         result.error().code == HXCloudSignInCancelledError;
}

// Cancel is tested before the general error branch because it is an error too. A success without
// an account is written with a null value, which HXCloudAuthResultFromPlist does not accept. An
// error from a domain other than the two known here keeps its message but gets an empty
// "errorCode".
PlistDictionary HXCloudAuthResultToPlist(const HXCloudAuthResult& result) {
  if (result.ok()) return {{"case", "success"}, {"account", *result ? PlistValue((*result)->toDict()) : PlistValue()}};
  if (HXCloudSignInWasCancelled(result)) return {{"case", "cancel"}};
  const NSError& error = result.error();
  std::string code;
  if (auto cloud = HXCloudSignInErrorCode(error)) code = HXCloudError::stringForErrorCode(*cloud);
  else if (error.domain == kHXCloudSignInErrorDomain && error.code == HXCloudSignInNotConfiguredError) code = kNotConfiguredCode;
  return {{"case", "error"}, {"errorCode", code}, {"message", error.message}};
}

// Rebuilds what HXCloudAuthResultToPlist wrote. Nullopt means the value could not be read, which
// is different from a sign-in that failed: it is returned for a value that is no dictionary, an
// unknown "case", or a success whose account cannot be rebuilt.
std::optional<HXCloudAuthResult> HXCloudAuthResultFromPlist(const PlistValue& value) {
  const PlistDictionary* d = value.asDictionary();
  if (!d) return std::nullopt;
  std::string which = stringAt(*d, "case");
  if (which == "cancel") return HXCloudAuthResult(cancelled());
  if (which == "error") {
    const std::string code = stringAt(*d, "errorCode");
    // Tested before the lookup of cloud error codes, so that the error returns to the sign-in
    // domain and a receiver can still tell a missing set-up from a refusal.
    if (code == kNotConfiguredCode)
      return HXCloudAuthResult(NSError(kHXCloudSignInErrorDomain, HXCloudSignInNotConfiguredError, stringAt(*d, "message")));
    // "file_upload" is the framework's fallback for an answer without a known code.
    auto known = HXCloudError::errorCodeFromString(code);
    return HXCloudAuthResult(failure(known.value_or(HXCloudError::ErrorCode::fileUpload), stringAt(*d, "message")));
  }
  // A missing account dictionary, or one HXCloudAccount does not accept, falls through to nullopt,
  // so a success read back here has an account.
  if (which == "success") {
    const PlistDictionary* account = dictionaryAt(*d, "account");
    auto made = account ? HXCloudAccount::initWithDictionary(*account) : nullptr;
    if (made) return HXCloudAuthResult(made);
  }
  return std::nullopt;
}

// --- Endpoints -----------------------------------------------------------------------------

HXCloudServiceEndpoints HXCloudServiceEndpoints::forService(HXCloudService service) {
  // The meaning of the third address differs. For Google Drive it is the complete user info
  // address and is called as it stands; for Dropbox, OneDrive and Box it is a base that joinURL
  // extends with a path such as "/me/drive".
  switch (service) {
    case HXCloudService::googleDrive:
      return {configuredURL("googledrive.authorizeURL", "https://accounts.google.com/o/oauth2/v2/auth"),
              configuredURL("googledrive.tokenURL", "https://oauth2.googleapis.com/token"),
              configuredURL("googledrive.userInfoURL", "https://openidconnect.googleapis.com/v1/userinfo")};
    case HXCloudService::dropbox:
      return {configuredURL("dropbox.authorizeURL", "https://www.dropbox.com/oauth2/authorize"),
              configuredURL("dropbox.tokenURL", "https://api.dropboxapi.com/oauth2/token"),
              configuredURL("dropbox.apiURL", "https://api.dropboxapi.com/2")};
    case HXCloudService::oneDrive:
    // OneNote shares OneDrive's addresses, so an override under an "onedrive." key changes the
    // sign-in of both.
    case HXCloudService::oneNote:
      return {configuredURL("onedrive.authorizeURL", "https://login.microsoftonline.com/common/oauth2/v2.0/authorize"),
              configuredURL("onedrive.tokenURL", "https://login.microsoftonline.com/common/oauth2/v2.0/token"),
              configuredURL("onedrive.apiURL", "https://graph.microsoft.com/v1.0")};
    case HXCloudService::box:
      return {configuredURL("box.authorizeURL", "https://account.box.com/api/oauth2/authorize"),
              configuredURL("box.tokenURL", "https://api.box.com/oauth2/token"),
              configuredURL("box.apiURL", "https://api.box.com/2.0")};
    case HXCloudService::evernote: {
      // One host serves the OAuth 1.0a steps ("/oauth", "/OAuth.action") and the user service.
      URL host = configuredURL("evernote.host", "https://www.evernote.com");
      // The token address serves two steps of the Evernote sign-in: fetching the temporary token
      // and, after the user's approval, the access token.
      return {joinURL(host, "/OAuth.action"), joinURL(host, "/oauth"), joinURL(host, "/edam/user")};
    }
    case HXCloudService::webDAV:
      // WebDAV leaves the switch and receives default-constructed endpoints; there is no sign-in
      // page to send its user to.
      break;
  }
  return {};
}

// --- Manager -------------------------------------------------------------------------------

HXCloudAuthManager& HXCloudAuthManager::sharedInstance() {
  // Never destroyed: the start-up check and sign-ins run on workers that hold `this`.
  static HXCloudAuthManager* shared = new HXCloudAuthManager;
  return *shared;
}

// The default agent prints the address at once on the calling thread but opens it from the main
// queue, because sign-ins call it from a worker and UIKit belongs to the main thread. The address
// is captured by value, as the block runs after the reference may be gone.
HXCloudAuthManager::HXCloudAuthManager() {
  userAgent_ = [](const URL& url) {
    std::fprintf(stderr, "To sign in, open this address in a web browser:\n  %s\n", url.absoluteString().c_str());
    DispatchQueue::main()->async([url] {
      UIApplication::sharedApplication()->openURLOptionsCompletionHandler(url, {}, nullptr);
    });
  };
}

void HXCloudAuthManager::setupWithDropboxInfoGoogleDriveInfoOneDriveInfoBoxInfoEvernoteInfo(
    std::optional<HXCloudDropboxInfo> dropbox, std::optional<HXCloudGoogleDriveInfo> googleDrive,
    std::optional<HXCloudOneDriveInfo> oneDrive, std::optional<HXCloudBoxInfo> box,
    std::optional<HXCloudEvernoteInfo> evernote) {
  {
    // The lock ends with this block, before postSetup, which takes mutex_ itself; holding it
    // across that call would lock the same mutex twice on one thread. An argument left empty keeps
    // the earlier credentials, so a later call can add one service without clearing the others,
    // but cannot remove one.
    std::lock_guard lock(mutex_);
    // The service clients are configured from these holders when a sign-in starts; nothing else
    // needs a one-time set-up here.
    if (dropbox) dropbox_ = std::move(dropbox);
    if (googleDrive) googleDrive_ = std::move(googleDrive);
    if (oneDrive) oneDrive_ = std::move(oneDrive);
    if (box) box_ = std::move(box);
    if (evernote) evernote_ = std::move(evernote);
  }
  postSetup();
}

// This and the four getters below return a copy made under the lock. A sign-in can go on using its
// copy while another thread runs the set-up again.
std::optional<HXCloudDropboxInfo> HXCloudAuthManager::dropboxInfo() const {
  std::lock_guard lock(mutex_);
  return dropbox_;
}
std::optional<HXCloudGoogleDriveInfo> HXCloudAuthManager::googleDriveInfo() const {
  std::lock_guard lock(mutex_);
  return googleDrive_;
}
std::optional<HXCloudOneDriveInfo> HXCloudAuthManager::oneDriveInfo() const {
  std::lock_guard lock(mutex_);
  return oneDrive_;
}
std::optional<HXCloudBoxInfo> HXCloudAuthManager::boxInfo() const {
  std::lock_guard lock(mutex_);
  return box_;
}
std::optional<HXCloudEvernoteInfo> HXCloudAuthManager::evernoteInfo() const {
  std::lock_guard lock(mutex_);
  return evernote_;
}

// Takes effect at the next showAuthorizeURL. An empty agent is accepted and shows no page, in
// which case a sign-in waits for a redirect until its time runs out.
void HXCloudAuthManager::setUserAgent(HXCloudUserAgent agent) {
  std::lock_guard lock(mutex_);
  userAgent_ = std::move(agent);
}

// The whole text must be a positive number, otherwise 300 seconds apply. "90.5" gives 90.5; "120s"
// stops the conversion at the "s" and gives 300; "0", "-5" and an empty text fail the test for a
// positive value and give 300 as well.
double HXCloudAuthManager::redirectTimeoutSeconds() {
  std::string text = SKConfig::stringForKey("cloud.signInTimeoutSeconds", "300");
  char* end = nullptr;
  double seconds = std::strtod(text.c_str(), &end);
  return (end && *end == '\0' && seconds > 0) ? seconds : 300;
}

// --- Start-up check ------------------------------------------------------------------------

void HXCloudAuthManager::postSetup() {
  // Accounts of all services are loaded here, and those without a session maker are passed over in
  // the loop below.
  std::vector<HXCloudService> all(kHXCloudAllServices.begin(), kHXCloudAllServices.end());
  auto accounts = HXCloudUserDefaults::loadAccounts(all);
  if (!accounts) return;
  std::shared_ptr<std::vector<HXCloudSessionPtr>> pending;
  {
    std::lock_guard lock(mutex_);
    // The list is created once and reused by later set-ups, so checks that overlap share it. Each
    // task holds its own reference through the shared pointer.
    if (!pendingSessions_) pendingSessions_ = std::make_shared<std::vector<HXCloudSessionPtr>>();
    pending = pendingSessions_;
  }
  auto queue = DispatchQueue::makeSerial("com.HXCloud.PostSetupSerialQueue");
  for (const auto& account : *accounts) {
    // A service with no session in this build cannot say anything about its accounts: they are
    // left as they are, not marked as needing a new sign-in.
    if (!HXCloudSessionFactory::hasSessionMaker(account->cloudService())) continue;
    // The shared instance lives for the whole run; the check's queue orders the changes of the
    // pending list, and mutex_ lets pendingSessions() copy it from any thread meanwhile.
    DispatchQueue::global(DispatchQoS::Background)->async([this, account, queue, pending] {
      // Three outcomes are told apart. A failed result says nothing about the account and changes
      // nothing; a successful result holding no session marks the account as needing a new
      // sign-in; a session goes on to be asked whether it is still authorized.
      auto made = HXCloudSessionFactory::makeCloudSession(account);
      if (!made) {
        // Nothing is known about the account itself: it keeps whatever state it had.
        SK_LOG_WARN("a linked account was not checked: {}", made.error().message);
        return;
      }
      auto session = *made;
      if (!session) {
        account->setError(makeError(HXCloudError::ErrorCode::authentication));
        // The user may have unlinked the account since the check began.
        HXCloudUserDefaults::updateCloudAccountError(*account);
        return;
      }
      // Queued before isAuthorized is called, so even an answer given inside that call queues its
      // removal behind this append. In the other order the removal could run first, find nothing,
      // and leave the session in the list.
      queue->async([this, pending, session] {
        std::lock_guard lock(mutex_);
        pending->push_back(session);
      });
      // The callback captures the session and so keeps it alive until the answer arrives, whatever
      // happens to the list in the meantime.
      session->isAuthorized([this, account, queue, pending, session](bool authorized) {
        if (!authorized) account->setError(makeError(HXCloudError::ErrorCode::authentication));
        HXCloudUserDefaults::updateCloudAccountError(*account);
        queue->async([this, pending, account] {
          std::lock_guard lock(mutex_);
          // Matches by email and service instead of by pointer, so one answer also removes
          // sessions for the same account that an overlapping check added. Sessions without an
          // account are left in place.
          std::erase_if(*pending, [&](const HXCloudSessionPtr& s) {
            const auto& other = s->cloudAccount();
            return other && other->email() == account->email() && other->cloudService() == account->cloudService();
          });
        });
      });
    });
  }
}

std::vector<HXCloudSessionPtr> HXCloudAuthManager::pendingSessions() const {
  // The check's queue changes the list under mutex_, so the copy is taken under it too.
  std::lock_guard lock(mutex_);
  // Empty until the first check has created the list. Afterwards it is a snapshot: sessions added
  // or removed later do not show up in it.
  return pendingSessions_ ? *pendingSessions_ : std::vector<HXCloudSessionPtr>{};
}

// Accounts that cannot be loaded count as none linked, here and in the Evernote query below.
bool HXCloudAuthManager::hasOneDriveAccountLinked() const {
  auto accounts = HXCloudUserDefaults::loadAccounts({HXCloudService::oneDrive});
  return accounts && !accounts->empty();
}

bool HXCloudAuthManager::hasEvernoteAccountLinked() const {
  auto accounts = HXCloudUserDefaults::loadAccounts({HXCloudService::evernote});
  return accounts && !accounts->empty();
}

// --- Signing in ----------------------------------------------------------------------------

void HXCloudAuthManager::authorizeFromViewControllerCloudService(const std::shared_ptr<UIViewController>&,
                                                                 HXCloudService service) {
  // A sign-in blocks its thread while it waits for the redirect and for each request, so it may
  // not run on the caller's thread. This method returns at once and the outcome arrives by
  // notification. The view controller is not used.
  auto background = DispatchQueue::global(DispatchQoS::UserInitiated);
  switch (service) {
    case HXCloudService::googleDrive:
      background->async([this] { signInGoogleDrive(); });
      return;
    case HXCloudService::dropbox:
      background->async([this] { signInDropbox(); });
      return;
    case HXCloudService::oneDrive:
    case HXCloudService::oneNote:
      background->async([this, service] { signInOneDriveOneNote(service); });
      return;
    case HXCloudService::box:
      background->async([this] { signInBox(); });
      return;
    case HXCloudService::evernote:
      background->async([this] { signInEvernote(); });
      return;
    // Nothing is started for WebDAV and no notification follows, so a caller must not wait for
    // one.
    case HXCloudService::webDAV:
      return;
  }
}

void HXCloudAuthManager::showAuthorizeURL(const URL& url) {
  HXCloudUserAgent agent;
  {
    // The agent is copied under the lock and called after it is released. An agent that is slow,
    // or that calls back into the manager, therefore cannot block the other users of mutex_.
    std::lock_guard lock(mutex_);
    agent = userAgent_;
  }
  if (agent) agent(url);
}

HXCloudAuthManager::FlowResult HXCloudAuthManager::runFlow(HXCloudOAuth2Client client) {
  // Used for endings before a redirect was received. The failure is packed into the token result,
  // so callers have one place to look, and the redirect address stays empty.
  auto failed = [](HXCloudOAuth2Failure::Kind kind, std::string message) {
    HXCloudOAuth2Failure f;
    f.kind = kind;
    f.message = std::move(message);
    return FlowResult{f.error(), {}};
  };
  // Both values are made anew for each flow. The state ties the redirect to this flow. The
  // verifier stays in the program until the code exchange, and the page address carries just its
  // S256 challenge, so a code is of no use to someone who saw only the address.
  std::string state = HXCloudMakeState();
  std::string verifier = HXCloudMakeCodeVerifier();
  HXCloudLoopbackRedirectListener listener(state);
  // The listener has to be running before its address is read and before the page opens, so that a
  // browser that redirects immediately finds it. A failed start ends the flow without showing a
  // page.
  if (auto started = listener.start(); !started.ok()) {
    return failed(HXCloudOAuth2Failure::Kind::transport, "Cannot listen for the sign-in answer: " + started.error().message);
  }
  const URL redirectURI = listener.redirectURI();
  showAuthorizeURL(HXCloudAuthorizeURL(client, redirectURI, state, HXCloudCodeChallengeS256(verifier)));
  auto redirect = listener.waitForRedirect(redirectTimeoutSeconds());
  // Stopped whether or not a redirect came, and before the token request, so the port is not kept
  // open during that further wait.
  listener.stop();
  // Not a cancel: the user may never have seen the page, and is told what happened.
  if (!redirect) return failed(HXCloudOAuth2Failure::Kind::transport, kNoAnswerInTime);
  auto code = HXCloudReadRedirect(*redirect, state);
  if (!code.ok()) return FlowResult{code.error(), redirectURI};
  // OAuth 2.0 requires the redirect address of the exchange to be identical to the one in the page
  // address, so the same `redirectURI` is passed to both.
  return FlowResult{HXCloudExchangeCode(client, *code, redirectURI, verifier, kRequestTimeoutSeconds), redirectURI};
}

void HXCloudAuthManager::finishWithAccount(HXCloudAccountPtr account, const HXCloudOAuth2Tokens& tokens) {
  // Tokens go first: if the keychain refuses them, no account is saved and the user sees an
  // authentication error. The reverse order could leave a linked account with no authorization
  // behind it.
  if (auto stored = HXCloudStoreTokens(account->key(), tokens); !stored.ok()) {
    SK_LOG_ERROR("the sign-in's authorization could not be kept in the keychain: {}", stored.error().message);
    postAuthNotification(failure(HXCloudError::ErrorCode::authentication, HXCloudString::AUTHENTICATION_ERROR()));
    return;
  }
  HXCloudUserDefaults::saveCloudAccount(*account);
  postAuthNotification(HXCloudAuthResult(std::move(account)));
}

void HXCloudAuthManager::signInGoogleDrive() {
  auto info = googleDriveInfo();
  if (!info || info->clientId().empty()) {
    // Not set up: an error the screens show, never a stop of the program.
    postAuthNotification(notConfigured(HXCloudService::googleDrive));
    return;
  }
  auto endpoints = HXCloudServiceEndpoints::forService(HXCloudService::googleDrive);
  HXCloudOAuth2Client client{endpoints.authorizeURL, endpoints.tokenURL, info->clientId(), googleDriveClientSecret(),
                             info->scopes(), {}};
  auto flow = runFlow(client);
  // Puts a failure into the form the Google Drive error mapping reads: the HTTP status as code
  // and, if the service named an OAuth error, a small "error" dictionary. `hasUserInfo` is set
  // just in that second case, so the mapping can tell the two apart.
  auto googleError = [](const HXCloudOAuth2Failure& f) {
    HXGoogleDriveClientError e;
    e.code = f.httpStatus;
    if (!f.oauthErrorCode.empty()) {
      e.hasUserInfo = true;
      e.oauthErrorResponse = PlistDictionary{{"error", f.oauthErrorCode}};
    }
    return HXCloudError::errorCodeFromGoogleDriveError(e);
  };
  if (!flow.tokens.ok()) {
    const HXCloudOAuth2Failure failed = failureOf(flow.tokens);
    if (failed.kind == HXCloudOAuth2Failure::Kind::cancelled) {
      postAuthNotification(cancelled());
    } else {
      postAuthNotification(failure(googleError(failed), failed.message));
    }
    return;
  }
  // The identity comes from OpenID Connect's user info answer, where "sub" is the stable user id;
  // an email address can change.
  auto user = HXCloudAPICall(endpoints.apiURL, flow.tokens->accessToken, std::nullopt, kRequestTimeoutSeconds);
  std::string userId = user.ok() ? stringAt(*user, "sub") : "";
  std::string email = user.ok() ? stringAt(*user, "email") : "";
  // A failed request leaves both strings empty, so it ends here together with an answer that lacks
  // either field. An account needs both.
  if (userId.empty() || email.empty()) {
    postAuthNotification(failure(googleError({}), HXCloudString::NEW_ACCOUNT_CONNECTION_ERROR()));
    return;
  }
  finishWithAccount(std::make_shared<HXCloudAccount>(userId, email, HXCloudService::googleDrive), *flow.tokens);
}

// Does not use runFlow, because a Dropbox redirect can also be handed in through
// handleDropboxRedirectWithUrl. What the second half needs is therefore kept in pendingDropbox_,
// and whichever side removes the entry decides how the sign-in ends.
void HXCloudAuthManager::signInDropbox() {
  auto info = dropboxInfo();
  if (!info || info->appKey().empty()) {
    postAuthNotification(notConfigured(HXCloudService::dropbox));
    return;
  }
  auto endpoints = HXCloudServiceEndpoints::forService(HXCloudService::dropbox);
  PendingDropbox pending{HXCloudMakeState(), HXCloudMakeCodeVerifier(), {}};
  auto listener = std::make_shared<HXCloudLoopbackRedirectListener>(pending.state);
  if (auto started = listener->start(); !started.ok()) {
    postAuthNotification(failure(HXCloudError::ErrorCode::connection, "Cannot listen for the sign-in answer: " + started.error().message));
    return;
  }
  pending.redirectURI = listener->redirectURI();
  // The listener's port is the key of the pending entry: it appears in the redirect itself and
  // lets several sign-ins wait side by side.
  int port = pending.redirectURI.port().value_or(0);
  {
    std::lock_guard lock(mutex_);
    // Registered before the page is shown. A redirect that arrived earlier than its entry would be
    // turned away as unknown.
    pendingDropbox_[port] = pending;
  }
  // "token_access_type=offline" asks Dropbox for a refresh token in addition to the short-lived
  // access token.
  HXCloudOAuth2Client client{endpoints.authorizeURL, endpoints.tokenURL, info->appKey(), std::nullopt, {},
                             {{"token_access_type", "offline"}}};
  showAuthorizeURL(HXCloudAuthorizeURL(client, pending.redirectURI, pending.state,
                                       HXCloudCodeChallengeS256(pending.verifier)));
  auto redirect = listener->waitForRedirect(redirectTimeoutSeconds());
  listener->stop();
  if (!redirect) {
    bool stillPending;
    {
      std::lock_guard lock(mutex_);
      // The erase settles a race between the timeout and a redirect handed in from outside. If it
      // removes the entry, nobody took the redirect and the timeout is reported. If it removes
      // nothing, finishDropbox is already responsible, and reporting here too would give one
      // sign-in two results.
      stillPending = pendingDropbox_.erase(port) > 0;
    }
    if (stillPending) postAuthNotification(failure(HXCloudError::ErrorCode::connection, kNoAnswerInTime));
    return;
  }
  // The listener's redirect goes the same way as a URL handed to the program.
  handleDropboxRedirectWithUrl(*redirect);
}

bool HXCloudAuthManager::handleDropboxRedirectWithUrl(const URL& url) {
  if (url.scheme() != "http" || url.host() != "127.0.0.1" || !url.port() || url.path() != "/") return false;
  auto params = HXCloudQueryParameters(url);
  PendingDropbox pending;
  {
    std::lock_guard lock(mutex_);
    auto it = pendingDropbox_.find(*url.port());
    // Looking up a missing "state" yields an empty string, which is refused. A wrong state leaves
    // the entry where it is, so the real redirect can still arrive. Test and removal happen under
    // one lock, so of two deliveries of the same URL the second gets false.
    if (it == pendingDropbox_.end() || params["state"].empty() || params["state"] != it->second.state) return false;
    pending = it->second;
    pendingDropbox_.erase(it);  // a redirect is taken once
  }
  // The exchange waits on the network, so it moves to a worker and a caller on the main thread is
  // not held up. `pending` is captured by value because its entry in the map is gone.
  DispatchQueue::global(DispatchQoS::UserInitiated)->async([this, url, pending] { finishDropbox(url, pending); });
  return true;
}

void HXCloudAuthManager::finishDropbox(const URL& redirect, PendingDropbox pending) {
  auto code = HXCloudReadRedirect(redirect, pending.state);
  // Splits failures three ways: a cancel stays a cancel, an OAuth refusal is translated from
  // Dropbox's error code, and all the rest, such as a failed request, counts as a connection
  // error.
  auto oauthFailure = [this](const HXCloudOAuth2Failure& f) {
    if (f.kind == HXCloudOAuth2Failure::Kind::cancelled) {
      postAuthNotification(cancelled());
    } else if (f.kind == HXCloudOAuth2Failure::Kind::oauthError) {
      postAuthNotification(HXCloudSignInError(HXCloudError(dropboxOAuthError(f.oauthErrorCode)), f.message));
    } else {
      postAuthNotification(failure(HXCloudError::ErrorCode::connection, f.message));
    }
  };
  if (!code.ok()) return oauthFailure(failureOf(code));
  auto info = dropboxInfo();
  auto endpoints = HXCloudServiceEndpoints::forService(HXCloudService::dropbox);
  // Built again just for the exchange, so the extra page parameter is left out. The redirect
  // address and verifier come from `pending` because they must match those of the page that was
  // shown.
  HXCloudOAuth2Client client{endpoints.authorizeURL, endpoints.tokenURL, info ? info->appKey() : "", std::nullopt,
                             {}, {}};
  auto tokens = HXCloudExchangeCode(client, *code, pending.redirectURI, pending.verifier, kRequestTimeoutSeconds);
  if (!tokens.ok()) return oauthFailure(failureOf(tokens));
  // Dropbox sends the account id along with the tokens, so a missing id ends the sign-in before
  // the profile is requested.
  std::string userId = stringAt(tokens->raw, "account_id");
  if (userId.empty()) {
    postAuthNotification(failure(HXCloudError::ErrorCode::authentication, ""));
    return;
  }
  // Dropbox's calls without arguments expect the JSON text null as their body, whereas the other
  // services' profile requests pass no body.
  auto account = HXCloudAPICall(joinURL(endpoints.apiURL, "/users/get_current_account"), tokens->accessToken,
                                std::string("null"), kRequestTimeoutSeconds);
  if (!account.ok()) {
    postAuthNotification(failure(HXCloudError::ErrorCode::fileUpload, failureOf(account).message));
    return;
  }
  std::string email = stringAt(*account, "email");
  if (email.empty()) {
    // An answer that names nobody: an error, so the screens never wait for a result.
    postAuthNotification(failure(HXCloudError::ErrorCode::fileUpload, HXCloudString::NEW_ACCOUNT_CONNECTION_ERROR()));
    return;
  }
  finishWithAccount(std::make_shared<HXCloudAccount>(userId, email, HXCloudService::dropbox), *tokens);
}

// OneDrive and OneNote use the same application id, scopes and addresses. `service` decides what
// the saved account and the errors say, so it has to be passed through to both.
void HXCloudAuthManager::signInOneDriveOneNote(HXCloudService service) {
  auto info = oneDriveInfo();
  if (!info || info->applicationId().empty()) {
    postAuthNotification(notConfigured(service));
    return;
  }
  auto endpoints = HXCloudServiceEndpoints::forService(service);
  HXCloudOAuth2Client client{endpoints.authorizeURL, endpoints.tokenURL, info->applicationId(), std::nullopt,
                             info->scopes(), {}};
  auto flow = runFlow(client);
  // The error is built together with the service, so its text can depend on whether OneDrive or
  // OneNote was being linked. The OAuth code is set just when there is one, which keeps "no code"
  // distinct from an empty code.
  auto serviceError = [service](const HXCloudOAuth2Failure& f) {
    HXOneDriveClientError e{f.httpStatus, std::nullopt};
    if (!f.oauthErrorCode.empty()) e.serviceErrorCode = f.oauthErrorCode;
    return std::make_shared<const HXCloudError>(HXCloudClientError(e), service);
  };
  if (!flow.tokens.ok()) {
    const HXCloudOAuth2Failure failed = failureOf(flow.tokens);
    if (failed.kind == HXCloudOAuth2Failure::Kind::cancelled) {
      postAuthNotification(cancelled());
    } else {
      auto error = serviceError(failed);
      postAuthNotification(HXCloudSignInError(*error, failureMessage(failed, *error)));
    }
    return;
  }
  auto drive = HXCloudAPICall(joinURL(endpoints.apiURL, "/me/drive"), flow.tokens->accessToken, std::nullopt,
                              kRequestTimeoutSeconds);
  if (!drive.ok()) {
    auto error = serviceError(failureOf(drive));
    postAuthNotification(HXCloudSignInError(*error, failureOf(drive).message));
    return;
  }
  // The owner is nested two levels deep, as "owner", then "user", then "id" and "displayName".
  // Each missing level gives a null pointer and leaves both strings empty, so one test below
  // covers every gap.
  const PlistDictionary* owner = dictionaryAt(*drive, "owner");
  const PlistDictionary* user = owner ? dictionaryAt(*owner, "user") : nullptr;
  std::string userId = user ? stringAt(*user, "id") : "";
  std::string name = user ? stringAt(*user, "displayName") : "";
  if (userId.empty() || name.empty()) {
    // A drive without a named owner: an error, so the screens never wait for a result.
    postAuthNotification(failure(HXCloudError::ErrorCode::connection, HXCloudString::NEW_ACCOUNT_CONNECTION_ERROR()));
    return;
  }
  // The drive answer is read for a display name, not an address, so the name fills the place that
  // holds the email for Google Drive and Dropbox.
  finishWithAccount(std::make_shared<HXCloudAccount>(userId, name, service), *flow.tokens);
}

void HXCloudAuthManager::signInBox() {
  auto info = boxInfo();
  if (!info || info->clientId().empty()) {
    // No Box client can be made: an error, so the screens never wait for a result.
    postAuthNotification(notConfigured(HXCloudService::box));
    return;
  }
  auto endpoints = HXCloudServiceEndpoints::forService(HXCloudService::box);
  // The Box client sends its secret with the code exchange, unlike the Dropbox and OneDrive
  // clients, which are built without one.
  HXCloudOAuth2Client client{endpoints.authorizeURL, endpoints.tokenURL, info->clientId(), info->clientSecret(),
                             {}, {}};
  auto flow = runFlow(client);
  if (!flow.tokens.ok()) {
    const HXCloudOAuth2Failure failed = failureOf(flow.tokens);
    if (failed.kind == HXCloudOAuth2Failure::Kind::cancelled) {
      postAuthNotification(cancelled());
    } else {
      // The status and the OAuth error code are put into the form Box's error mapping reads. The
      // dictionary stays unset when the service named no error.
      HXBoxClientError e{failed.httpStatus, std::nullopt};
      if (!failed.oauthErrorCode.empty()) e.jsonErrorResponse = PlistDictionary{{"error", failed.oauthErrorCode}};
      auto error = makeError(HXCloudError::errorCodeFromBoxError(e));
      postAuthNotification(HXCloudSignInError(*error, failureMessage(failed, *error)));
    }
    return;
  }
  auto user = HXCloudAPICall(joinURL(endpoints.apiURL, "/users/me"), flow.tokens->accessToken, std::nullopt,
                             kRequestTimeoutSeconds);
  if (!user.ok()) {
    // A failed profile request is judged by its HTTP status alone; no OAuth error code is passed
    // on from this step.
    HXBoxClientError e{failureOf(user).httpStatus, std::nullopt};
    auto error = makeError(HXCloudError::errorCodeFromBoxError(e));
    postAuthNotification(HXCloudSignInError(*error, failureMessage(failureOf(user), *error)));
    return;
  }
  std::string userId = stringAt(*user, "id");
  // Box calls the user's email address "login", so this value fills the account's email.
  std::string login = stringAt(*user, "login");
  if (userId.empty() || login.empty()) {
    postAuthNotification(failure(HXCloudError::ErrorCode::authentication, HXCloudString::AUTHENTICATION_ERROR()));
    return;
  }
  finishWithAccount(std::make_shared<HXCloudAccount>(userId, login, HXCloudService::box), *flow.tokens);
}

namespace {

// The Evernote client's number for a sign-in the user cancelled.
constexpr long kEvernoteCancelled = 11;

// An OAuth 1.0a step: GET `url` with the signed parameters as its query; the form-encoded answer.
Result<std::map<std::string, std::string>> oauth1Step(const URL& url, HXCloudOAuth1Parameters parameters,
                                                      const HXCloudEvernoteInfo& info, const std::string& token,
                                                      const std::string& tokenSecret) {
  // The signature covers the address without a query plus the parameters, and those same signed
  // parameters are then sent as the query. Adding one after signing would make the service reject
  // the request. The token and its secret are empty in the first step, when none exists yet.
  auto signedParameters = HXCloudOAuth1Sign("GET", url.absoluteString(), std::move(parameters), info.consumerKey(),
                                            info.consumerSecret(), token, tokenSecret);
  std::string query;
  // Names and values are percent-encoded, so an "&" or "=" inside a value, as in a callback
  // address, cannot split the query. "&" is put before each pair except the first, when `query` is
  // still empty.
  for (const auto& [k, v] : signedParameters) query += (query.empty() ? "" : "&") + HXCloudOAuth1Encode(k) + "=" + HXCloudOAuth1Encode(v);
  NSURLRequest request(*URL::URLWithString(url.absoluteString() + "?" + query), kRequestTimeoutSeconds);
  HXCloudHTTPAnswer answer = HXCloudSendAndWait(request);
  // A status outside 200 to 299 counts as a failure even though an answer arrived. The status is
  // kept beside the message so that the Evernote error mapping can use it.
  if (answer.error || answer.status < 200 || answer.status >= 300) {
    HXCloudOAuth2Failure failure;
    failure.httpStatus = answer.status;
    failure.message = answer.error ? answer.error->message
                                   : "The service refused the sign-in (HTTP " + std::to_string(answer.status) + ").";
    return failure.error();
  }
  std::string body(answer.data.begin(), answer.data.end());
  // The body has the same form as a URL query, so it is attached to a placeholder address and read
  // by the query parser; that address is not contacted. "oauth_token=abc&oauth_token_secret=xyz"
  // gives a map of two entries.
  return HXCloudQueryParameters(*URL::URLWithString("http://answer/?" + body));
}

}  // namespace

void HXCloudAuthManager::signInEvernote() {
  auto info = evernoteInfo();
  auto evernoteFailure = [this](const HXCloudOAuth2Failure& f) {
    if (f.kind == HXCloudOAuth2Failure::Kind::cancelled || f.serviceCode == kEvernoteCancelled) {
      postAuthNotification(cancelled());
      return;
    }
    // Evernote's own error number takes precedence, and the HTTP status is used when that number
    // is 0.
    HXEvernoteClientError e{f.serviceCode ? f.serviceCode : f.httpStatus, std::nullopt};
    auto error = makeError(HXCloudError::errorCodeFromEvernoteError(e));
    postAuthNotification(HXCloudSignInError(*error, failureMessage(f, *error)));
  };
  if (!info || info->consumerKey().empty()) {
    postAuthNotification(notConfigured(HXCloudService::evernote));
    return;
  }
  auto endpoints = HXCloudServiceEndpoints::forService(HXCloudService::evernote);
  std::string state = HXCloudMakeState();
  HXCloudLoopbackRedirectListener listener(state);
  if (auto started = listener.start(); !started.ok()) {
    evernoteFailure(HXCloudOAuth2Failure{});
    return;
  }
  // The callback carries our state; the service adds oauth_token and oauth_verifier to it.
  std::string callback = listener.redirectURI().absoluteString() + "?state=" + state;
  auto temporary = oauth1Step(endpoints.tokenURL, {{"oauth_callback", callback}}, *info, "", "");
  // OAuth 1.0a requires "oauth_callback_confirmed" to be "true"; without it the service has not
  // accepted the callback and the redirect might not reach the listener. Reading an absent key
  // gives an empty string, so missing and blank entries fail alike.
  if (!temporary.ok() || (*temporary)["oauth_token"].empty() ||
      (*temporary)["oauth_callback_confirmed"] != "true") {
    evernoteFailure(failureOf(temporary));
    return;
  }
  // Both halves are kept for the later step: the token is compared with the one in the redirect,
  // and the secret helps sign the request for the access token.
  std::string requestToken = (*temporary)["oauth_token"];
  std::string requestSecret = (*temporary)["oauth_token_secret"];
  showAuthorizeURL(*URL::URLWithString(endpoints.authorizeURL.absoluteString() + "?oauth_token=" +
                                       HXCloudOAuth1Encode(requestToken)));
  auto redirect = listener.waitForRedirect(redirectTimeoutSeconds());
  listener.stop();
  auto params = redirect ? HXCloudQueryParameters(*redirect) : std::map<std::string, std::string>{};
  if (!redirect) {
    HXCloudOAuth2Failure noAnswer;
    noAnswer.message = kNoAnswerInTime;
    evernoteFailure(noAnswer);
    return;
  }
  // A token other than the one requested here also ends the sign-in, since its verifier would not
  // belong to this request.
  if (params["oauth_verifier"].empty() || params["oauth_token"] != requestToken) {
    // No verifier: the user declined.
    HXCloudOAuth2Failure cancelled;
    cancelled.kind = HXCloudOAuth2Failure::Kind::cancelled;
    evernoteFailure(cancelled);
    return;
  }
  auto access = oauth1Step(endpoints.tokenURL, {{"oauth_verifier", params["oauth_verifier"]}}, *info, requestToken,
                           requestSecret);
  if (!access.ok() || (*access)["oauth_token"].empty()) {
    evernoteFailure(failureOf(access));
    return;
  }
  auto& answer = *access;
  char* end = nullptr;
  // The conversion must use up the whole text: "12a" stops at the "a" and is refused below. An
  // empty text converts to 0 with `end` at its terminator and would pass that test, which is why
  // emptiness is checked separately.
  long long numericId = std::strtoll(answer["edam_userId"].c_str(), &end, 10);
  auto user = HXCloudEvernoteGetUser(endpoints.apiURL, answer["oauth_token"], kRequestTimeoutSeconds);
  if (!user.ok() || answer["edam_userId"].empty() || *end != '\0' || numericId < 0) {
    evernoteFailure(failureOf(user));
    return;
  }
  // The profile may come without an email address; the name and then the user name take its place,
  // so the account has something to be shown by.
  std::string email = !user->email.empty() ? user->email : user->name;
  if (email.empty()) email = user->username;
  HXCloudOAuth2Tokens tokens;
  tokens.accessToken = answer["oauth_token"];
  tokens.tokenType = "evernote";
  // Evernote gives the expiry in milliseconds and `expiresAt` is in seconds, so 5000 becomes 5.
  // Without the entry, `expiresAt` keeps its default.
  if (!answer["edam_expires"].empty()) tokens.expiresAt = std::strtod(answer["edam_expires"].c_str(), nullptr) / 1000;
  // Evernote's extra values travel with the tokens, so finishWithAccount stores them in the same
  // step. Absent ones are skipped, and `raw` holds no blank entries.
  for (const char* key : {"edam_shard", "edam_userId", "edam_noteStoreUrl", "edam_webApiUrlPrefix"})
    if (!answer[key].empty()) tokens.raw[key] = answer[key];
  // The id is written from the parsed number, so different spellings of one number, such as "0042"
  // and "42", lead to the same account.
  finishWithAccount(std::make_shared<HXCloudAccount>(std::to_string(numericId), email, HXCloudService::evernote),
                    tokens);
}

// --- Finishing -----------------------------------------------------------------------------

void HXCloudAuthManager::downloadSettingsFileWithCloudAccountCompletionHandler(const HXCloudAccountPtr& account,
                                                                               std::function<void()> completion) {
  DispatchQueue::global(DispatchQoS::Background)->async([this, account, completion] {
    auto session = account->cloudService() == HXCloudService::webDAV ? nullptr
                                                                      : HXCloudSessionFactory::initCloudSession(account);
    // Having no session is no failure of the sign-in: the completion still runs, since the waiting
    // result is posted from it.
    if (!session) {
      completion();
      return;
    }
    {
      std::lock_guard lock(mutex_);
      // The set holds the session while its download is under way; the callback removes it when
      // the answer has been dealt with.
      settingsSessions_.insert(session);
    }
    session->downloadSettingsFile([this, account, completion, session](const HXCloudFilePtr& file,
                                                                       const HXCloudErrorPtr& error) {
      // A file that does not parse leaves the folder information as it was, whereas one that
      // parses to something other than a dictionary clears it.
      if (file && file->fileData()) {
        auto parsed = NSJSONSerialization::JSONObjectWithData(*file->fileData());
        if (parsed.ok()) {
          const PlistDictionary* info = parsed->asDictionary();
          account->setUploadFolderInfo(info ? std::optional<PlistDictionary>(*info) : std::nullopt);
        }
      }
      // The error is recorded just for accounts that upload on their own, and an error already
      // present is kept. The download's failure is otherwise logged, and the account stays linked.
      if (error && account->shouldAutoUpload() && !account->error()) account->setError(error);
      if (error) SK_LOG_WARN("the settings file of a new {} account could not be read: {}",
                             account->accountType(), error->getErrorCode());
      // Saved after a failed download too, so that an error recorded just above is kept. This
      // comes before the completion, so receivers of the notification find the saved account up to
      // date.
      HXCloudUserDefaults::saveCloudAccount(*account);
      {
        std::lock_guard lock(mutex_);
        settingsSessions_.erase(session);
      }
      completion();
    });
  });
}

// A shorter form sent beside the full plist under its own key. It uses "status" where the other
// uses "case", spells a cancel "canceled" instead of "cancel", and gives no reason for an error,
// so the two are not interchangeable.
PlistDictionary HXCloudAuthManager::authResultToDict(const HXCloudAuthResult& result) {
  if (result.ok()) return {{"status", "success"}, {"account", *result ? PlistValue((*result)->toDict()) : PlistValue()}};
  if (HXCloudSignInWasCancelled(result)) return {{"status", "canceled"}};
  return {{"status", "error"}};
}

void HXCloudAuthManager::postAuthNotification(const HXCloudAuthResult& result) {
  // The object is the manager itself, which lives for the whole run: a pointer that owns nothing.
  std::shared_ptr<void> manager(std::shared_ptr<void>(), this);
  auto post = [manager](const HXCloudAuthResult& r) {
    // Both dictionaries are built when `post` is called, not when the main queue gets to it, so
    // changes made to the account after that are missing from the notification.
    PlistDictionary userInfo = {{kHXCloudAuthResultKey, HXCloudAuthResultToPlist(r)},
                                {kHXCloudAuthResultDictKey, authResultToDict(r)}};
    DispatchQueue::main()->async([manager, userInfo] {
      NSNotificationCenter::defaultCenter().postNotificationName(HXCloudAuthNotification, manager, userInfo);
    });
  };
  // Without an account there is no settings file to fetch, so cancels and errors are announced
  // straight away.
  if (!result.ok() || !*result) {
    post(result);
    return;
  }
  auto account = *result;
  // A completed sign-in disproves an earlier authentication error, so it is cleared and the
  // account saved. Errors of other kinds say nothing about the sign-in and stay.
  if (account->error() && account->error()->errorCode() == HXCloudError::ErrorCode::authentication) {
    account->setError(nullptr);
    HXCloudUserDefaults::saveCloudAccount(*account);
  }
  // The captured result shares the account object with the download, so folder information or an
  // error set there is part of what is announced. Posting earlier would send the account without
  // them.
  downloadSettingsFileWithCloudAccountCompletionHandler(account, [post, result] { post(result); });
}
