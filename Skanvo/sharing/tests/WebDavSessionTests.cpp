// The WebDAV session: how it reads listing replies (small fixtures), and what it does against a
// real Apache httpd with mod_dav on loopback (Basic, Digest, https, refusals, a dying server).
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include <fstream>
#include <random>

#include "Skanvo/sharing/HXInternetPasswordKeychainItem.h"
#include "Skanvo/sharing/HXSessionManager.h"
#include "Skanvo/sharing/HXWebDavSession.h"
#include "Skanvo/sharing/tests/RemoteSessionTestSupport.h"
#include "platform/net/NSURLError.h"
#include "platform/testing/ApacheDavServer.h"

namespace fs = std::filesystem;

namespace {

// Copies by length, so a zero byte inside the text would not cut it short.
PlistData bytes(const std::string& text) { return PlistData(text.begin(), text.end()); }

// The buffer is sized from the file's length before the single read, so the path must name an
// existing file. Binary mode keeps the bytes as they are on disk.
std::string fileText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::error_code ec;
  std::string text(static_cast<std::size_t>(fs::file_size(path, ec)), '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  return text;
}

std::vector<std::string> namesOf(const std::vector<HXAttributesPtr>& contents) {
  std::vector<std::string> names;
  for (const auto& entry : contents) names.push_back(HXAttributeText(*entry, kHXFileNameKey));
  return names;
}

// A saved account of the test server's `location`, and the session the manager makes of it.
std::shared_ptr<HXWebDavSession> sessionFor(const ApacheDavServer& server, const std::string& location,
                                            const std::string& password, bool https = false,
                                            int type = HXServiceTypeWebDAV) {
  // The account takes the whole way through the keychain: it is saved, found again and only then
  // given to the manager, so the session is built from what was stored and not from this object.
  // The result is null if saving fails or if the manager makes some other kind of session.
  HXInternetPasswordKeychainItem item("joe", type);
  item.setServer("127.0.0.1");
  item.setProtocol(https ? kSecAttrProtocolHTTPS : kSecAttrProtocolHTTP);
  item.setPort(https ? server.httpsPort() : server.port());
  item.setPath("/" + location);
  item.setPassword(password);
  if (!item.save().ok()) return nullptr;
  // The item is deleted as soon as the session exists. The session must therefore work without it,
  // and the next call with the same account and type starts with no leftover.
  auto session = std::dynamic_pointer_cast<HXWebDavSession>(HXSessionManager::sharedManager().sessionFromKeychainItem(
      HXInternetPasswordKeychainItem::findItemForAccountOfType("joe", type)));
  (void)HXInternetPasswordKeychainItem::findItemForAccountOfType("joe", type)->deleteItem();
  return session;
}

// Dereferences rootURL() unchecked, so the session must have one.
HXAttributesPtr rootOf(const HXSession& session) { return session.baseAttributesWithURL(*session.rootURL()); }

// The size is read here and now, so the file has to be completely written before this is called.
// The date is a fixed one and does not depend on the run.
HXAttributesPtr localFile(const fs::path& path) {
  return HXMakeAttributes({{kHXResourceURLKey, URL::fileURLWithPath(path.string()).absoluteString()},
                           {kHXFileSizeKey, static_cast<long long>(fs::file_size(path))},
                           {kHXFileDateKey, NSDate{1'700'000'000}}});
}

// The fixed seed gives the same bytes in each run, and random words make a lost, doubled or
// swapped chunk visible. A block is 8192 words of 8 bytes, 65536 bytes; the last write is trimmed,
// so a size of 100000 is written as 65536 and then 34464.
void writeRandom(const fs::path& path, std::size_t size) {
  std::mt19937_64 random(42);
  std::ofstream out(path, std::ios::binary);
  std::vector<std::uint64_t> block(8192);
  for (std::size_t written = 0; written < size; written += block.size() * 8) {
    for (auto& word : block) word = random();
    out.write(reinterpret_cast<const char*>(block.data()),
              static_cast<std::streamsize>(std::min(block.size() * 8, size - written)));
  }
}

// This is the high-water mark of the process, which Linux gives in kilobytes. It never falls, so
// the difference between two calls shows how far the peak rose in between, whatever was freed
// since.
long peakKilobytes() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// A macro and not a function, because GTEST_SKIP returns from the function it stands in; inside a
// helper it would leave only the helper. The caller's semicolon ends the statement.
#define SKIP_WITHOUT(server) \
  if (!(server).available()) GTEST_SKIP() << (server).whyUnavailable()

}  // namespace

// --- Reading listing replies -------------------------------------------------------------------

TEST(WebDavListingReply, KeepsTheChildrenInOrderAndDropsTheFolderAndUnsafeNames) {
  // The session has port 8443 while the folder and the hrefs below have none, so a port that
  // slipped into a stored URL would show in the comparisons.
  HXWebDavSession session("http://dav.example.org/", "/files", 8443, "joe", "pw", true, false);
  session.setKeychainLookup(PlistDictionary{{kHXServiceTypeKey, "3"}, {kHXAccountNameKey, "joe"}});
  auto folder = session.baseAttributesWithURL("http://dav.example.org/files/My%20Scans/");
  // The first response is the folder itself, written without the final slash that the folder's URL
  // has. After the two good children come "..", a name that decodes to "a/b", one with a control
  // character and one from another folder. The last response is a file whose collection property
  // was answered with 404.
  const std::string reply = R"(<?xml version="1.0" encoding="utf-8"?>
<D:multistatus xmlns:D="DAV:">
 <D:response><D:href>/files/My%20Scans</D:href>
  <D:propstat><D:prop><D:resourcetype><D:collection/></D:resourcetype></D:prop><D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response>
 <D:response><D:href>http://dav.example.org/files/My%20Scans/Big%20one.pdf</D:href>
  <D:propstat><D:prop><D:getcontentlength>5000000000</D:getcontentlength>
   <D:modificationdate>2026-03-01T10:20:30Z</D:modificationdate></D:prop><D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response>
 <D:response><D:href>/files/My%20Scans/Sub/</D:href>
  <D:propstat><D:prop><D:resourcetype><D:collection/></D:resourcetype>
   <D:getlastmodified>Sun, 01 Mar 2026 10:20:30 GMT</D:getlastmodified></D:prop><D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response>
 <D:response><D:href>/files/My%20Scans/..</D:href><D:propstat><D:prop/><D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response>
 <D:response><D:href>/files/My%20Scans/a%2Fb</D:href><D:propstat><D:prop/><D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response>
 <D:response><D:href>/files/My%20Scans/bell%07</D:href><D:propstat><D:prop/><D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response>
 <D:response><D:href>/elsewhere/x.pdf</D:href><D:propstat><D:prop/><D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response>
 <D:response><D:href>/files/My%20Scans/%C3%BC%28x%29.pdf</D:href>
  <D:propstat><D:prop><D:getcontentlength>12</D:getcontentlength></D:prop><D:status>HTTP/1.1 200 OK</D:status></D:propstat>
  <D:propstat><D:prop><D:resourcetype><D:collection/></D:resourcetype></D:prop><D:status>HTTP/1.1 404 Not Found</D:status></D:propstat></D:response>
</D:multistatus>)";
  auto contents = session.contentsOfListingReply(bytes(reply), *folder);
  ASSERT_TRUE(contents.ok()) << contents.error().message;
  // Three of the eight responses remain, in the order of the reply. Names are the decoded last
  // part of the path: %C3%BC is the UTF-8 form of ü, and %28 and %29 are the brackets.
  ASSERT_EQ(namesOf(*contents), (std::vector<std::string>{"Big one.pdf", "Sub", "ü(x).pdf"}));
  const auto& big = *(*contents)[0];
  // This response has no resourcetype at all, and an entry not marked as a collection counts as a
  // file.
  EXPECT_EQ(HXAttributeText(big, kHXFileTypeKey), kHXFileTypeFile);
  // 5,000,000,000 is more than 32 bits can hold (4,294,967,295), so a narrower type anywhere on
  // the way would change the number.
  EXPECT_EQ(big.at(kHXFileSizeKey), PlistValue(5'000'000'000LL));
  // 1 March 2026 is day 20513 after 1 January 1970; 20513 * 86400 + 37230 seconds for 10:20:30
  // gives 1772360430.
  EXPECT_EQ(big.at(kHXFileDateKey), PlistValue(NSDate{1772360430}));  // read as UTC
  // Stored URLs carry no port; the folder's own URL is the base.
  EXPECT_EQ(HXAttributeText(big, kHXResourceURLKey), "http://dav.example.org/files/My%20Scans/Big%20one.pdf");
  EXPECT_EQ(HXAttributeText(big, kHXFileBaseURLKey), "http://dav.example.org/files/My%20Scans/");
  EXPECT_EQ(HXAttributeText(big, kHXFileStatusKey), kHXFileStatusReady);
  EXPECT_EQ(big.at(kHXFileKeyChainLookupKey), PlistValue(*session.keychainLookup()));
  const auto& sub = *(*contents)[1];
  EXPECT_EQ(HXAttributeText(sub, kHXFileTypeKey), kHXFileTypeDirectory);
  // The href was only a path, so scheme and host come from the folder. The final slash stays in
  // the URL but is not part of the name "Sub".
  EXPECT_EQ(HXAttributeText(sub, kHXResourceURLKey), "http://dav.example.org/files/My%20Scans/Sub/");
  EXPECT_EQ(sub.at(kHXFileDateKey), PlistValue(NSDate{1772360430}));  // the standard date where no other
  // Only what a propstat of status 2xx says counts.
  EXPECT_EQ(HXAttributeText(*(*contents)[2], kHXFileTypeKey), kHXFileTypeFile);
}

TEST(WebDavListingReply, NamesAreMatchedInTheDAVNamespaceWhateverItsPrefix) {
  HXWebDavSession session("http://h", "/d", std::nullopt, "", "", true, false);
  auto folder = session.baseAttributesWithURL("http://h/d/");
  // What counts is the namespace that a prefix is bound to, not its spelling; an undeclared D: is
  // the one exception and is taken as DAV:. Well-formed replies with no DAV: elements give an
  // empty list and no error at this level. Refusals by status are the business of
  // resultOfListingReply.
  struct Case { const char* name; std::string reply; std::size_t entries; } cases[] = {
      {"lower-case prefix", R"(<d:multistatus xmlns:d="DAV:"><d:response><d:href>/d/a</d:href></d:response></d:multistatus>)", 1},
      {"undeclared D: prefix", R"(<D:multistatus><D:response><D:href>/d/a</D:href></D:response></D:multistatus>)", 1},
      {"Apache's lp1 prefix", R"(<D:multistatus xmlns:D="DAV:"><D:response xmlns:lp1="DAV:"><D:href>/d/a</D:href>
          <D:propstat><D:prop><lp1:getcontentlength>7</lp1:getcontentlength></D:prop><D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response></D:multistatus>)", 1},
      {"default namespace", R"(<multistatus xmlns="DAV:"><response><href>/d/a</href></response></multistatus>)", 1},
      {"another namespace", R"(<X:multistatus xmlns:X="urn:other"><X:response><X:href>/d/a</X:href></X:response></X:multistatus>)", 0},
      {"no namespace", R"(<multistatus><response><href>/d/a</href></response></multistatus>)", 0},
      {"an HTML error page", R"(<html><body>Not here</body></html>)", 0},
  };
  for (const auto& c : cases) {
    auto contents = session.contentsOfListingReply(bytes(c.reply), *folder);
    ASSERT_TRUE(contents.ok()) << c.name;
    EXPECT_EQ(contents->size(), c.entries) << c.name;
  }
  // Index 2 is the row with Apache's lp1 prefix, so a row added before it would break this check.
  // The size proves that a property is found even if its prefix differs from that of the elements
  // around it.
  auto lp1 = session.contentsOfListingReply(bytes(cases[2].reply), *folder);
  EXPECT_EQ((*(*lp1)[0])[kHXFileSizeKey], PlistValue(7));
  // Plain text, an element that is never closed and a document that declares its own entity must
  // each fail to parse, and must not pass as a folder without entries.
  for (const std::string broken : {"Account Error: Inactive <", "<D:multistatus xmlns:D=\"DAV:\">",
                                   "<!DOCTYPE x [<!ENTITY a \"aaaa\">]><x>&a;</x>"})
    EXPECT_FALSE(session.contentsOfListingReply(bytes(broken), *folder).ok()) << broken;
}

TEST(WebDavListingReply, AccountErrorsAndRefusalsAreErrorsNeverAnEmptyFolder) {
  HXWebDavSession session("http://h", "/d", std::nullopt, "", "", true, false);
  auto folder = session.baseAttributesWithURL("http://h/d/");
  // A well-formed listing without entries. Paired with 401, 403 or 507 it shows that the status
  // alone makes the error, since the body by itself would be a valid empty folder.
  const std::string empty = R"(<D:multistatus xmlns:D="DAV:"/>)";
  // An empty code means that success is expected. The exact account error texts win over the good
  // statuses 207 and 200, and a 401 gives the same error as they do. The other refusals give
  // NSURLErrorBadServerResponse and carry their HTTP status.
  struct Case { long status; std::string body; std::optional<long> code; const char* httpStatus; } cases[] = {
      {207, "Account Error: Inactive", 200, ""},
      {200, "Account Error: Nonexistent", 200, ""},
      {207, "Account Error: Inactive!", NSURLErrorBadServerResponse, ""},  // not the exact text: not XML either
      {401, empty, 200, ""},
      {403, empty, NSURLErrorBadServerResponse, "403"},
      {404, "<html>Not Found</html>", NSURLErrorBadServerResponse, "404"},
      {507, empty, NSURLErrorBadServerResponse, "507"},
      {207, empty, std::nullopt, ""},
  };
  for (const auto& c : cases) {
    auto result = session.resultOfListingReply(c.status, bytes(c.body), *folder);
    ASSERT_EQ(result.ok(), !c.code) << c.status << " " << c.body;
    if (result.ok()) {
      EXPECT_TRUE(result->empty());
      continue;
    }
    EXPECT_EQ(result.error().code, *c.code) << c.status << " " << c.body;
    // This 200 is the error code that goes with the app's own domain and has nothing to do with
    // HTTP status 200.
    if (*c.code == 200) {
      EXPECT_EQ(result.error().domain, "com.halvorix.halvorix");
      EXPECT_EQ(result.error().message, "Bad Credentials");
    } else {
      // A missing key is read as "", which is what the 207 row with the unparsable body expects:
      // no HTTP refusal took place there, so there is no status to report.
      EXPECT_EQ(result.error().userInfo.count("HTTPStatusCode") ? result.error().userInfo.at("HTTPStatusCode") : "",
                c.httpStatus);
    }
  }
}

TEST(WebDavSession, RequestsGoToTheAccountsPort) {
  HXWebDavSession withPort("https://dav.example.org", "/files", 8443, "joe", "pw", true, false);
  HXWebDavSession without("https://dav.example.org", "/files", std::nullopt, "joe", "pw", true, false);
  // Asking for the trailing slash to go also drops query and fragment, so "/x/?q=1#f" becomes
  // "/x". An escaped %23 must stay escaped, or the rest of the file name would turn into a
  // fragment.
  struct Case { const char* url; bool removeTrailingSlash; const char* expected; } cases[] = {
      {"https://dav.example.org/files/My%20Scans/", false, "https://dav.example.org:8443/files/My%20Scans/"},
      {"https://dav.example.org/files/a%23b.pdf", true, "https://dav.example.org:8443/files/a%23b.pdf"},
      {"https://dav.example.org/", false, "https://dav.example.org:8443/"},
      {"https://dav.example.org/x/?q=1#f", true, "https://dav.example.org:8443/x"},
  };
  for (const auto& c : cases) {
    auto url = *URL::URLWithString(c.url);
    EXPECT_EQ(withPort.urlAddingPortRemoveTrailingSlash(url, c.removeTrailingSlash).absoluteString(), c.expected) << c.url;
    // Without a port the URL comes back untouched, even where removal was asked for: the last row
    // keeps its slash, query and fragment.
    EXPECT_EQ(without.urlAddingPortRemoveTrailingSlash(url, c.removeTrailingSlash).absoluteString(), c.url);
  }
}

// --- Against Apache httpd ----------------------------------------------------------------------

TEST(WebDavSessionAgainstApache, UploadsListsDownloadsAndDeletesNamesOfEveryKind) {
  SessionTestHome home;
  ApacheDavServer server("joe", "pw");
  SKIP_WITHOUT(server);
  // The location's name serves both as the path in the account and as the key to its folder on the
  // server's disk.
  for (const std::string location : {"dav", "digest"}) {
    SCOPED_TRACE(location);
    auto session = sessionFor(server, location, "pw");
    ASSERT_TRUE(session);
    auto recorder = std::make_shared<SessionRecorder>();
    // Each name needs some escaping in a URL: a blank, a # that would start a fragment, a % that
    // would start an escape, and letters outside ASCII.
    const std::vector<std::string> names = {"my scan.pdf", "a#b.pdf", "100%.pdf", "Grüße.pdf", "日本 (1).pdf"};
    for (const auto& name : names) {
      const fs::path local = home.home.scratch() / "upload.bin";
      // The temporary stream is closed at the end of this statement, so the bytes are on disk
      // before localFile reads the size. The content repeats the name, so a file stored under the
      // wrong name is noticed.
      std::ofstream(local, std::ios::binary) << "bytes of " << name;
      auto source = localFile(local);
      auto destination = session->uploadAttributesWithFilenameBaseAttributes(name, *rootOf(*session));
      session->uploadFileWihAttributesToDestinationWithAttrbutesDelegate(source, destination, recorder);
      // Transfers answer through the main run loop, so nothing can be checked before this wait.
      // The ASSERT also keeps events.back() from being read when no event came.
      ASSERT_TRUE(recorder->waitForEvent());
      ASSERT_EQ(recorder->events.back(), "uploaded") << name << ": " << (recorder->error ? recorder->error->message : "");
      EXPECT_EQ(HXAttributeText(*destination, kHXFileStatusKey), kHXFileStatusReady);
      // The upload fills in the caller's own destination attributes: status and size are read from
      // the object that was passed in.
      EXPECT_EQ((*destination)[kHXFileSizeKey], (*source)[kHXFileSizeKey]);
      // Looks at the server's disk directly, so an escaping mistake made alike in upload and
      // listing cannot hide itself.
      EXPECT_EQ(fileText(server.root(location) / name), "bytes of " + name);
    }
    EXPECT_EQ(fileText(server.root(location) / "my scan.pdf"), "bytes of my scan.pdf");  // blanks, not "%20"
    fs::create_directory(server.root(location) / "Sub Folder");

    session->loadDirectoryWithAttributesDelegate(rootOf(*session), recorder);
    ASSERT_TRUE(recorder->waitForEvent());
    ASSERT_EQ(recorder->events.back(), "loaded") << (recorder->error ? recorder->error->message : "");
    auto listed = namesOf(recorder->contents);
    // The order in which the server lists a folder is not fixed, so both sides are sorted before
    // they are compared.
    std::sort(listed.begin(), listed.end());
    auto expected = names;
    expected.push_back("Sub Folder");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(listed, expected);
    for (const auto& entry : recorder->contents) {
      const std::string name = HXAttributeText(*entry, kHXFileNameKey);
      // Stored URLs carry no port although every request went to it.
      EXPECT_EQ(HXAttributeText(*entry, kHXResourceURLKey).rfind("http://127.0.0.1/" + location + "/", 0), 0u) << name;
      if (name == "Sub Folder") {
        EXPECT_EQ(HXAttributeText(*entry, kHXFileTypeKey), kHXFileTypeDirectory);
        continue;
      }
      // Sizes are in bytes, not letters: ü and ß take two each, so "bytes of Grüße.pdf" has 18
      // letters but 20 bytes.
      EXPECT_EQ((*entry)[kHXFileSizeKey], PlistValue(static_cast<long long>(("bytes of " + name).size()))) << name;
      auto date = (*entry)[kHXFileDateKey].asDate();
      ASSERT_TRUE(date) << name;
      // The server runs on this machine and shares its clock, so two minutes only have to cover
      // the running time of the test.
      EXPECT_NEAR(date->timeIntervalSince1970, NSDate::now().timeIntervalSince1970, 120) << name;
    }

    // Every listed file comes back as it went.
    for (const auto& entry : recorder->contents) {
      // The loop walks recorder->contents while the downloads report to the same recorder, so it
      // relies on a download leaving that list alone.
      if (HXAttributeText(*entry, kHXFileTypeKey) != kHXFileTypeFile) continue;
      const fs::path target = home.home.scratch() / "downloaded.bin";
      auto destination = HXMakeAttributes({{kHXResourceURLKey, URL::fileURLWithPath(target.string()).absoluteString()}});
      session->downloadFileWithAttributesToDestinationWithAttributesDelegate(entry, destination, recorder);
      ASSERT_TRUE(recorder->waitForEvent());
      ASSERT_EQ(recorder->events.back(), "downloaded");
      // A finished download leaves its destination stale, whereas a finished upload leaves its
      // destination ready.
      EXPECT_EQ(HXAttributeText(*destination, kHXFileStatusKey), kHXFileStatusStale);
      EXPECT_EQ(fileText(target), "bytes of " + HXAttributeText(*entry, kHXFileNameKey));
    }

    // The first entry may be a file or the folder, depending on the server's order, so deletion
    // has to work for either.
    auto victim = recorder->contents.front();
    session->deleteFileWithAttributesDelegate(victim, recorder);
    // Checked before any wait: the status changes within the call itself, not when the server
    // answers.
    EXPECT_EQ(HXAttributeText(*victim, kHXFileStatusKey), kHXFileStatusDeleting);
    ASSERT_TRUE(recorder->waitForEvent());
    EXPECT_EQ(recorder->events.back(), "deleted");
    EXPECT_EQ(HXAttributeText(*victim, kHXFileStatusKey), kHXFileStatusStale);
    EXPECT_FALSE(fs::exists(server.root(location) / HXAttributeText(*victim, kHXFileNameKey)));
    session->deleteFileWithAttributesDelegate(victim, recorder);  // gone already: 404
    ASSERT_TRUE(recorder->waitForEvent());
    EXPECT_EQ(recorder->events.back(), "deleteFailed");
    // A failed deletion puts the entry back to ready; it stays neither deleting nor stale as the
    // first deletion left it.
    EXPECT_EQ(HXAttributeText(*victim, kHXFileStatusKey), kHXFileStatusReady);
  }
}

TEST(WebDavSessionAgainstApache, TwentyMegabytesGoAndComeBackByteForByteWithProgress) {
  SessionTestHome home;
  ApacheDavServer server("joe", "pw");
  SKIP_WITHOUT(server);
  auto session = sessionFor(server, "dav", "pw");
  ASSERT_TRUE(session);
  // Loopback is fast, so the interval is very short to give reports a chance to arrive during the
  // transfer.
  session->setProgressInterval(0.002);
  const fs::path local = home.home.scratch() / "big.bin";
  writeRandom(local, 20u << 20);
  auto recorder = std::make_shared<SessionRecorder>();
  auto source = localFile(local);
  auto destination = session->uploadAttributesWithFilenameBaseAttributes("big.bin", *rootOf(*session));
  // Taken after the file is written and before anything is sent. Nothing may read the whole file
  // into memory until the second peak check below, because the peak never falls again; that is why
  // only file sizes are compared up to there.
  const long peakBefore = peakKilobytes();
  session->uploadFileWihAttributesToDestinationWithAttrbutesDelegate(source, destination, recorder);
  ASSERT_TRUE(recorder->waitForEvent(120));
  ASSERT_EQ(recorder->events.back(), "uploaded") << (recorder->error ? recorder->error->message : "");
  // Streamed: the file never sits whole in memory.
  EXPECT_LT(peakKilobytes() - peakBefore, 10 * 1024);
  EXPECT_EQ(fs::file_size(server.root() / "big.bin"), 20u << 20);
  for (float p : recorder->progress) EXPECT_TRUE(p >= 0 && p <= 1) << p;
  const int reportsAtFinish = recorder->uploadProgressReports;
  // The condition is never true, so the loop runs for the full time. A timer still alive at an
  // interval of 0.002 would fire many times in it.
  MainRunLoop::runUntil([] { return false; }, 0.05);
  EXPECT_EQ(recorder->uploadProgressReports, reportsAtFinish);  // the timer stopped with the transfer

  const fs::path back = home.home.scratch() / "back.bin";
  auto remote = HXMakeAttributes({{kHXResourceURLKey, HXAttributeText(*destination, kHXResourceURLKey)},
                                  {kHXFileSizeKey, static_cast<long long>(20u << 20)}});
  auto target = HXMakeAttributes({{kHXResourceURLKey, URL::fileURLWithPath(back.string()).absoluteString()}});
  session->downloadFileWithAttributesToDestinationWithAttributesDelegate(remote, target, recorder);
  ASSERT_TRUE(recorder->waitForEvent(120));
  ASSERT_EQ(recorder->events.back(), "downloaded");
  // Still measured against the peak before the upload, so both transfers together may add at most
  // 10 MB, half the size of the file.
  EXPECT_LT(peakKilobytes() - peakBefore, 10 * 1024);
  const std::string sent = fileText(local);
  // Compared with == inside EXPECT_TRUE, so a mismatch does not print 20 MB of bytes.
  EXPECT_TRUE(fileText(server.root() / "big.bin") == sent);
  EXPECT_TRUE(fileText(back) == sent);
}

TEST(WebDavSessionAgainstApache, RefusalsAreFailuresAndLeaveTheUsersFilesAlone) {
  SessionTestHome home;
  ApacheDavServer server("joe", "pw");
  SKIP_WITHOUT(server);
  auto recorder = std::make_shared<SessionRecorder>();
  const fs::path local = home.home.scratch() / "scan.pdf";
  std::ofstream(local) << "%PDF-1.4";

  // A wrong password: the listing is "Bad Credentials", never an empty folder; an upload fails.
  for (const std::string location : {"dav", "digest"}) {
    auto wrong = sessionFor(server, location, "nope");
    ASSERT_TRUE(wrong);
    wrong->loadDirectoryWithAttributesDelegate(rootOf(*wrong), recorder);
    ASSERT_TRUE(recorder->waitForEvent());
    EXPECT_EQ(recorder->events.back(), "loadFailed") << location;
    ASSERT_TRUE(recorder->error);
    EXPECT_EQ(recorder->error->domain, "com.halvorix.halvorix");
    EXPECT_EQ(recorder->error->code, 200);
    EXPECT_EQ(recorder->error->message, "Bad Credentials");
    auto destination = wrong->uploadAttributesWithFilenameBaseAttributes("scan.pdf", *rootOf(*wrong));
    wrong->uploadFileWihAttributesToDestinationWithAttrbutesDelegate(localFile(local), destination, recorder);
    ASSERT_TRUE(recorder->waitForEvent());
    EXPECT_EQ(recorder->events.back(), "uploadFailed") << location;
    // A refused upload leaves the destination void, so it cannot be mistaken for a file that
    // exists on the server.
    EXPECT_EQ(HXAttributeText(*destination, kHXFileStatusKey), kHXFileStatusVoid);
    EXPECT_FALSE(fs::exists(server.root(location) / "scan.pdf"));
  }

  // A location that may be read only: the PUT is refused (403), and that is a failed upload.
  auto reader = sessionFor(server, "readonly", "pw");
  auto destination = reader->uploadAttributesWithFilenameBaseAttributes("scan.pdf", *rootOf(*reader));
  reader->uploadFileWihAttributesToDestinationWithAttrbutesDelegate(localFile(local), destination, recorder);
  ASSERT_TRUE(recorder->waitForEvent());
  EXPECT_EQ(recorder->events.back(), "uploadFailed");
  ASSERT_TRUE(recorder->error);
  // The password is right here, so the refusal keeps its HTTP status and is not turned into "Bad
  // Credentials".
  EXPECT_EQ(recorder->error->userInfo["HTTPStatusCode"], "403");
  EXPECT_EQ(HXAttributeText(*destination, kHXFileStatusKey), kHXFileStatusVoid);

  // A download the server does not answer with 200 writes nothing over the user's file.
  const fs::path mine = home.home.scratch() / "mine.pdf";
  // The target already exists with content of its own, so even an opened and truncated file would
  // show up as a loss.
  std::ofstream(mine) << "my own";
  auto missing = HXMakeAttributes({{kHXResourceURLKey, *reader->rootURL() + "missing.pdf"}});
  auto target = HXMakeAttributes({{kHXResourceURLKey, URL::fileURLWithPath(mine.string()).absoluteString()}});
  reader->downloadFileWithAttributesToDestinationWithAttributesDelegate(missing, target, recorder);
  ASSERT_TRUE(recorder->waitForEvent());
  EXPECT_EQ(recorder->events.back(), "downloadFailed");
  EXPECT_EQ(recorder->error->userInfo["HTTPStatusCode"], "404") << recorder->error->message;
  EXPECT_EQ(fileText(mine), "my own");
  std::size_t beside = 0;
  // rfind with position 0 tests for a prefix, and each match adds one. "mine.pdf" itself counts as
  // 1; a leftover that adds a suffix to that name would make it 2.
  for (const auto& entry : fs::directory_iterator(mine.parent_path())) beside += entry.path().filename().string().rfind("mine.pdf", 0) == 0;
  EXPECT_EQ(beside, 1u);  // no partial file left next to it

  // A folder that is not there is an error, not an empty list.
  reader->loadDirectoryWithAttributesDelegate(reader->baseAttributesWithURL(*reader->rootURL() + "nothing/"), recorder);
  ASSERT_TRUE(recorder->waitForEvent());
  EXPECT_EQ(recorder->events.back(), "loadFailed");
  EXPECT_EQ(recorder->error->userInfo["HTTPStatusCode"], "404");
}

TEST(WebDavSessionAgainstApache, ASelfSignedCertificateIsAcceptedOnlyWhenTheAccountSaysSo) {
  SessionTestHome home;
  ApacheDavServer server("joe", "pw", /*https=*/true);
  SKIP_WITHOUT(server);
  auto recorder = std::make_shared<SessionRecorder>();
  // Both sessions use the same server, location and password. Only the service type differs, so
  // the different outcome comes from the certificate check alone.
  auto unchecked = sessionFor(server, "dav", "pw", true, HXServiceTypeWebDAVNoCertificateCheck);
  ASSERT_TRUE(unchecked);
  EXPECT_FALSE(unchecked->validatesSecureCert());
  unchecked->loadDirectoryWithAttributesDelegate(rootOf(*unchecked), recorder);
  ASSERT_TRUE(recorder->waitForEvent());
  EXPECT_EQ(recorder->events.back(), "loaded") << (recorder->error ? recorder->error->message : "");

  auto checked = sessionFor(server, "dav", "pw", true, HXServiceTypeWebDAV);
  ASSERT_TRUE(checked);
  checked->loadDirectoryWithAttributesDelegate(rootOf(*checked), recorder);
  ASSERT_TRUE(recorder->waitForEvent());
  ASSERT_EQ(recorder->events.back(), "loadFailed");
  EXPECT_EQ(recorder->error->domain, NSURLErrorDomain);
  // Either code is accepted, as both report a failed secure connection. What matters is that the
  // error comes from the network domain and not as bad credentials.
  EXPECT_TRUE(recorder->error->code == NSURLErrorServerCertificateUntrusted ||
              recorder->error->code == NSURLErrorSecureConnectionFailed)
      << recorder->error->code;
}

TEST(WebDavSessionAgainstApache, AServerThatDiesMidUploadFailsIt) {
  SessionTestHome home;
  ApacheDavServer server("joe", "pw");
  SKIP_WITHOUT(server);
  auto session = sessionFor(server, "dav", "pw");
  session->setProgressInterval(0.01);
  // One listing first, so the upload authenticates at once instead of after a refusal.
  auto recorder = std::make_shared<SessionRecorder>();
  session->loadDirectoryWithAttributesDelegate(rootOf(*session), recorder);
  ASSERT_TRUE(recorder->waitForEvent());
  const fs::path local = home.home.scratch() / "big.bin";
  writeRandom(local, 20u << 20);
  auto destination = session->uploadAttributesWithFilenameBaseAttributes("big.bin", *rootOf(*session));
  server.pause();  // the upload fills the socket and stalls
  session->uploadFileWihAttributesToDestinationWithAttrbutesDelegate(localFile(local), destination, recorder);
  // Five reports show that the progress timer is running while the upload hangs. The wait ends
  // after 10 seconds at the latest.
  MainRunLoop::runUntil([&] { return recorder->uploadProgressReports >= 5; }, 10);
  server.kill();
  ASSERT_TRUE(recorder->waitForEvent(30));
  EXPECT_EQ(recorder->events.back(), "uploadFailed");
  ASSERT_TRUE(recorder->error);
  EXPECT_EQ(recorder->error->domain, NSURLErrorDomain);
  EXPECT_EQ(HXAttributeText(*destination, kHXFileStatusKey), kHXFileStatusVoid);
  const int reports = recorder->uploadProgressReports;
  // Ten intervals of 0.01 pass here; one more report would mean that the timer outlived the failed
  // upload.
  MainRunLoop::runUntil([] { return false; }, 0.1);
  EXPECT_EQ(recorder->uploadProgressReports, reports);

  // No server at all: the listing says there is no connection.
  session->loadDirectoryWithAttributesDelegate(rootOf(*session), recorder);
  ASSERT_TRUE(recorder->waitForEvent());
  EXPECT_EQ(recorder->events.back(), "loadFailed");
  EXPECT_EQ(recorder->error->domain, NSURLErrorDomain);
  EXPECT_EQ(recorder->error->code, NSURLErrorNotConnectedToInternet);
}

TEST(WebDavSessionAgainstApache, AReplacedListingAndACancelledTransferLeaveNothingBehind) {
  SessionTestHome home;
  ApacheDavServer server("joe", "pw");
  SKIP_WITHOUT(server);
  fs::create_directory(server.root() / "first");
  fs::create_directory(server.root() / "second");
  // Only the second folder has a file, so the names in the result tell which of the two listings
  // was reported.
  std::ofstream(server.root() / "second" / "only here.pdf") << "x";
  auto session = sessionFor(server, "dav", "pw");
  session->setProgressInterval(0.01);
  auto recorder = std::make_shared<SessionRecorder>();
  session->loadDirectoryWithAttributesDelegate(session->baseAttributesWithURL(*session->rootURL() + "first/"), recorder);
  // Started before the run loop has had a chance to deliver the first answer. The second listing
  // takes the place of the first, which must then end without any event.
  session->loadDirectoryWithAttributesDelegate(session->baseAttributesWithURL(*session->rootURL() + "second/"), recorder);
  ASSERT_TRUE(recorder->waitForEvent());
  // Leaves time for a late answer to the first listing; it would appear as a second event.
  MainRunLoop::runUntil([] { return false; }, 0.3);
  EXPECT_EQ(recorder->events, std::vector<std::string>{"loaded"});
  EXPECT_EQ(namesOf(recorder->contents), std::vector<std::string>{"only here.pdf"});

  const fs::path local = home.home.scratch() / "big.bin";
  writeRandom(local, 20u << 20);
  auto destination = session->uploadAttributesWithFilenameBaseAttributes("big.bin", *rootOf(*session));
  // A paused server cannot finish taking in the 20 MB, so the upload is certain to be under way
  // when it is cancelled.
  server.pause();
  auto handle = session->uploadFileWihAttributesToDestinationWithAttrbutesDelegate(localFile(local), destination, recorder);
  ASSERT_TRUE(handle);
  // Waits for the timer to have fired at least twice, as otherwise its silence after the cancel
  // would prove nothing.
  MainRunLoop::runUntil([&] { return recorder->uploadProgressReports >= 2; }, 10);
  session->cancelRequest(handle);
  const int reports = recorder->uploadProgressReports;
  MainRunLoop::runUntil([] { return false; }, 0.3);
  EXPECT_EQ(recorder->uploadProgressReports, reports);  // no timer fires for the dead request
  // Cancelling is silent: the delegate gets neither "uploaded" nor "uploadFailed", and the one
  // event is still that of the listing.
  EXPECT_EQ(recorder->events, std::vector<std::string>{"loaded"});
  server.kill();
}
