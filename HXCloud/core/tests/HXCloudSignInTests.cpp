// Signing in end to end against a loopback authorization server and loopback service APIs that
// answer as the services document: the real redirect listener, PKCE check and code exchange run;
// a scripted user agent follows the authorize address to the redirect as a browser would.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <map>
#include <mutex>

#include "HXCloud/core/HXCloudAuthManager.h"
#include "HXCloud/core/HXCloudFile.h"
#include "HXCloud/core/HXCloudOAuth1.h"
#include "hxcloud_evernote/UserStore.h"
#include <thrift/protocol/TBinaryProtocol.h>
#include <thrift/transport/TBufferTransports.h>
#include "HXCloud/core/HXCloudSessionFactory.h"
#include "HXCloud/core/HXCloudUserDefaults.h"
#include "platform/dispatch/DispatchEnd.h"
#include "platform/dispatch/MainRunLoop.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/net/NSURLSession.h"
#include "platform/net/SKLoopbackHTTPServer.h"
#include "platform/security/SKConfig.h"
#include "platform/security/SKKeychain.h"
#include "platform/testing/TempHome.h"

namespace {

using Response = SKLoopbackHTTPServer::Response;
using Request = SKLoopbackHTTPServer::Request;

// Borrows the URL query parser for form bodies by putting the body behind a dummy address.
std::map<std::string, std::string> formOf(const std::string& body) {
  return HXCloudQueryParameters(*URL::URLWithString("http://x/?" + body));
}

Response json(const std::string& body, int status = 200) {
  Response r;
  r.status = status;
  r.body = body;
  return r;
}

// What the fake authorization server does with an authorize request.
enum class Consent { grant, deny, foreignState, never };

// One loopback server standing in for every service's authorization server and API.
class FakeServices {
 public:
  // Stands up the routes first, then starts the server, and only then publishes the addresses,
  // since they contain the port it was given. The code under test reaches the fakes through these
  // configuration values alone.
  FakeServices() {
    server.on("GET", "/authorize", [this](const Request& r) { return authorize(r); });
    server.on("POST", "/token", [this](const Request& r) { return token(r); });
    server.on("GET", "/userinfo", [this](const Request& r) {
      if (!bearerOK(r)) return json(R"({"error":"invalid_token"})", 401);
      return json(googleUser);
    });
    // This API call takes no arguments, and the fake insists that the body then be the JSON value
    // null.
    server.on("POST", "/dropbox/users/get_current_account", [this](const Request& r) {
      if (!bearerOK(r) || r.body != "null") return json(R"({"error_summary":"invalid_access_token/"})", 401);
      return json(R"({"account_id":"dbid:AAH4f99","email":"ann@example.com","email_verified":true})");
    });
    server.on("GET", "/graph/me/drive", [this](const Request& r) {
      if (!bearerOK(r)) return json(R"({"error":{"code":"InvalidAuthenticationToken"}})", 401);
      return json(R"({"id":"b!t18F","driveType":"personal","owner":{"user":{"id":"efee1b77fb3b4f65","displayName":"Ann Example"}}})");
    });
    server.on("GET", "/box/users/me", [this](const Request& r) {
      if (!bearerOK(r)) return json("", 401);
      return json(R"({"type":"user","id":"11446498","name":"Ann","login":"ann@example.com"})");
    });
    server.on("GET", "/evernote/oauth", [this](const Request& r) { return evernoteToken(r); });
    server.on("GET", "/evernote/OAuth.action", [this](const Request& r) { return evernoteAuthorize(r); });
    server.on("POST", "/evernote/edam/user", [this](const Request& r) { return evernoteUserStore(r); });
    EXPECT_TRUE(server.start().ok());
    SKConfig::setValueForKey("evernote.host", server.URLForPath("/evernote").absoluteString());
    // Four services share one authorize and one token route; they differ in where the account
    // details come from. OneNote has no entry of its own, and its sign-in in the tests below ends
    // with the identity served under /graph.
    for (const char* service : {"googledrive", "dropbox", "onedrive", "box"}) {
      SKConfig::setValueForKey(std::string(service) + ".authorizeURL", server.URLForPath("/authorize").absoluteString());
      SKConfig::setValueForKey(std::string(service) + ".tokenURL", server.URLForPath("/token").absoluteString());
    }
    SKConfig::setValueForKey("googledrive.userInfoURL", server.URLForPath("/userinfo").absoluteString());
    SKConfig::setValueForKey("dropbox.apiURL", server.URLForPath("/dropbox").absoluteString());
    SKConfig::setValueForKey("onedrive.apiURL", server.URLForPath("/graph").absoluteString());
    SKConfig::setValueForKey("box.apiURL", server.URLForPath("/box").absoluteString());
  }
  // The configuration outlives this object, so the addresses are cleared; otherwise a later test
  // would be sent to a port where nothing listens. Clearing a key that was not set for a service
  // does no harm.
  ~FakeServices() {
    server.stop();
    for (const char* service : {"googledrive", "dropbox", "onedrive", "box"})
      for (const char* what : {".authorizeURL", ".tokenURL", ".apiURL", ".userInfoURL"})
        SKConfig::setValueForKey(std::string(service) + what, std::nullopt);
    SKConfig::setValueForKey("evernote.host", std::nullopt);
  }

  // OAuth 1.0a: the request is checked against the signature the consumer and token secrets give.
  bool signedByUs(const Request& r, const std::string& tokenSecret) {
    // The signature can't cover itself, so it is taken out and the rest is signed again with the
    // same secrets. Method, address, parameters and secrets must all match for the two to be
    // equal.
    HXCloudOAuth1Parameters params;
    std::string signature;
    for (const auto& [k, v] : r.parameters) {
      if (k == "oauth_signature") signature = v;
      else params.emplace_back(k, v);
    }
    // Rebuilt from the path without the query, because the parameters enter the base string
    // separately.
    std::string url = server.URLForPath(r.path).absoluteString();
    return r.parameter("oauth_consumer_key") == std::optional<std::string>("evernote-key") &&
           signature == HXCloudOAuth1Signature(HXCloudOAuth1BaseString("GET", url, params), "evernote-secret", tokenSecret);
  }

  // Serves two steps on one route, told apart by the oauth_token. Without one it hands out
  // temporary credentials, signed for with an empty token secret; with one it exchanges them, and
  // the request must be signed with "tsecret" and carry the verifier from the authorize step.
  Response evernoteToken(const Request& r) {
    std::lock_guard lock(mutex);
    Response form;
    form.contentType = "application/x-www-form-urlencoded";
    if (!r.parameter("oauth_token")) {
      if (!signedByUs(r, "") || !r.parameter("oauth_callback")) return json("", 401);
      // Kept for evernoteAuthorize, which gets no callback in its own request.
      evernoteCallback = *r.parameter("oauth_callback");
      form.body = "oauth_token=temp-1&oauth_token_secret=tsecret&oauth_callback_confirmed=true";
      return form;
    }
    if (!signedByUs(r, "tsecret") || r.parameter("oauth_token") != std::optional<std::string>("temp-1") ||
        r.parameter("oauth_verifier") != std::optional<std::string>("ver-1"))
      return json("", 401);
    // Counted after the checks, so refused requests don't show up in the total.
    ++exchanges;
    // Percent-encoded as a form value: S%3Ds1%3AU%3D7b%3AH%3Dabc decodes to S=s1:U=7b:H=abc, the
    // token that getUser accepts. A client that skips the decoding is turned away there.
    form.body = "oauth_token=S%3Ds1%3AU%3D7b%3AH%3Dabc&oauth_token_secret=&edam_shard=s1&edam_userId=123"
                "&edam_expires=1893456000000&edam_noteStoreUrl=https%3A%2F%2Fexample.com%2Fshard%2Fs1%2Fnotestore";
    return form;
  }

  Response evernoteAuthorize(const Request& r) {
    std::lock_guard lock(mutex);
    Response r302;
    r302.status = 302;
    r302.contentType = "text/html";
    if (r.parameter("oauth_token") != std::optional<std::string>("temp-1")) return json("", 400);
    // Joined with "&", so the callback must already have a query.
    std::string location = evernoteCallback + "&oauth_token=temp-1";
    // Refusal is expressed by leaving the verifier out. Every consent other than grant therefore
    // acts as a denial on this route.
    if (consent == Consent::grant) location += "&oauth_verifier=ver-1";
    r302.headers.emplace("Location", location);
    return r302;
  }

  // Answers the user lookup behind the Evernote sign-in, reading the e-mail from the owner so that
  // a test can change it between sign-ins.
  class UserStoreHandler : public hxcloud_evernote::UserStoreIf {
   public:
    explicit UserStoreHandler(FakeServices& owner) : owner_(owner) {}
    void getUser(hxcloud_evernote::User& user, const std::string& token) override {
      if (token != "S=s1:U=7b:H=abc") {
        hxcloud_evernote::EDAMUserException e;
        e.errorCode = 9;  // AUTH_EXPIRED
        throw e;
      }
      user.__set_id(123);
      user.__set_username("ann");
      // Left unset rather than sent empty, which makes the client fall back to the user's name.
      if (!owner_.evernoteEmail.empty()) user.__set_email(owner_.evernoteEmail);
      user.__set_name("Ann Example");
    }

   private:
    FakeServices& owner_;
  };

  // Runs the generated Thrift processor over memory buffers: the request body is decoded, getUser
  // is called, and the encoded reply becomes the HTTP body. The client therefore talks real Thrift
  // without a Thrift server.
  Response evernoteUserStore(const Request& r) {
    using apache::thrift::protocol::TBinaryProtocol;
    using apache::thrift::transport::TMemoryBuffer;
    // COPY makes the buffer take its own copy, so the cast does not lead to a write into the
    // request.
    auto in = std::make_shared<TMemoryBuffer>(reinterpret_cast<uint8_t*>(const_cast<char*>(r.body.data())),
                                              static_cast<uint32_t>(r.body.size()), TMemoryBuffer::COPY);
    auto out = std::make_shared<TMemoryBuffer>();
    hxcloud_evernote::UserStoreProcessor processor(std::make_shared<UserStoreHandler>(*this));
    processor.process(std::make_shared<TBinaryProtocol>(in), std::make_shared<TBinaryProtocol>(out), nullptr);
    Response answer;
    answer.contentType = "application/x-thrift";
    answer.body = out->getBufferAsString();
    return answer;
  }

  // Accepts an authorize request only with a code response, an S256 challenge, a state and a
  // loopback redirect. What happens next is set by the test through consent; a granted code is
  // remembered with what the token step has to match.
  Response authorize(const Request& r) {
    std::lock_guard lock(mutex);
    // A missing parameter reads as empty, so one check covers both cases.
    auto p = [&](const char* k) { return r.parameter(k).value_or(""); };
    std::string redirect = p("redirect_uri");
    if (p("response_type") != "code" || p("code_challenge_method") != "S256" || p("code_challenge").empty() ||
        p("state").empty() || redirect.rfind("http://127.0.0.1:", 0) != 0)
      return json(R"({"error":"invalid_request"})", 400);
    Response r302;
    r302.status = 302;
    r302.contentType = "text/html";
    std::string state = URL::percentEncodeQueryValue(p("state"));
    switch (consent) {
      case Consent::grant: {
        // The counter makes codes distinct: code-1, code-2 and so on over the life of the fake.
        std::string code = "code-" + std::to_string(++codes);
        challenges[code] = {p("code_challenge"), redirect, p("client_id")};
        scopes[p("client_id")] = p("scope");
        r302.headers.emplace("Location", redirect + "?code=" + code + "&state=" + state);
        return r302;
      }
      case Consent::deny:
        // The denial carries the right state, so the listener takes it as the answer to this
        // sign-in.
        r302.headers.emplace("Location", redirect + "?error=access_denied&state=" + state);
        return r302;
      case Consent::foreignState:
        // The state has the usual 32 characters but belongs to no sign-in, so it can only be
        // turned down by comparing its value.
        r302.headers.emplace("Location", redirect + "?code=stolen&state=0123456789abcdef0123456789abcdef");
        return r302;
      case Consent::never:
        break;
    }
    // Reached for never: a page without a redirect, as when a user leaves the sign-in form open.
    return json("<p>Sign in</p>");
  }

  // Exchanges a code for tokens. The hash of the verifier must equal the challenge stored for that
  // code, and the redirect and client id must be the ones used in the authorize step.
  Response token(const Request& r) {
    std::lock_guard lock(mutex);
    auto form = formOf(r.body);
    auto it = challenges.find(form["code"]);
    // Reading a missing field through the map gives an empty string, which fails the comparison
    // instead of throwing. The code is looked up before anything is compared with its entry.
    if (form["grant_type"] != "authorization_code" || it == challenges.end() ||
        HXCloudCodeChallengeS256(form["code_verifier"]) != it->second.challenge ||
        form["redirect_uri"] != it->second.redirect || form["client_id"] != it->second.clientId ||
        (requireSecret && form["client_secret"] != "box-secret"))
      return json(R"({"error":"invalid_grant","error_description":"The code or verifier is wrong."})", 400);
    // As Google answers for a desktop program's client sent without its secret.
    if (form["client_id"] == "google-client" && !googleSecret.empty() && form["client_secret"] != googleSecret)
      return json(R"({"error":"invalid_request","error_description":"client_secret is missing."})", 400);
    // Done after the checks, so a refused attempt does not use the code up; a repeated exchange
    // then finds nothing.
    challenges.erase(it);  // a code is good once
    ++exchanges;
    // The access token is "at-" and the code, so code-1 gives at-code-1. The APIs recognise it by
    // that prefix.
    return json(R"({"access_token":"at-)" + form["code"] + R"(","token_type":"bearer","expires_in":3600,)"
                R"("refresh_token":"rt-1","account_id":"dbid:AAH4f99","uid":"12345"})");
  }

  // A prefix check: a token from whichever code passes, and "Bearer at-code-1" is one example.
  bool bearerOK(const Request& r) {
    auto it = r.headers.find("Authorization");
    return it != r.headers.end() && it->second.rfind("Bearer at-code-", 0) == 0;
  }

  // What a code was granted for. The entry lives from the authorize request to the successful
  // exchange.
  struct Issued {
    std::string challenge, redirect, clientId;
  };
  SKLoopbackHTTPServer server;
  // Held by the authorize, token and Evernote OAuth handlers while they work on the consent, the
  // codes and the counters.
  std::mutex mutex;
  Consent consent = Consent::grant;
  // When set, the token route wants "box-secret" from whichever client asks, so a client set up
  // without it is refused.
  bool requireSecret = false;
  std::string googleSecret;                    // the secret Google's token endpoint wants, if any
  std::map<std::string, std::string> scopes;   // the scope asked, by client id
  std::string scopeOf(const std::string& clientId) {
    std::lock_guard lock(mutex);
    return scopes[clientId];
  }
  int codes = 0;
  // Successful exchanges of all services together, Evernote's included; zero proves that a sign-in
  // stopped before its tokens.
  int exchanges = 0;
  std::map<std::string, Issued> challenges;
  std::string evernoteCallback;
  std::string evernoteEmail = "ann@example.com";
  std::string googleUser = R"({"sub":"110169484474386276334","email":"ann@example.com","email_verified":true})";
};

// A session that only reads a settings file, scripted by the test.
class SettingsFileSession : public HXCloudSession {
 public:
  // Completes its calls at once on the caller's thread. An empty body means no file, so the error
  // alone is handed over.
  SettingsFileSession(HXCloudAccountPtr account, std::string body, HXCloudErrorPtr error)
      : HXCloudSession(std::move(account)), body_(std::move(body)), error_(std::move(error)) {}
  HXCloudFilePtr rootFolder() const override { return HXCloudFile::make("root", true, true); }
  // Authorized by default, which lets the start-up check test build on this class.
  void isAuthorized(AuthorizedCompletion c) override { c(true); }
  void removeAuthorization(RemoveAuthorizationCompletion c) override { c(cloudAccount(), std::nullopt); }
  void loadFolders(const HXCloudFilePtr&) override {}
  void upload(const HXCloudFilePtr&, const HXCloudFilePtr&, bool) override {}
  void rename(const HXCloudFilePtr&, const std::string&, const HXCloudFilePtr&, bool, CreatePDFBlock) override {}
  void move(const std::vector<HXCloudFilePtr>&, const HXCloudFilePtr&, const HXCloudFilePtr&) override {}
  void downloadSettingsFile(SettingsFileCompletion c) override {
    // Stays null unless there is a body; the completion gets the file and the error side by side.
    HXCloudFilePtr file;
    if (!body_.empty()) {
      file = HXCloudFile::make(kHXCloudSettingsFileName, false, false);
      file->setFileData(PlistData(body_.begin(), body_.end()));
    }
    c(file, error_);
  }

 private:
  std::string body_;
  HXCloudErrorPtr error_;
};

// Drives the shared sign-in manager against the fakes. Each test calls signIn and reads the posted
// dictionary through status and result; the manager, configuration and session makers are shared
// by the process, so what a test changes there has to be put back.
class SignIn : public ::testing::Test {
 protected:
  void SetUp() override {
    // Members are built before SetUp, with the home first, so these shared objects are reloaded
    // once the temporary home is in place.
    SKConfig::reload();
    SKKeychain::sharedKeychain().reload();
    auto& manager = HXCloudAuthManager::sharedInstance();
    manager.setupWithDropboxInfoGoogleDriveInfoOneDriveInfoBoxInfoEvernoteInfo(
        HXCloudDropboxInfo("dropbox-key"),
        HXCloudGoogleDriveInfo("google-client", *URL::URLWithString("http://127.0.0.1/"), std::nullopt),
        HXCloudOneDriveInfo("onedrive-app", std::nullopt), HXCloudBoxInfo("box-client", "box-secret"),
        HXCloudEvernoteInfo("evernote-key", "evernote-secret"));
    // The scripted browser: fetches the authorize address and follows its redirect.
    manager.setUserAgent([](const URL& url) {
      // No completion is needed: what counts is that following the redirect reaches the manager's
      // listener.
      NSURLSession::sharedSession()->dataTaskWithURL(url, nullptr)->resume();
    });
    observer = NotificationObservation(NSNotificationCenter::defaultCenter(), HXCloudAuthNotification, nullptr,
                                       [this](const NSNotification& n) { posted.push_back(n.userInfo); });
  }
  void TearDown() override {
    // A null maker removes what a test registered, so later tests don't get its sessions.
    for (auto service : kHXCloudAllServices) HXCloudSessionFactory::registerSessionMaker(service, nullptr);
    // One test shortens this limit; clearing it restores the default.
    SKConfig::setValueForKey("cloud.signInTimeoutSeconds", std::nullopt);
  }

  // Signs in to `service` and waits for the one notification.
  PlistDictionary signIn(HXCloudService service) {
    // Cleared so that a notification from an earlier sign-in in the same test isn't taken for this
    // one.
    posted.clear();
    HXCloudAuthManager::sharedInstance().authorizeFromViewControllerCloudService(nullptr, service);
    EXPECT_TRUE(MainRunLoop::runUntil([&] { return !posted.empty(); }, 30));
    // Keeps running after the first notification, so a second one would arrive and fail the count
    // below.
    MainRunLoop::drainUntilIdle(0.3);
    EXPECT_EQ(posted.size(), 1u);
    // Empty when nothing was posted; status then gives "" and result gives a failure, so the
    // caller can go on safely.
    return posted.empty() ? PlistDictionary{} : posted.front();
  }

  static std::string status(const PlistDictionary& info) {
    // Yields an empty string when the dictionary or its status is absent, which matches no
    // expected status.
    const auto* dict = info.count(kHXCloudAuthResultDictKey) ? info.at(kHXCloudAuthResultDictKey).asDictionary() : nullptr;
    return dict && dict->count("status") ? *dict->at("status").asString() : "";
  }
  // Rebuilds the result from its posted form, so the tests check what an observer can really read.
  // An unreadable one fails the test and is replaced by an error, sparing callers a separate
  // check.
  static HXCloudAuthResult result(const PlistDictionary& info) {
    auto r = HXCloudAuthResultFromPlist(info.count(kHXCloudAuthResultKey) ? info.at(kHXCloudAuthResultKey) : PlistValue());
    EXPECT_TRUE(r.has_value());
    return r.value_or(HXCloudAuthResult(NSError("test", 0, "no result posted")));
  }

  // The order matters: the home comes first because the fakes write configuration, and the
  // observer comes last so that it is destroyed before the list its block appends to.
  TempHome home;
  FakeServices fake;
  std::vector<PlistDictionary> posted;
  NotificationObservation observer;
};

}  // namespace

TEST(OAuth2, PKCEChallengeIsTheRFC7636Example) {
  EXPECT_EQ(HXCloudCodeChallengeS256("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
            "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
  // Two calls must differ, and 64 characters lie within the 43 to 128 that PKCE allows.
  std::string verifier = HXCloudMakeCodeVerifier();
  EXPECT_EQ(verifier.size(), 64u);
  EXPECT_NE(verifier, HXCloudMakeCodeVerifier());
  EXPECT_EQ(HXCloudMakeState().size(), 32u);
}

TEST(OAuth1, SignatureOfThePublishedExample) {
  // The worked example of a widely used API's documentation for HMAC-SHA1 request signing.
  HXCloudOAuth1Parameters params = {
      {"status", "Hello Ladies + Gentlemen, a signed OAuth request!"},
      {"include_entities", "true"},
      {"oauth_consumer_key", "xvz1evFS4wEEPTGEFPHBog"},
      {"oauth_nonce", "kYjzVBB8Y0ZFabxSWbWovY3uYSQ2pTgmZeNu2VS4cg"},
      {"oauth_signature_method", "HMAC-SHA1"},
      {"oauth_timestamp", "1318622958"},
      {"oauth_token", "379629081-TrCcUDmFiGpMDrEGElAFRpVFFO2IwXVlP3tqZFKd"},
      {"oauth_version", "1.0"},
  };
  // The method is passed in lower case to show that the base string raises it to POST.
  std::string base = HXCloudOAuth1BaseString("post", "https://api.twitter.com/1.1/statuses/update.json", params);
  // Parameters are sorted by name, so include_entities comes first although status was given
  // before it.
  EXPECT_EQ(base.rfind("POST&https%3A%2F%2Fapi.twitter.com%2F1.1%2Fstatuses%2Fupdate.json&include_entities%3Dtrue%26", 0), 0u)
      << base;
  EXPECT_EQ(HXCloudOAuth1Signature(base, "kAcSOqF21Fu85e7zjz7ZN2U4ZRhfV3WpwPAoE3Z7kBw",
                                   "LsukesMgRwP8rfpOu3erTl4C94tRXMEQjU6YOh0gV"),
            "hCtSmYh+iHYCEqBWrE7C7hYmtUk=");
}

// Runs a full sign-in per service and checks which field of its answer becomes the user id and
// which the e-mail. Google gives sub, Dropbox account_id, OneDrive and OneNote the drive owner's
// id, Box its user id, Evernote the numeric id.
TEST_F(SignIn, EachServiceLinksItsAccountByTheIdentityRule) {
  fake.requireSecret = false;
  struct Case {
    HXCloudService service;
    // The OneDrive answer holds no address, so the owner's display name takes the place of the
    // e-mail.
    std::string userId, email;
    // Whether the token route demands the secret. True for Box alone, the one OAuth 2 client set
    // up with a secret.
    bool secret;
  } cases[] = {
      {HXCloudService::googleDrive, "110169484474386276334", "ann@example.com", false},
      {HXCloudService::dropbox, "dbid:AAH4f99", "ann@example.com", false},
      {HXCloudService::oneDrive, "efee1b77fb3b4f65", "Ann Example", false},
      {HXCloudService::oneNote, "efee1b77fb3b4f65", "Ann Example", false},
      {HXCloudService::box, "11446498", "ann@example.com", true},
      {HXCloudService::evernote, "123", "ann@example.com", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(accountTypeForCloudService(c.service));
    fake.requireSecret = c.secret;
    auto info = signIn(c.service);
    ASSERT_EQ(status(info), "success");
    auto r = result(info);
    ASSERT_TRUE(r.ok()) << r.error().message;
    EXPECT_EQ(r.value()->userId(), c.userId);
    EXPECT_EQ(r.value()->email(), c.email);
    EXPECT_EQ(r.value()->displayName(), c.email);
    EXPECT_EQ(r.value()->cloudService(), c.service);
    const auto& dict = *info.at(kHXCloudAuthResultDictKey).asDictionary();
    EXPECT_EQ(dict.at("account").asDictionary()->at(kHXCloudAccountKeyServiceRawValue), PlistValue(rawValue(c.service)));
    // Saved, and its tokens only in the keychain.
    auto saved = HXCloudUserDefaults::loadAccounts({c.service});
    ASSERT_TRUE(saved);
    bool found = false;
    // The service is compared too, since the OneDrive and OneNote accounts have the same user id.
    for (const auto& a : *saved) found |= a->userId() == c.userId && a->cloudService() == c.service;
    EXPECT_TRUE(found);
    // Tokens are looked up by the account's key, separately from the saved account.
    auto tokens = HXCloudLoadTokens(r.value()->key());
    ASSERT_TRUE(tokens.ok() && tokens->has_value());
    // The Evernote exchange returns no refresh token, so there is nothing to compare.
    if (c.service != HXCloudService::evernote) {
      EXPECT_EQ((*tokens)->refreshToken, std::optional<std::string>("rt-1"));
    }
    // "at-code" starts each access token of the OAuth 2 fake; finding it in the user defaults
    // would mean a token was saved with the account.
    EXPECT_EQ(NSUserDefaults::standardUserDefaults()->objectForKey(kHXCloudAccountsDefaultsKey).toJSONString().find("at-code"),
              std::string::npos);
  }
  // One exchange per service in the table: a sign-in must not redeem its code twice or skip the
  // step.
  EXPECT_EQ(fake.exchanges, 6);
  // An Evernote user without e-mail is named by the display name.
  fake.evernoteEmail.clear();
  auto r = result(signIn(HXCloudService::evernote));
  ASSERT_TRUE(r.ok()) << r.error().message;
  EXPECT_EQ(r.value()->email(), "Ann Example");
  auto tokens = HXCloudLoadTokens(r.value()->key());
  ASSERT_TRUE(tokens.ok() && tokens->has_value());
  // The extra fields of the token answer are kept with the tokens, already percent-decoded.
  EXPECT_EQ((*tokens)->raw["edam_noteStoreUrl"], PlistValue("https://example.com/shard/s1/notestore"));
}

// Covers sign-ins that end without a code. A denial is reported as canceled, whereas a foreign or
// missing redirect runs into the time limit and is an error.
TEST_F(SignIn, CancelDenialForeignStateAndARedirectThatNeverComes) {
  // Shortened so that the cases which wait for a redirect end quickly.
  SKConfig::setValueForKey("cloud.signInTimeoutSeconds", "1");
  const std::string noAnswer = "No answer came from the sign-in page in time.";
  struct Case {
    Consent consent;
    HXCloudService service;
    // An empty message stands for a cancel and picks the branch in the loop below.
    std::string status, message;
  } cases[] = {
      {Consent::deny, HXCloudService::googleDrive, "canceled", ""},
      {Consent::deny, HXCloudService::dropbox, "canceled", ""},
      // A redirect with another sign-in's state is refused by the listener; nothing links, and
      // the sign-in ends saying that no answer came when its own redirect does not come.
      {Consent::foreignState, HXCloudService::box, "error", noAnswer},
      {Consent::foreignState, HXCloudService::dropbox, "error", noAnswer},
      {Consent::never, HXCloudService::oneDrive, "error", noAnswer},
      {Consent::never, HXCloudService::googleDrive, "error", noAnswer},
      {Consent::deny, HXCloudService::evernote, "canceled", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(accountTypeForCloudService(c.service) + " " + c.status);
    fake.consent = c.consent;
    auto info = signIn(c.service);
    EXPECT_EQ(status(info), c.status);
    auto r = result(info);
    if (c.message.empty()) {
      // A cancel is still not a success; this helper is what tells it from a real error.
      EXPECT_TRUE(HXCloudSignInWasCancelled(r));
    } else {
      ASSERT_FALSE(r.ok());
      EXPECT_FALSE(HXCloudSignInWasCancelled(r));
      EXPECT_EQ(r.error().message, c.message);
    }
  }
  // None of the seven cases got as far as a token, so the code from the foreign redirect was not
  // tried either.
  EXPECT_EQ(fake.exchanges, 0);
  // With no account saved, the loader gives no list at all rather than an empty one.
  EXPECT_EQ(HXCloudUserDefaults::loadAccounts({HXCloudService::dropbox, HXCloudService::box}), std::nullopt);
}

TEST_F(SignIn, AServiceWithoutAppCredentialsIsNotConfiguredWhicheverItIs) {
  // Replaces the set-up made by the fixture; the next test's SetUp puts the credentials back.
  HXCloudAuthManager::sharedInstance().setupWithDropboxInfoGoogleDriveInfoOneDriveInfoBoxInfoEvernoteInfo(
      HXCloudDropboxInfo(""), HXCloudGoogleDriveInfo("", *URL::URLWithString("http://127.0.0.1/"), std::nullopt),
      HXCloudOneDriveInfo("", std::nullopt), HXCloudBoxInfo("", ""), HXCloudEvernoteInfo("", ""));
  for (auto service : {HXCloudService::googleDrive, HXCloudService::dropbox, HXCloudService::oneDrive,
                       HXCloudService::oneNote, HXCloudService::box, HXCloudService::evernote}) {
    SCOPED_TRACE(accountTypeForCloudService(service));
    // The error still arrives as a notification, so a screen waiting for a result is not left
    // hanging.
    auto info = signIn(service);
    EXPECT_EQ(status(info), "error");
    auto r = result(info);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().domain, kHXCloudSignInErrorDomain);
    EXPECT_EQ(r.error().code, HXCloudSignInNotConfiguredError);
    // The posted form carries the reason as a word, next to the numeric code of the restored
    // error.
    EXPECT_EQ(info.at(kHXCloudAuthResultKey).asDictionary()->at("errorCode"), PlistValue("not_configured"));
    EXPECT_NE(r.error().message.find("no app credentials"), std::string::npos) << r.error().message;
  }
  // The check comes before the exchange: the token route was not used successfully by one of them.
  EXPECT_EQ(fake.exchanges, 0);
}

// The user consents and a code arrives, but the token route answers 400. The server's
// error_description becomes the message, and the failure is classed as an authentication error.
TEST_F(SignIn, ARefusedCodeExchangeIsAnErrorAndLinksNothing) {
  fake.requireSecret = true;  // the Dropbox app sends none, so the fake refuses it
  auto info = signIn(HXCloudService::dropbox);
  EXPECT_EQ(status(info), "error");
  auto r = result(info);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(HXCloudSignInErrorCode(r.error()), HXCloudError::ErrorCode::authentication);
  EXPECT_EQ(r.error().message, "The code or verifier is wrong.");
  // An account is saved only after its tokens are there, so the refusal leaves nothing behind.
  EXPECT_EQ(HXCloudUserDefaults::loadAccounts({HXCloudService::dropbox}), std::nullopt);
}

TEST_F(SignIn, AGoogleUserWithoutEmailIsAnErrorAndWebDAVPostsNothing) {
  // The request itself succeeds, but without an e-mail there is nothing to name the account by.
  fake.googleUser = R"({"sub":"1"})";
  auto r = result(signIn(HXCloudService::googleDrive));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(HXCloudSignInErrorCode(r.error()), HXCloudError::ErrorCode::fileUpload);
  // WebDAV posts nothing.
  posted.clear();
  // WebDAV has no sign-in page, so the call returns without a result; the drain below gives a
  // stray notification time to show up.
  HXCloudAuthManager::sharedInstance().authorizeFromViewControllerCloudService(nullptr, HXCloudService::webDAV);
  MainRunLoop::drainUntilIdle(0.3);
  EXPECT_TRUE(posted.empty());
}

// The saved account is examined straight after the notification, so the folder from the settings
// file must already be on it. A broken file or a failed download leaves the account linked,
// without a folder and without an error.
TEST_F(SignIn, TheSettingsFileIsReadBeforeTheNotification) {
  struct Case {
    std::string body;
    HXCloudErrorPtr error;
    bool autoUpload;
    std::optional<std::string> folderId;
    bool accountError;
  } cases[] = {
      {R"({"uploadFolderId":"f1","uploadFolderName":"Scans","uploadFolderPath":"Scans"})", nullptr, false, "f1", false},
      {"not json", nullptr, false, std::nullopt, false},
      {"", HXCloudError::make(HXCloudError::ErrorCode::missingFolder), false, std::nullopt, false},
  };
  for (const auto& c : cases) {
    // The case is captured by value, because the registered maker outlives this turn of the loop.
    HXCloudSessionFactory::registerSessionMaker(HXCloudService::box, [c](const HXCloudAccountPtr& account) {
      return std::make_shared<SettingsFileSession>(account, c.body, c.error);
    });
    fake.requireSecret = true;
    auto info = signIn(HXCloudService::box);
    ASSERT_EQ(status(info), "success");
    auto saved = HXCloudUserDefaults::loadAccounts({HXCloudService::box});
    // The same user links three times and stays one account. The later cases expect no folder, so
    // a new sign-in also replaces the folder that the first case saved.
    ASSERT_TRUE(saved && saved->size() == 1);
    const auto& account = saved->front();
    if (c.folderId) {
      ASSERT_TRUE(account->uploadFolderInfo());
      EXPECT_EQ(account->uploadFolderInfo()->at(kHXUploadFolderId), PlistValue(*c.folderId));
    } else {
      EXPECT_FALSE(account->uploadFolderInfo());
    }
    EXPECT_EQ(account->error() != nullptr, c.accountError);
  }
}

TEST_F(SignIn, ADropboxRedirectIsTakenOnlyFromTheListenerOfASignInUnderWay) {
  auto& manager = HXCloudAuthManager::sharedInstance();
  // An app-scheme address with a token, a loopback address with a code, and a foreign host. With
  // no sign-in under way each is declined, whatever its parameters say.
  for (const char* url : {"db-dropbox-key://2/token#access_token=x&uid=1&state=a",
                          "http://127.0.0.1:1/?code=x&state=0123456789abcdef0123456789abcdef",
                          "https://example.com/?code=x&state=y"}) {
    EXPECT_FALSE(manager.handleDropboxRedirectWithUrl(*URL::URLWithString(url))) << url;
  }
  MainRunLoop::drainUntilIdle(0.3);
  EXPECT_TRUE(posted.empty());
}

// Three saved accounts take three paths: no session can be made, the session says it is
// authorized, and no maker exists. Only the first is marked with an authentication error.
TEST_F(SignIn, TheStartUpCheckMarksAccountsWithoutAWorkingSession) {
  HXCloudAccount noSession("g1", "ann@example.com", HXCloudService::googleDrive);
  HXCloudAccount stillGood("b1", "bob@example.com", HXCloudService::box);
  // A service whose connection this build lacks: nothing can be asked, and nothing is marked.
  HXCloudAccount notInThisBuild("n1", "dan@example.com", HXCloudService::oneNote);
  // A different error set beforehand shows whether the check leaves it alone.
  stillGood.setError(HXCloudError::make(HXCloudError::ErrorCode::missingFolder));
  HXCloudUserDefaults::saveCloudAccount(noSession);
  HXCloudUserDefaults::saveCloudAccount(stillGood);
  HXCloudUserDefaults::saveCloudAccount(notInThisBuild);
  // The Google Drive session finds no authorization for its user: none is made.
  HXCloudSessionFactory::registerSessionMaker(HXCloudService::googleDrive,
                                              [](const HXCloudAccountPtr&) { return HXCloudSessionPtr(); });
  // Counts the checks that have answered and returned: once the box account's has, its worker has
  // saved the account and queued its removal from the pending list.
  struct CountedSession : SettingsFileSession {
    CountedSession(HXCloudAccountPtr account, std::shared_ptr<std::atomic<int>> answered)
        : SettingsFileSession(std::move(account), "", nullptr), answered_(std::move(answered)) {}
    void isAuthorized(AuthorizedCompletion c) override {
      // The base runs the completion before it returns, so the count goes up after the check has
      // been handled, not merely started.
      SettingsFileSession::isAuthorized(std::move(c));
      ++*answered_;
    }
    std::shared_ptr<std::atomic<int>> answered_;
  };
  // Shared with the sessions, so the counter stays valid for as long as one of them exists.
  auto answered = std::make_shared<std::atomic<int>>(0);
  HXCloudSessionFactory::registerSessionMaker(HXCloudService::box, [answered](const HXCloudAccountPtr& account) {
    return std::make_shared<CountedSession>(account, answered);
  });
  // Called last: the accounts and the makers it looks for have to be there already.
  HXCloudAuthManager::sharedInstance().postSetup();
  // Reads the saved state afresh on each call, which is what makes it usable for polling. No
  // account and an account without an error both give nullopt.
  auto errorOf = [](HXCloudService service) -> std::optional<HXCloudError::ErrorCode> {
    auto saved = HXCloudUserDefaults::loadAccounts({service});
    if (!saved || saved->empty() || !saved->front()->error()) return std::nullopt;
    return saved->front()->error()->errorCode();
  };
  EXPECT_TRUE(MainRunLoop::runUntil([&] { return errorOf(HXCloudService::googleDrive).has_value(); }, 10));
  EXPECT_EQ(errorOf(HXCloudService::googleDrive), HXCloudError::ErrorCode::authentication);
  // Still authorized: saved again unchanged, its earlier error kept.
  EXPECT_TRUE(MainRunLoop::runUntil(
      [&] { return *answered == 1 && HXCloudAuthManager::sharedInstance().pendingSessions().empty(); }, 10));
  EXPECT_EQ(errorOf(HXCloudService::box), HXCloudError::ErrorCode::missingFolder);
  // Waits until the queues are empty, so that a late mark on the OneNote account would be seen by
  // the next check.
  MainRunLoop::runUntil([] { return DispatchIsIdle(); }, 10);
  EXPECT_EQ(errorOf(HXCloudService::oneNote), std::nullopt);
}

namespace {

// openssl's test server on a free loopback port with a self-signed certificate made for it: a
// TLS peer whose certificate nobody trusts.
class SelfSignedTLSServer {
 public:
  // Makes the certificate, finds a free port, starts the server and waits until it accepts
  // connections. If a step fails the constructor returns early and listening() stays false, which
  // the test has to check first.
  explicit SelfSignedTLSServer(const std::filesystem::path& folder) {
    const std::string key = (folder / "key.pem").string(), cert = (folder / "cert.pem").string();
    const std::string make = "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 -keyout '" + key +
                             "' -out '" + cert + "' >/dev/null 2>&1";
    if (std::system(make.c_str()) != 0) return;
    // Binding to port 0 lets the system pick a free port, which getsockname then reads back. The
    // probe is closed before the server starts, as the server must bind the same port.
    int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length) == 0)
      port_ = ntohs(address.sin_port);
    ::close(probe);
    if (port_ == 0) return;
    pid_ = ::fork();
    // The child replaces itself with openssl. If that fails it leaves by _exit, so that the
    // parent's exit handlers and buffers are not run a second time.
    if (pid_ == 0) {
      const std::string accept = "127.0.0.1:" + std::to_string(port_);
      ::execlp("openssl", "openssl", "s_server", "-quiet", "-www", "-accept", accept.c_str(), "-cert", cert.c_str(),
               "-key", key.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    // Up to 200 tries with 25 ms between them, about 5 seconds. A new socket is used per try,
    // since one whose connect failed should not be reused.
    for (int i = 0; i < 200 && !listening_; ++i) {
      int s = ::socket(AF_INET, SOCK_STREAM, 0);
      address.sin_port = htons(static_cast<uint16_t>(port_));
      listening_ = ::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
      ::close(s);
      if (!listening_) std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
  }
  ~SelfSignedTLSServer() {
    // The guard matters: with pid_ still at -1, kill would signal every process this user may
    // signal. waitpid then collects the child, so no zombie is left.
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  bool listening() const { return listening_; }
  // Uses the numeric address, the same as the certificate's name, which leaves the missing trust
  // as the reason for refusal.
  std::string url(const std::string& path) const { return "https://127.0.0.1:" + std::to_string(port_) + path; }

 private:
  int port_ = 0;
  pid_t pid_ = -1;
  bool listening_ = false;
};

}  // namespace

// A token endpoint whose certificate is refused: the failure says it was the certificate, not
// the internet connection.
TEST_F(SignIn, ARefusedCertificateIsNamed) {
  SelfSignedTLSServer tls(home.scratch());
  ASSERT_TRUE(tls.listening());
  for (auto service : {HXCloudService::box, HXCloudService::oneDrive}) {
    SCOPED_TRACE(accountTypeForCloudService(service));
    // Only the token address is moved to the TLS server. The authorize step still runs on the fake
    // and grants a code, so the failure comes from the exchange. The fake's destructor clears both
    // keys.
    SKConfig::setValueForKey(service == HXCloudService::box ? "box.tokenURL" : "onedrive.tokenURL", tls.url("/token"));
    auto r = result(signIn(service));
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error().message.find("certificate"), std::string::npos) << r.error().message;
  }
}

// The notification comes from the manager; the scopes asked are the framework's defaults; and a
// Google "Desktop app" client's secret, when configured, goes with the code exchange.
TEST_F(SignIn, TheManagerPostsWithItsScopesAndGoogleGetsItsClientSecret) {
  // Addresses for comparison only; the objects behind them are not used.
  std::vector<const void*> objects;
  NotificationObservation senders(NSNotificationCenter::defaultCenter(), HXCloudAuthNotification, nullptr,
                                  [&](const NSNotification& n) { objects.push_back(n.object.get()); });
  fake.googleSecret = "g-secret";
  // The fake now wants a secret that the client doesn't have yet, and its description reaches the
  // caller as the message.
  auto refused = result(signIn(HXCloudService::googleDrive));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message, "client_secret is missing.");
  // Set after the manager was set up, so the value has to be read at the time of the sign-in.
  SKConfig::setValueForKey("googledrive.clientSecret", std::string("g-secret"));
  auto linked = result(signIn(HXCloudService::googleDrive));
  // Cleared at once, since neither TearDown nor the fake's destructor touches this key.
  SKConfig::setValueForKey("googledrive.clientSecret", std::nullopt);
  EXPECT_TRUE(linked.ok()) << linked.error().message;
  // Recorded by the fake from the authorize request, so this is the scope as it was sent, joined
  // by spaces.
  EXPECT_EQ(fake.scopeOf("google-client"),
            "https://www.googleapis.com/auth/drive https://www.googleapis.com/auth/drive.appdata email");
  ASSERT_TRUE(result(signIn(HXCloudService::oneDrive)).ok());
  EXPECT_EQ(fake.scopeOf("onedrive-app"), "offline_access onedrive.readwrite office.onenote_update wl.signin wl.offline_access");
  // Three sign-ins, one of them refused: the failure is posted by the manager too.
  ASSERT_EQ(objects.size(), 3u);
  for (const void* object : objects) EXPECT_EQ(object, &HXCloudAuthManager::sharedInstance());
}
