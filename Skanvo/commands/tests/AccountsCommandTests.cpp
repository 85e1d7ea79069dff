// `skanvo accounts` end to end in one process: the command drives the Cloud Services screen, the
// real sign-in runs against a loopback Box (authorization server and API answering as Box
// documents them), and a scripted browser follows the authorize address to the redirect.
#include <gtest/gtest.h>

#include <mutex>

#include <cstdlib>

#include "HXCloud/core/HXCloudAuthManager.h"
#include "HXCloud/core/HXCloudUserDefaults.h"
#include "HXCloud/testing/HXCloudScriptedService.h"
#include "HXCloud/testing/HXCloudWebDAVFake.h"
#include "platform/dispatch/DispatchEnd.h"
#include "platform/dispatch/MainRunLoop.h"
#include "platform/foundation/NSFileManager.h"
#include "Skanvo/commands/AccountsCommand.h"
#include "platform/net/NSURLSession.h"
#include "platform/net/SKLoopbackHTTPServer.h"
#include "platform/security/SKConfig.h"
#include "platform/security/SKKeychain.h"
#include "platform/testing/TempHome.h"

namespace {

// Sets an environment variable for the life of the object and removes it at the end, so one test's
// settings don't leak into the next. An earlier value is not put back. The name is kept as a bare
// pointer and must outlive the object, as a string literal does; setenv copies the value, so a
// temporary is fine there.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) { setenv(name, value.c_str(), 1); }
  ~ScopedEnv() { unsetenv(name_); }

 private:
  const char* name_;
};

// Carries one sign-in across three requests: /authorize stores the challenge and the code, /token
// checks both, and /2.0/users/me accepts just the token that /token hands out. The handlers
// capture `this`, so the object has to stay in place while the server runs.
struct LoopbackBox {
  SKLoopbackHTTPServer server;
  // The server answers on several threads: the sign-in's requests may overlap.
  std::mutex mutex;
  // Written by /authorize and read by /token, possibly on different server threads, so both
  // strings are touched only with the mutex held.
  std::string issuedCode;
  std::string challenge;

  // Stopped first: a request still being answered must not outlive the state it reads.
  ~LoopbackBox() { server.stop(); }

  LoopbackBox() {
    server.on("GET", "/authorize", [this](const SKLoopbackHTTPServer::Request& r) {
      SKLoopbackHTTPServer::Response answer;
      std::lock_guard lock(mutex);
      challenge = r.parameter("code_challenge").value_or("");
      issuedCode = "box-code";
      answer.status = 302;
      // The state goes back encoded because a character such as & or + in it would otherwise
      // change how the redirect's query is read, and the sign-in would not get back the value it
      // sent.
      answer.headers.emplace("Location", r.parameter("redirect_uri").value_or("") + "?code=box-code&state=" +
                                             URL::percentEncodeQueryValue(r.parameter("state").value_or("")));
      return answer;
    });
    server.on("POST", "/token", [this](const SKLoopbackHTTPServer::Request& r) {
      // A form body has the same syntax as a URL query, so it is hung behind a dummy address to
      // reuse the query parser: "code=box-code&client_secret=s3cret" gives form["code"] ==
      // "box-code".
      auto form = HXCloudQueryParameters(*URL::URLWithString("http://x/?" + r.body));
      SKLoopbackHTTPServer::Response answer;
      std::lock_guard lock(mutex);
      // The verifier sent now must hash to the challenge sent earlier. A linked account therefore
      // proves that the sign-in returned the right code, kept its verifier and took the client
      // secret from the environment; one mismatch is enough for the 400.
      if (form["code"] != issuedCode || HXCloudCodeChallengeS256(form["code_verifier"]) != challenge ||
          form["client_secret"] != "s3cret") {
        answer.status = 400;
        answer.body = R"({"error":"invalid_grant"})";
        return answer;
      }
      answer.body = R"({"access_token":"box-token","token_type":"bearer","expires_in":3600,"refresh_token":"r"})";
      return answer;
    });
    server.on("GET", "/2.0/users/me", [](const SKLoopbackHTTPServer::Request& r) {
      SKLoopbackHTTPServer::Response answer;
      auto auth = r.headers.find("Authorization");
      if (auth == r.headers.end() || auth->second != "Bearer box-token") {
        answer.status = 401;
        return answer;
      }
      answer.body = R"({"type":"user","id":"11446498","login":"ann@example.com"})";
      return answer;
    });
    // EXPECT and not ASSERT, since a fatal assertion returns from its function and can't be used
    // in a constructor.
    EXPECT_TRUE(server.start().ok());
  }
};

// Runs the command in this process and returns its exit status; `out`, when given, is replaced and
// not appended to. Only standard output is captured here, which leaves a caller free to capture
// standard error around the call.
int run(const std::vector<std::string>& args, std::string* out = nullptr) {
  testing::internal::CaptureStdout();
  int status = SVAccountsCommandMain(args);
  std::string printed = testing::internal::GetCapturedStdout();
  // Only the command's own lines: the test program's log shares standard output.
  std::string own;
  size_t start = 0;
  while (start < printed.size()) {
    size_t end = printed.find('\n', start);
    // The newline stays with its line, so the kept text can be compared exactly. With "a\nb", the
    // first pass takes "a\n" (start 0, end 1, two characters) and the second takes "b" and stops
    // for want of a newline.
    std::string line = printed.substr(start, end == std::string::npos ? std::string::npos : end - start + 1);
    if (line.rfind("[20", 0) != 0) own += line;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  if (out) *out = own;
  return status;
}

}  // namespace

TEST(AccountsCommand, LinkListSwitchAndUnlinkThroughTheScreens) {
  TempHome home;
  // The configuration and the keychain are shared by the whole process, so they are reloaded once
  // the new home is in place; otherwise state from an earlier test could show through.
  SKConfig::reload();
  SKKeychain::sharedKeychain().reload();
  LoopbackBox box;
  ScopedEnv id("SKANVO_BOX_CLIENTID", "box-client");
  ScopedEnv secret("SKANVO_BOX_CLIENTSECRET", "s3cret");
  ScopedEnv authorize("SKANVO_BOX_AUTHORIZEURL", box.server.URLForPath("/authorize").absoluteString());
  ScopedEnv token("SKANVO_BOX_TOKENURL", box.server.URLForPath("/token").absoluteString());
  ScopedEnv api("SKANVO_BOX_APIURL", box.server.URLForPath("/2.0").absoluteString());
  // Requesting the authorize address and following its redirect delivers the code to the waiting
  // sign-in. The task needs no completion handler, because the outcome arrives at the redirect
  // address.
  HXCloudAuthManager::sharedInstance().setUserAgent(
      [](const URL& url) { NSURLSession::sharedSession()->dataTaskWithURL(url, nullptr)->resume(); });

  std::string out;
  ASSERT_EQ(run({"link", "box"}, &out), 0);
  EXPECT_EQ(out, "linked Box account ann@example.com\n");
  auto linked = HXCloudUserDefaults::loadAllAccounts(false);
  ASSERT_EQ(linked.size(), 1u);
  // Taken while the account exists: after the unlink there is no account left to ask, yet the key
  // is needed to look for leftover tokens.
  const std::string key = linked[0]->key();
  // Two questions are kept apart: ok() says the keychain could be read, has_value() says tokens
  // were found. After the unlink this keeps a failed read from passing as "no tokens".
  ASSERT_TRUE(HXCloudLoadTokens(key).ok());
  EXPECT_TRUE(HXCloudLoadTokens(key)->has_value());
  // Each start also checks the saved accounts in the background. No Box session is part of this
  // build, so the check has nothing to ask and the account stays as linked: no error at the next
  // start either.
  for (int start = 0; start < 2; ++start) {
    ASSERT_EQ(run({"--json"}, &out), 0);
    EXPECT_EQ(out, R"({"service":"box","email":"ann@example.com","displayName":"ann@example.com","autoUpload":false,)"
                   R"("wifiOnly":true,"uploadFolder":null,"error":null})"
                   "\n");
    // Lets the background check finish before the next start, so that an error it saved would show
    // in the second listing.
    MainRunLoop::runUntil([] { return DispatchIsIdle(); }, 10);
  }

  // Its settings need the connection this build lacks: said so, with the exit status the help
  // gives; unlinking removes the saved account and its tokens.
  testing::internal::CaptureStderr();
  EXPECT_EQ(run({"set", "box", "ann@example.com", "--auto-upload", "on"}), 3);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Box accounts are not available in this build"), std::string::npos);
  EXPECT_EQ(run({"unlink", "box", "nobody@example.com"}), 1);
  ASSERT_EQ(run({"unlink", "box", "ann@example.com"}, &out), 0);
  EXPECT_EQ(HXCloudUserDefaults::loadAllAccounts(false).size(), 0u);
  ASSERT_TRUE(HXCloudLoadTokens(key).ok());
  EXPECT_FALSE(HXCloudLoadTokens(key)->has_value()) << "the unlinked account's tokens stay in the keychain";

  // Each of these is a malformed command line, which gives 2, unlike the well-formed request for
  // an unknown account above, which gives 1.
  struct Case {
    std::vector<std::string> args;
    int status;
  } bad[] = {{{"link"}, 2}, {{"link", "webdav"}, 2}, {{"link", "box", "extra"}, 2}, {{"frobnicate"}, 2},
             {{"set", "box", "a@b.c", "--auto-upload", "maybe"}, 2}, {{"list", "--xml"}, 2}};
  for (const auto& c : bad) EXPECT_EQ(run(c.args), c.status) << c.args.front();
}

TEST(AccountsCommand, ListsRemoteFoldersAndChoosesTheUploadFolderThroughThePicker) {
  TempHome home;
  SKConfig::reload();
  SKKeychain::sharedKeychain().reload();
  HXCloudUserDefaults::saveCloudAccount(HXCloudAccount("u1", "ann@example.com", HXCloudService::box));
  HXCloudUserDefaults::saveCloudAccount(HXCloudAccount("u2", "bob@example.com", HXCloudService::dropbox));
  // No service connection in the program: the commands say so.
  EXPECT_EQ(run({"folders", "box", "ann@example.com"}), 3);
  EXPECT_EQ(run({"folder", "box", "ann@example.com", "/Scans"}), 3);

  // From here on the same commands find a connection, so the two runs expecting status 3 have to
  // come before this object exists.
  HXCloudScriptedService service;
  // Folders are listed by identifier, not by path: /Scans/Receipts is resolved by looking up
  // "Scans" in "root", which gives "s", then "Receipts" in "s", which gives "r".
  service.setFolders("root", {{"Scans", "s"}, {"archive", "a"}});
  service.setFolders("s", {{"Receipts", "r"}});
  service.setFolders("", {{"Inbox", "/inbox"}});
  std::string out;
  ASSERT_EQ(run({"folders", "box", "ann@example.com"}, &out), 0);
  // The order ignores case: by bytes, "Scans" would come before "archive".
  EXPECT_EQ(out, "archive\nScans\n");
  // A path may lack its leading slash or carry a trailing one; the printed path has the full form
  // either way.
  ASSERT_EQ(run({"folders", "box", "ann@example.com", "Scans/", "--json"}, &out), 0);
  EXPECT_EQ(out, "{\"name\":\"Receipts\",\"path\":\"/Scans/Receipts\"}\n");

  ASSERT_EQ(run({"folder", "box", "ann@example.com", "/Scans/Receipts"}, &out), 0);
  EXPECT_EQ(out, "upload folder of Box account ann@example.com: /Box/Scans/Receipts\n");
  // Reads the account back from what was saved, so the checks below cover the stored choice and
  // not just the printed line.
  auto saved = HXCloudAccount::initWithEmailServiceType("ann@example.com", "box");
  ASSERT_NE(saved, nullptr);
  EXPECT_EQ(saved->uploadFolderInfo()->at(kHXUploadFolderId), PlistValue(std::string("r")));
  EXPECT_FALSE(saved->shouldAutoUpload());  // choosing a folder leaves the switch as it was
  // The choice is also written to the service.
  bool settingsFile = false;
  for (const auto& call : service.callsOf("upload")) settingsFile |= call.fileName == ".skanvosettings";
  EXPECT_TRUE(settingsFile);

  // Status 1 marks a proper request that can't be met, such as an unknown folder or account;
  // status 2 marks missing or unknown arguments.
  struct Case {
    std::vector<std::string> args;
    int status;
  } cases[] = {{{"folders", "box", "ann@example.com", "/Nope"}, 1},
               {{"folders", "box", "nobody@example.com"}, 1},
               {{"folder", "dropbox", "bob@example.com", "/"}, 1},  // Dropbox's top has no identifier
               {{"folder", "box", "ann@example.com", "/Scans/Nope"}, 1},
               {{"folders", "box"}, 2},
               {{"folder", "box", "ann@example.com"}, 2},
               {{"folders", "box", "ann@example.com", "--xml"}, 2}};
  for (const auto& c : cases) EXPECT_EQ(run(c.args), c.status) << c.args[0] << " " << c.args.back();
  ASSERT_EQ(run({"folder", "dropbox", "bob@example.com", "Inbox"}, &out), 0);
  EXPECT_EQ(out, "upload folder of Dropbox account bob@example.com: /Dropbox/Inbox\n");
}

TEST(AccountsCommand, AWebDAVAccountLinksThroughItsFormAndItsFoldersAreReal) {
  TempHome home;
  SKConfig::reload();
  SKKeychain::sharedKeychain().reload();
  HXCloudWebDAVFake server("/dav/", "joe", "pw 1");
  server.addCollection("/dav/Scans/");
  server.addCollection("/dav/Scans/2024/");
  auto passwordFile = home.scratch() / "pw";
  // The file ends in a newline that is not part of the password, while the space inside it is; the
  // link below succeeds only if both are handled so.
  ASSERT_TRUE(NSFileManager::writeDataAtomically(passwordFile, std::string_view("pw 1\n")).ok());
  auto wrongFile = home.scratch() / "wrong";
  ASSERT_TRUE(NSFileManager::writeDataAtomically(wrongFile, std::string_view("nope\n")).ok());
  std::string url = server.url("/dav/");

  EXPECT_EQ(run({"link", "webdav", "--url", url, "--user", "joe", "--password-file", wrongFile.string()}), 1);
  EXPECT_EQ(run({"link", "webdav", "--url", "http://example.org/dav/", "--user", "joe", "--password-file",
                 passwordFile.string()}), 1);
  // Neither failed link may leave a half-made account behind.
  EXPECT_TRUE(HXCloudUserDefaults::loadAllAccounts(false).empty());
  std::string out;
  ASSERT_EQ(run({"link", "webdav", "--url", url, "--user", "joe", "--password-file", passwordFile.string(), "--label", "NAS"},
                &out), 0);
  EXPECT_EQ(out, "linked WebDAV account joe at " + url + "\n");

  ASSERT_EQ(run({"folders", "webdav", "joe", "/Scans"}, &out), 0);
  EXPECT_EQ(out, "2024\n");
  // Both "webdav" and "web_dav" name the service on the command line; the JSON listing uses
  // "web_dav".
  ASSERT_EQ(run({"folder", "web_dav", "joe", "/Scans/2024"}, &out), 0);
  EXPECT_EQ(out, "upload folder of WebDAV account joe: /WebDAV/Scans/2024\n");
  auto settings = server.file("/dav/.skanvosettings");
  ASSERT_TRUE(settings);
  // The identifier is the folder's path on the server, with the /dav/ prefix and a closing slash,
  // while uploadFolderPath starts at the account's own top. The /WebDAV prefix is added only for
  // display.
  EXPECT_EQ(*settings, R"({"uploadFolderId":"/dav/Scans/2024/","uploadFolderName":"2024","uploadFolderPath":"/Scans/2024"})");
  ASSERT_EQ(run({"set", "webdav", "joe", "--auto-upload", "on"}), 0);
  ASSERT_EQ(run({"--json"}, &out), 0);
  EXPECT_EQ(out, R"({"service":"web_dav","email":"joe","displayName":"joe","autoUpload":true,"wifiOnly":true,)"
                 R"("uploadFolder":"/WebDAV/Scans/2024","error":null})" "\n");

  // A server that refuses to keep the settings file: the folder is chosen, the command says what failed.
  server.failWith(507, "PUT");
  EXPECT_EQ(run({"folder", "webdav", "joe", "/Scans"}, &out), 1);
  EXPECT_EQ(out, "upload folder of WebDAV account joe: /WebDAV/Scans\n");
  // Ends the forced failure, so the unlink is tested against a server that answers normally again.
  server.failWith(0);
  ASSERT_EQ(run({"unlink", "webdav", "joe"}), 0);
  EXPECT_TRUE(HXCloudUserDefaults::loadAllAccounts(false).empty());
}
