// The settings' leaf screens as a new user meets them through the program: the tag list, the scan
// size that the next scan uses, the FAQ and the other apps read from loopback fakes of the help
// server, the app-list service and the store lookup, pages handed to the web browser, and what
// "Tell a friend" hands each service.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "Skanvo/commands/tests/ProgramRun.h"
#include "platform/imageio/ImageIO.h"
#include "platform/net/SKLoopbackHTTPServer.h"
#include "platform/testing/TempHome.h"

namespace {

namespace fs = std::filesystem;

// Sets a variable for as long as the object lives, so the program runs started meanwhile see it.
// Only the pointer to the name is kept, so the name must outlive the object; string literals do.
class ScopedEnvironment {
 public:
  ScopedEnvironment(const char* name, const std::string& value) : name_(name) { ::setenv(name, value.c_str(), 1); }
  ~ScopedEnvironment() { ::unsetenv(name_); }

 private:
  const char* name_;
};

SKLoopbackHTTPServer::Response reply(std::string body) {
  SKLoopbackHTTPServer::Response response;
  response.body = std::move(body);
  return response;
}

// A web browser standing in for the user's: it writes the address it was given into `log`.
std::string browserScript(const fs::path& folder, const fs::path& log) {
  const fs::path script = folder / "browser";
  // Appending gives one line per opened address, so the tests can count the openings. The stream
  // is a temporary and is closed before the script is made executable.
  std::ofstream(script) << "#!/bin/sh\necho \"$1\" >> '" << log.string() << "'\n";
  ::chmod(script.c_str(), 0700);
  return script.string();
}

// A file that doesn't exist gives an empty list, which here means that the browser was never
// started.
std::vector<std::string> linesOf(const fs::path& file) {
  std::vector<std::string> lines;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Each test gets its own home folder, a loopback server for the help, app-list and lookup
// services, and a script as the browser. The members set the variables that don't depend on the
// server; SetUp registers the answers, starts the server and only then publishes its address to
// the program.
class SettingsProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    // One https and one http address, so that the same list serves both the page that opens and
    // the one that is refused.
    server.onReturn("GET", "/", reply(R"([{"title": "How do I scan?", "url": "https://help.example.com/scan"},
                                          {"title": "Old page", "url": "http://help.example.com/old"}])"));
    server.onReturn("GET", "/apps", reply(R"({"apps": ["555", "200"]})"));
    // An icon server that takes its time: the run must not wait for it when the screen is done.
    SKLoopbackHTTPServer::Response icon = reply("");
    icon.delaySeconds = 60;
    server.onReturn("GET", "/icon.png", icon);
    // Registered before the server has an address, so the handler reads `slowIcon` through `this`
    // when a request comes, by which time SetUp has filled it in.
    server.on("GET", "/lookup", [this](const SKLoopbackHTTPServer::Request& request) {
      if (request.parameter("id") != "200") return reply(R"({"resultCount": 0, "results": []})");
      // In this raw string `\n` is a JSON escape, so the description has two lines. The listing is
      // expected to show only the first, and the name only up to the bar.
      return reply(R"({"resultCount": 1, "results": [{"trackName": "Fax Burner | Send Fax+", "description":
                   "Fax from your phone.\nNo machine needed.", "trackViewUrl": "https://apps.example.com/app/id200",
                   "artworkUrl100": ")" + slowIcon + R"("}]})");
    });
    // A failure here is fatal and gtest then skips the test body, so no test runs without its
    // server.
    ASSERT_TRUE(server.start());
    slowIcon = server.URLForPath("/icon.png").absoluteString();
    // The program reads the services' addresses from its configuration, here the environment.
    const std::string address = server.URLForPath("/").absoluteString();
    // All three services share one server and are told apart by path. The objects are held by
    // pointer because destroying a temporary copy would unset the variable again.
    for (const char* name : {"SKANVO_HELP_SERVERURL", "SKANVO_MOREAPPS_APPRELAYBASEURL", "SKANVO_MOREAPPS_LOOKUPBASEURL"})
      addresses.emplace_back(std::make_unique<ScopedEnvironment>(name, address));
  }

  // Members are built in this order: `opened` and `browser` use the home folder in their
  // initialisers, so it has to come first.
  TempHome home;
  SKLoopbackHTTPServer server;
  fs::path opened = home.scratch() / "opened.txt";
  ScopedEnvironment browser{"SKANVO_URL_OPENER", browserScript(home.scratch(), opened)};
  std::vector<std::unique_ptr<ScopedEnvironment>> addresses;
  std::string slowIcon;
  // The same number as the first entry of the app list, which makes that entry the running app
  // itself.
  ScopedEnvironment ownApp{"SKANVO_APPSTORE_APPID", "555"};
};

TEST_F(SettingsProgram, TheFAQIsReadAndItsPagesOpenInTheBrowser) {
  auto listed = runSkanvo("settings help", false);
  ASSERT_EQ(listed.status, 0) << listed.out;
  EXPECT_EQ(listed.out, "1. How do I scan?\n2. Old page\n");

  auto page = runSkanvo("settings help 1", false);
  ASSERT_EQ(page.status, 0) << page.out;
  EXPECT_EQ(page.out, "How do I scan?\nopened https://help.example.com/scan\n");
  // Comparing the whole list shows that the address arrived unchanged and that listing the
  // questions opened nothing.
  EXPECT_EQ(linesOf(opened), std::vector<std::string>{"https://help.example.com/scan"});

  auto refused = runSkanvo("settings help 2");
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.out.find("not a secure (https) web address"), std::string::npos) << refused.out;
  // The list has two entries. A number past its end exits with 2, while an entry that exists but
  // can't be opened exits with 1.
  EXPECT_EQ(runSkanvo("settings help 3").status, 2);
  EXPECT_EQ(linesOf(opened).size(), 1u) << "nothing else reached the browser";

  // From here nothing answers at the help address, which stands for a user without a connection.
  server.stop();
  auto offline = runSkanvo("settings help");
  EXPECT_EQ(offline.status, 1);
  EXPECT_NE(offline.out.find("Download Error: Unable to fetch tutorials"), std::string::npos) << offline.out;
}

TEST_F(SettingsProgram, OtherAppsAreListedWithoutThisOneAndOpenTheirStorePage) {
  const auto start = std::chrono::steady_clock::now();
  auto listed = runSkanvo("settings more-apps");
  ASSERT_EQ(listed.status, 0) << listed.out;
  // Takes the first line with its newline. If there is none, npos + 1 wraps to 0 and the empty
  // text fails the comparison.
  EXPECT_EQ(listed.out.substr(0, listed.out.find('\n') + 1), "1. Fax Burner  — Fax from your phone.\n") << listed.out;
  EXPECT_EQ(listed.out.find("still running"), std::string::npos) << listed.out;
  // The icon's answer is held back for 60 seconds, so a run that waited for it would go far past
  // this limit.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(8)) << "the icon still on its way is dropped";
  for (const auto& request : server.receivedRequests())
    EXPECT_NE(request.parameter("id"), "555") << "the app's own identifier is not looked up";

  auto store = runSkanvo("settings more-apps 1", false);
  ASSERT_EQ(store.status, 0) << store.out;
  EXPECT_EQ(linesOf(opened), std::vector<std::string>{"https://apps.example.com/app/id200"});

  // Takes the place of the list registered in SetUp. The failure is told in the body of the reply,
  // so the program has to look there for it.
  server.onReturn("GET", "/apps", reply(R"({"error_code": "maintenance"})"));
  auto failed = runSkanvo("settings more-apps");
  EXPECT_EQ(failed.status, 1);
  EXPECT_NE(failed.out.find("Status Error: Unable to get other apps at this time."), std::string::npos) << failed.out;
}

TEST_F(SettingsProgram, TheChosenFileSizeIsWhatTheNextScanRendersAt) {
  const fs::path sample = fs::path(SKANVO_SOURCE_DIR) / "resources" / "samples" / "desk-page.jpg";
  auto fresh = runSkanvo("settings file-size", false);
  ASSERT_EQ(fresh.status, 0) << fresh.out;
  EXPECT_NE(fresh.out.find("* Medium"), std::string::npos) << fresh.out;

  // The width of the first page's image of a scan onto A4 (8.27 inches) made with `size`.
  auto scannedWidth = [&](const std::string& size, const std::string& name) -> int {
    // The size is chosen in one run and the scan made in another, so the choice has to be saved
    // between them.
    auto chosen = runSkanvo("settings file-size " + size, false);
    EXPECT_EQ(chosen.status, 0) << chosen.out;
    auto scan = runSkanvo("scan --paper-size a4 '" + sample.string() + "'", false);
    EXPECT_EQ(scan.status, 0) << scan.out;
    const std::string package = scan.out.substr(0, scan.out.find('\n'));  // the new document's path
    const fs::path out = home.scratch() / (name + ".jpg");
    auto exported = runSkanvo("export-page '" + package + "' 1 '" + out.string() + "'");
    EXPECT_EQ(exported.status, 0) << exported.out;
    auto image = UIImageWithContentsOfFile(out.string());
    // A picture that can't be read counts as width 0, which fails the width checks below without
    // touching an empty result.
    return image ? static_cast<int>((*image)->size().width) : 0;
  };
  // The page is about as wide as A4 at each preset's resolution; the page's outline as the detector
  // finds it decides the last pixels.
  const int smallest = scannedWidth("smallest", "Small");
  const int large = scannedWidth("large", "Large");
  // 8.27 inches at 100 pixels per inch is 827 pixels, and the tolerance allows about 812 to 842.
  // At 200 it is 1654, give or take 30.
  EXPECT_NEAR(smallest / 100.0, 8.27, 0.15) << smallest;
  EXPECT_NEAR(large / 200.0, 8.27, 0.15) << large;
  // Both scans use the same photo, so an outline slightly off A4 shifts both widths alike and the
  // ratio can be held tighter: 1654 / 827 is 2.
  EXPECT_NEAR(static_cast<double>(large) / smallest, 2.0, 0.01);
  // Expects the size that the last `scannedWidth` call chose, so the large scan must stay last.
  // Parsed values are compared, so spacing and key order don't matter.
  auto json = nlohmann::json::parse(runSkanvo("settings file-size --json", false).out);
  EXPECT_EQ(json["current"], nlohmann::json::parse(R"({"name": "Large", "ppi": 200, "jpegQuality": 0.8})"));
  EXPECT_EQ(runSkanvo("settings file-size huge").status, 2);
}

TEST_F(SettingsProgram, TheTagListAndTellAFriend) {
  auto added = runSkanvo("settings tags --add Receipts --add beta --add Alpha", false);
  ASSERT_EQ(added.status, 0) << added.out;
  // The order ignores case: sorted by bytes, "Receipts" would come before "beta".
  EXPECT_EQ(added.out, "Alpha\nbeta\nReceipts\n");
  auto removed = runSkanvo("settings tags --remove beta --json", false);
  ASSERT_EQ(removed.status, 0) << removed.out;
  EXPECT_EQ(nlohmann::json::parse(removed.out), nlohmann::json::parse(R"(["Alpha", "Receipts"])"));
  // The tag went in the run before, so removing it again is refused, which also shows that the
  // removal was saved.
  EXPECT_EQ(runSkanvo("settings tags --remove beta").status, 2);

  ScopedEnvironment link{"SKANVO_TELLAFRIEND_LINKBASEURL", "https://www.example.com"};
  auto twitter = runSkanvo("settings tell-a-friend --to twitter", false);
  ASSERT_EQ(twitter.status, 0) << twitter.out;
  // The text stays on one line in quotes; in the mail case below its final newline is printed as a
  // backslash and an n. Mail also gets an image, which Twitter doesn't.
  EXPECT_EQ(twitter.out,
            "text: \"Check out Skanvo.  Best app ever! #skanvo\"\nlink: https://www.example.com/link?app=scanner\n");
  auto mail = runSkanvo("settings tell-a-friend --to mail", false);
  EXPECT_EQ(mail.out,
            "text: \"Check out Skanvo on the App store.  Best app ever!\\n\"\n"
            "link: https://www.example.com/link?app=scanner\nimage: 60x60\n");
  EXPECT_EQ(runSkanvo("settings tell-a-friend --to com.apple.UIKit.activity.Print").status, 2);
  EXPECT_EQ(runSkanvo("settings frobnicate").status, 2);
}

}  // namespace
