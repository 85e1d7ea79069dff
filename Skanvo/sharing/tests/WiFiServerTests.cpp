// The Wi-Fi download server on loopback: what each path and method gets, the page's list and
// escaping, the alert's texts, a port already taken, exports shared while a document is unchanged,
// and the attacks a server on a shared network meets (traversal names, every method, a flood of
// idle connections, stopping while a download waits for the main queue).
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <atomic>
#include <fstream>
#include <optional>

#include "Skanvo/browser/tests/BrowserFixture.h"
#include "Skanvo/sharing/SVHTTPServer.h"
#include "Skanvo/sharing/localhostAdresses.h"
#include "Skanvo/sharing/tests/RawHTTPClient.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/dispatch/MainRunLoop.h"
#include "platform/uikit/UIDevice.h"

namespace {

namespace fs = std::filesystem;
using namespace browser_fixture;

// Standard error is folded into the captured output, so a failing check can print what the tool
// said. A child that did not exit normally, for instance one ended by a signal, gives -1, a value
// no real exit status (0 to 255) can take.
std::pair<int, std::string> shell(const std::string& command) {
  std::string out;
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  const int status = pclose(pipe);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

// A saved package whose pages have a paper size, so its PDF holds every page.
void makeDocument(const PackageSpec& spec, const fs::path& scratch) {
  // ASSERT leaves only this void function: after a failed step the caller goes on with its next
  // line, and the recorded failure is what marks the test.
  const URL url = makePackage(spec, scratch);
  auto document = std::make_shared<SVDocument>(url);
  ASSERT_TRUE(UIDocument_HXBase::open(document).ok());
  for (long i = 0; i < document->numberOfPages(); ++i) document->setPaperSizeOfUnitsForPage(CGSizeMake(8.5, 11), "inches", i);
  ASSERT_TRUE(UIDocument_HXBase::save(document).ok());
  ASSERT_TRUE(UIDocument_HXBase::close(document).ok());
}

struct Delegate : SVHTTPServerDelegate {
  // Every state the server reported, oldest first; the tests look at back() for the latest.
  std::vector<bool> told;
  void httpServerIsEnabled(SVHTTPServer&, bool enabled) override { told.push_back(enabled); }
};

class WiFiServer : public ::testing::Test {
 protected:
  void SetUp() override {
    // Later tests lean on these specs: the two pages of Receipt are counted by qpdf and one of
    // them is deleted, and "secret" is the password that opens the PDF of Locked.
    makeDocument({"Receipt", 2}, home.scratch());
    makeDocument({"My Scan"}, home.scratch());
    makeDocument({"Locked", 1, {}, "secret"}, home.scratch());
    server = std::make_shared<SVHTTPServer>();
    server->setDelegate(delegate);
    server->setListenAddress("127.0.0.1");
    // With port 0 the system picks a free one, so the tests need no fixed number. The real port is
    // known only once the server has started, which is why it is read back after startServer().
    server->setListenPort(0);
    ASSERT_TRUE(server->startServer().ok());
    port = server->port();
  }
  void TearDown() override {
    server->stopServer();
    // The device is reached through a shared accessor, so a name set by one test would otherwise
    // still be there for the next.
    UIDevice::currentDevice().setName(std::nullopt);
  }

  // A request made from a worker while the main queue runs, as in the app.
  raw_http::Answer fetch(const std::string& method, const std::string& target) {
    // Answer and flag live in shared pointers captured by value, because the worker may still be
    // writing to them after a timeout has ended this function. The flag is stored after the
    // answer, so a true flag means the answer is complete.
    auto answer = std::make_shared<std::optional<raw_http::Answer>>();
    auto done = std::make_shared<std::atomic<bool>>(false);
    // A local copy, since naming the member in the lambda would capture the fixture's this pointer
    // and read the port later, from the worker.
    const int p = port;
    DispatchQueue::global()->async([=] {
      *answer = raw_http::request(p, method, target);
      done->store(true);
    });
    // Running the main queue here is what lets the server's handler open a document; blocking in
    // the request on this thread would leave that work undone. EXPECT is used because ASSERT
    // cannot return from a function with a result.
    EXPECT_TRUE(MainRunLoop::runUntil([&] { return done->load(); }, 60)) << method << " " << target;
    return answer->value_or(raw_http::Answer{});
  }

  // Declared first, so it is destroyed last, after the server and the delegate.
  TempHome home;
  std::shared_ptr<Delegate> delegate = std::make_shared<Delegate>();
  std::shared_ptr<SVHTTPServer> server;
  // The port the server really got; a test that restarts the server has to set it again.
  int port = 0;
};

// Several refused targets are one name in different spellings: %2e%2e decodes to "..", so
// /%2e%2e.pdf asks for the same as /..pdf. In /a%2FReceipt.pdf the part after the decoded slash is
// a real document, and the answer must still be 404, as it is for the plain path
// /x/../Receipt.pdf.
TEST_F(WiFiServer, OnlyThePageAndTheTwoDownloadsOfADocumentAnswer) {
  struct Case {
    std::string target;
    int status;
  } cases[] = {
      {"/", 200},
      {"/Receipt.pdf", 200},
      {"/Receipt.skv", 200},
      {"/My%20Scan.pdf", 200},
      {"/Receipt.pdf?x=../../etc/passwd", 200},  // the query is ignored
      {"/Locked.pdf", 200},                      // protected by its password
      {"/Locked.skv", 404},                      // the archive would hold the pages unprotected
      {"/favicon.ico", 404},
      {"/notes.txt", 404},
      {"/Receipt.txt", 404},
      {"/Receipt", 404},
      {"/Missing.pdf", 404},
      {"/..pdf", 404},
      {"/%2e%2e.pdf", 404},
      {"/..%2F..%2Fetc%2Fpasswd.pdf", 404},
      {"/a%2FReceipt.pdf", 404},
      {"/x/../Receipt.pdf", 404},
      {"/Documents/Receipt.pdf", 404},
      {"/Receipt.skanvo/index.json", 404},
      {"/Rec%00eipt.pdf", 404},
      {"/Rec%0Aeipt.pdf", 404},
      {"/Rec%zzeipt.pdf", 404},
      {"/%", 404},
      {"/.pdf", 404},
  };
  for (const auto& c : cases) {
    // A mismatch does not end the loop, so one run shows each failing target by its text.
    const auto answer = fetch("GET", c.target);
    EXPECT_EQ(answer.status, c.status) << c.target;
  }
  // Nothing was left behind for the refused or missing ones.
  EXPECT_FALSE(fs::exists(AppHome::temporaryDirectory() / "Missing.pdf"));
  EXPECT_FALSE(fs::exists(AppHome::temporaryDirectory() / "Locked.skv"));
}

TEST_F(WiFiServer, OnlyGetAndHeadAreAnswered) {
  const auto get = fetch("GET", "/Receipt.pdf");
  // Proves first that the target itself is good, so a 405 below can only come from the method.
  ASSERT_EQ(get.status, 200);
  // rfind with position 0 can match only at the very start, so this is a "begins with" test.
  EXPECT_EQ(get.body.rfind("%PDF-", 0), 0u);
  const auto head = fetch("HEAD", "/Receipt.pdf");
  EXPECT_EQ(head.status, 200);
  EXPECT_TRUE(head.body.empty());
  // FOO is no registered method: an unknown word must get the same 405 and Allow header as the
  // known methods that are not served.
  for (const char* method : {"POST", "PUT", "DELETE", "PATCH", "OPTIONS", "TRACE", "PROPFIND", "MKCOL", "FOO"}) {
    const auto answer = fetch(method, "/Receipt.pdf");
    EXPECT_EQ(answer.status, 405) << method;
    EXPECT_NE(answer.headers.find("Allow: GET, HEAD"), std::string::npos) << method;
  }
}

TEST_F(WiFiServer, ThePDFIsAWholeFileAndALockedOneIsEncrypted) {
  const fs::path pdf = home.scratch() / "Receipt.pdf", locked = home.scratch() / "Locked.pdf";
  // The stream is a temporary, destroyed at the end of the statement, so the file is flushed and
  // closed before qpdf opens it.
  std::ofstream(pdf, std::ios::binary) << fetch("GET", "/Receipt.pdf").body;
  std::ofstream(locked, std::ios::binary) << fetch("GET", "/Locked.pdf").body;
  auto [status, out] = shell("qpdf --check '" + pdf.string() + "'");
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("File is not encrypted"), std::string::npos) << out;
  EXPECT_EQ(shell("qpdf --show-npages '" + pdf.string() + "'").second, "2\n");
  // For this option exit status 0 means that a password is needed and the one given, here none,
  // does not open the file.
  EXPECT_EQ(shell("qpdf --requires-password '" + locked.string() + "'").first, 0);
  auto [lockedStatus, lockedOut] = shell("qpdf --check --password=secret '" + locked.string() + "'");
  EXPECT_EQ(lockedStatus, 0) << lockedOut;
  // Exit status 0 alone would not prove encryption, since qpdf also accepts a needless password
  // for a plain file. The reported password settles it.
  EXPECT_NE(lockedOut.find("User password = secret"), std::string::npos) << lockedOut;
}

TEST_F(WiFiServer, ThePageListsThePackagesWithTheirNamesEscaped) {
  makeDocument({"Ann & <img src=x onerror=alert(1)> \"Co\""}, home.scratch());
  // One folder has the extension in the wrong case, the other a foreign extension; neither may be
  // listed.
  fs::create_directories(documentsFolder() / "Caps.SKANVO");
  fs::create_directories(documentsFolder() / "Other.folder");
  UIDevice::currentDevice().setName("Ann <b>Host</b>");

  auto listed = server->connection()->listedDocuments();
  std::map<std::string, std::string> urlNames;
  for (const auto& d : listed) urlNames[d.name] = d.urlName;
  // Four are the three packages of SetUp and the one made above. The size is checked before the
  // first lookup with [], which would insert a missing name and change it; for the same reason
  // Caps is looked for with count().
  EXPECT_EQ(urlNames.size(), 4u);
  EXPECT_EQ(urlNames["My Scan"], "My%20Scan");
  EXPECT_FALSE(urlNames.count("Caps"));

  const auto page = fetch("GET", "/");
  ASSERT_EQ(page.status, 200);
  EXPECT_NE(page.headers.find("text/html; charset=utf-8"), std::string::npos);
  EXPECT_NE(page.body.find("Ann &amp; &lt;img src=x onerror=alert(1)&gt; &quot;Co&quot;"), std::string::npos);
  // The escaped name still holds the text "img src", so the search has to include the raw bracket.
  EXPECT_EQ(page.body.find("<img"), std::string::npos);
  EXPECT_EQ(page.body.find("<b>Host"), std::string::npos);
  EXPECT_NE(page.body.find("href=\"/My%20Scan.pdf\""), std::string::npos);
  EXPECT_NE(page.body.find("href=\"/My%20Scan.skv\""), std::string::npos);
  // The link of the markup name leads to its document.
  const std::string encoded = urlNames["Ann & <img src=x onerror=alert(1)> \"Co\""];
  // Requesting the very name the list produced shows that the encoding of the link and the
  // decoding of the request path undo each other.
  EXPECT_EQ(fetch("GET", "/" + encoded + ".pdf").status, 200) << encoded;

  // The page follows the folder: a renamed document shows under its new name at once.
  fs::rename(documentsFolder() / "My Scan.skanvo", documentsFolder() / "Your Scan.skanvo");
  const auto after = fetch("GET", "/").body;
  // With the brackets the search matches only the text of an element, not a link or a longer name.
  EXPECT_EQ(after.find(">My Scan<"), std::string::npos);
  EXPECT_NE(after.find(">Your Scan<"), std::string::npos);
}

TEST_F(WiFiServer, TheAlertNamesTheHostAndThePreferredAddress) {
  // The expected Bonjour name follows from this one: letters become lower case, the typographic
  // apostrophe is dropped and the space turns into a hyphen, giving anns-ipad.
  UIDevice::currentDevice().setName("Ann’s iPad");
  // The rows fix the order of preference: en0 before en1, en1 before eth0, wlan0 before eth0. The
  // third is the telling one, since taking the first key of the sorted map would pick eth0 there.
  // An empty map must give the texts for no connection.
  struct Case {
    std::map<std::string, std::string> addresses;
    std::string title, shown;
  } cases[] = {
      {{{"en0", "10.0.0.2"}, {"en1", "10.0.0.3"}}, "WiFi Sharing Is On", "http://10.0.0.2:"},
      {{{"en1", "10.0.0.3"}, {"eth0", "10.0.0.4"}}, "WiFi Sharing Is On", "http://10.0.0.3:"},
      {{{"eth0", "10.0.0.4"}, {"wlan0", "10.0.0.5"}}, "WiFi Sharing Is On", "http://10.0.0.5:"},
      {{}, "No WiFi Connection", "WiFi access unavailable.  Please connect to a valid WiFi network."},
  };
  for (const auto& c : cases) {
    // The notification is built by hand and passed straight to the server, so the texts do not
    // depend on the network interfaces of the machine running the test.
    NSNotification note{kLocalhostAdressesResolvedNotification,
                        std::make_shared<localhostAdresses::AddressList>(c.addresses), {}};
    server->displayInfoUpdate(&note);
    EXPECT_EQ(server->title_info(), c.title);
    // The expected address stops at the colon; the real port is checked in the Bonjour line below.
    EXPECT_NE(server->address_info().find(c.shown), std::string::npos) << server->address_info();
    if (!c.addresses.empty()) {
      EXPECT_NE(server->address_info().find("(Bonjour)\nhttp://anns-ipad.local:" + std::to_string(port) + "\n"),
                std::string::npos)
          << server->address_info();
    }
  }
  EXPECT_EQ(delegate->told.back(), true);  // the server really runs
}

TEST(LocalhostAdresses, ListsNoLoopbackAndNoIPv6) {
  for (const auto& [name, address] : localhostAdresses::addresses()) {
    in_addr parsed{};
    // inet_pton with AF_INET returns 1 only for a dotted IPv4 address, so an IPv6 text fails here.
    // On a machine with no address to list the loop body does not run and the test passes.
    EXPECT_EQ(inet_pton(AF_INET, address.c_str(), &parsed), 1) << name << " " << address;
    EXPECT_NE(address.rfind("127.", 0), 0u) << name;
    EXPECT_NE(name, "lo");
  }
}

TEST_F(WiFiServer, APortTakenFailsAndReportsTheServerOff) {
  auto delegate2 = std::make_shared<Delegate>();
  auto second = std::make_shared<SVHTTPServer>();
  second->setDelegate(delegate2);
  second->setListenAddress("127.0.0.1");
  // The fixture's server is listening on this address and port, so the second start has to fail.
  second->setListenPort(port);
  NSNotification note{kLocalhostAdressesResolvedNotification,
                      std::make_shared<localhostAdresses::AddressList>(localhostAdresses::AddressList{{"en0", "10.0.0.2"}}), {}};
  // The second server already knows an address to show, and must report itself off all the same
  // when its start fails.
  second->displayInfoUpdate(&note);
  auto started = second->startServer();
  ASSERT_FALSE(started);
  EXPECT_NE(started.error().message.find("is in use by another program"), std::string::npos) << started.error().message;
  EXPECT_FALSE(second->isRunning());
  // Has to stop the test when nothing was told, because back() on an empty vector is undefined.
  ASSERT_FALSE(delegate2->told.empty());
  EXPECT_FALSE(delegate2->told.back());
  EXPECT_EQ(fetch("GET", "/").status, 200);  // the first one is unharmed
}

TEST_F(WiFiServer, DownloadsAtOnceShareOneExportUntilTheDocumentChanges) {
  constexpr int kClients = 12;
  // Sized before the workers start: each writes only its own element and the vector never
  // reallocates, so no lock is needed. The counter goes down after the write, so zero means that
  // all bodies are there.
  auto bodies = std::make_shared<std::vector<std::string>>(kClients);
  auto left = std::make_shared<std::atomic<int>>(kClients);
  const int p = port;
  for (int i = 0; i < kClients; ++i)
    DispatchQueue::global()->async([=] {
      (*bodies)[i] = raw_http::request(p, "GET", "/Receipt.pdf").body;
      --*left;
    });
  ASSERT_TRUE(MainRunLoop::runUntil([&] { return left->load() == 0; }, 120));
  for (const auto& body : *bodies) {
    EXPECT_EQ(body, bodies->front());
    EXPECT_EQ(body.rfind("%PDF-", 0), 0u);
  }
  // Equal bodies could also come from separate exports of the same document; only the counter
  // shows that one was shared.
  EXPECT_EQ(server->connection()->downloads().exportsMade(), 1u);

  // A changed document gets a fresh export; a download still reading the older one reads it whole.
  auto held = std::make_shared<Result<SVHTTPDownloads::Download>>(NSError("test", 1, "not yet"));
  auto heldDone = std::make_shared<std::atomic<bool>>(false);
  auto* connection = server->connection();
  const fs::path package = documentsFolder() / "Receipt.skanvo";
  // Opening the download directly, without HTTP, keeps a descriptor of the older export in the
  // test's hands while the document changes. It runs on a worker for the same reason as fetch: the
  // main queue must stay free to run.
  DispatchQueue::global()->async([=] {
    *held = connection->downloads().open(package, SVHTTPDownloads::Format::PDF, [] { return false; });
    heldDone->store(true);
  });
  ASSERT_TRUE(MainRunLoop::runUntil([&] { return heldDone->load(); }, 60));
  ASSERT_TRUE(*held);
  auto document = std::make_shared<SVDocument>(URL::fileURLWithPath(package.string(), true));
  ASSERT_TRUE(UIDocument_HXBase::open(document).ok());
  // Receipt has pages 0 and 1; without the second its PDF must differ from the one served before.
  ASSERT_TRUE(document->deletePageAtIndex(1).ok());
  ASSERT_TRUE(UIDocument_HXBase::save(document).ok());
  ASSERT_TRUE(UIDocument_HXBase::close(document).ok());
  const auto changed = fetch("GET", "/Receipt.pdf");
  EXPECT_EQ(changed.status, 200);
  EXPECT_NE(changed.body, bodies->front());
  // The first export served the twelve clients and the held download, the second the edited
  // document. A count of 3 would mean that opening the held download had exported again.
  EXPECT_EQ(server->connection()->downloads().exportsMade(), 2u);
  std::string old((*held)->size, '\0');
  // pread names its offset, so the check does not depend on where the descriptor's position
  // stands.
  EXPECT_EQ(::pread((*held)->fileDescriptor, old.data(), old.size(), 0), static_cast<ssize_t>(old.size()));
  EXPECT_EQ(old, bodies->front());
  ::close((*held)->fileDescriptor);
}

TEST_F(WiFiServer, AThousandIdleConnectionsDoNotStarveTheOthers) {
  rlimit files{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &files), 0);
  // Both ends of the 1,000 connections live in this process and take about 2,000 descriptors. The
  // soft limit may be raised up to the hard one without privileges: a hard limit of 1,048,576
  // gives 8192 here, a hard limit of 2048 gives 2048.
  if (files.rlim_cur < 4096 && files.rlim_max > files.rlim_cur) {
    files.rlim_cur = std::min<rlim_t>(files.rlim_max, 8192);
    setrlimit(RLIMIT_NOFILE, &files);
  }
  // The server's own limit follows the descriptor limit it starts under.
  server->stopServer();
  ASSERT_TRUE(server->startServer().ok());
  // Listening on port 0 again may give a different port from the one SetUp read.
  port = server->port();

  std::vector<int> idle;
  for (int i = 0; i < 1000; ++i) {
    const int fd = raw_http::connectTo(port);
    ASSERT_GE(fd, 0) << "connection " << i;
    idle.push_back(fd);
    if (i % 2) ::send(fd, "GET / HT", 8, MSG_NOSIGNAL);  // half of them stall inside a request
  }
  // Taken after the connections are made, so only the two requests count. The bound of 10 seconds
  // is well under the 60 that fetch allows, so an answer that comes but comes late fails too.
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(fetch("GET", "/Receipt.pdf").status, 200);
  EXPECT_EQ(fetch("GET", "/").status, 200);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
  for (int fd : idle) ::close(fd);
}

TEST(WiFiServerLimits, AnIdleConnectionIsClosed) {
  TempHome home;
  // This handler answers whatever request reaches it, so the empty read below also shows that the
  // unfinished request never got that far.
  auto server = SKHTTPServer::start("127.0.0.1", 0, [](const auto&, const auto&) { return SKHTTPServer::Response::notFound(); },
                                    SKHTTPServer::Limits{1, 2, 64});
  ASSERT_TRUE(server);
  const int fd = raw_http::connectTo((*server)->port());
  ASSERT_GE(fd, 0);
  ::send(fd, "GET / HT", 8, MSG_NOSIGNAL);
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(raw_http::readToEnd(fd, 10), "");  // closed without an answer
  // Without this bound an empty result could also come from a read that merely gave up.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
  ::close(fd);
}

TEST_F(WiFiServer, StoppingWhileADownloadWaitsForTheMainQueueEnds) {
  // The request reaches the handler, which asks the main queue to open the document; the main
  // thread does not run it before it stops the server.
  auto done = std::make_shared<std::atomic<bool>>(false);
  auto status = std::make_shared<std::atomic<int>>(-1);
  const int p = port;
  DispatchQueue::global()->async([=] {
    status->store(raw_http::request(p, "GET", "/Receipt.pdf").status);
    done->store(true);
  });
  ::usleep(300 * 1000);
  const auto started = std::chrono::steady_clock::now();
  // This call holds the main thread, so nothing queued for the main queue can run until it
  // returns. A stop that waited for the handler's queued work would therefore never end.
  server->stopServer();
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
  EXPECT_FALSE(server->isRunning());
  // Only now does the main queue run again, so that work left on it can finish and the worker can
  // report its status.
  ASSERT_TRUE(MainRunLoop::runUntil([&] { return done->load(); }, 30));
  EXPECT_NE(status->load(), 404);  // served or cut off, never a wrong answer
}

}  // namespace
