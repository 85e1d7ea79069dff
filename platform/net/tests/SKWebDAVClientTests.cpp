// What the WebDAV client adds to the HTTP client: bodies streamed from files, downloads into
// files that only a 200 puts in place, credentials kept to their own host; and its reading of
// dates and XML.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "platform/dispatch/Dispatch.h"
#include "platform/net/NSURLSession.h"
#include "platform/net/SKLoopbackHTTPServer.h"
#include "platform/net/SKWebDAV.h"
#include "platform/net/SKXMLReader.h"

namespace fs = std::filesystem;

namespace {

// The outcome of one task, without its data: these tests look at files and at what the server
// received instead.
struct Answer {
  std::optional<NSHTTPURLResponse> response;
  std::optional<NSError> error;
};

class WebDAVClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.start().ok());
    // mkdtemp replaces the X's in place, so it needs the string's own writable buffer, and
    // `pattern` holds the real name afterwards. A fresh directory per test lets filesIn count just
    // that test's files.
    std::string pattern = (fs::temp_directory_path() / "skanvo-net-XXXXXX").string();
    ASSERT_TRUE(::mkdtemp(pattern.data()));
    dir = pattern;
  }
  void TearDown() override { fs::remove_all(dir); }

  // Takes a function that makes the task from a completion, so data and download tasks share the
  // same waiting code. The completion writes to locals by reference, which is why the wait comes
  // before the return.
  Answer run(const std::function<NSURLSessionDataTaskPtr(NSURLSessionDataCompletion)>& make) {
    Answer answer;
    DispatchSemaphore done(0);
    auto task = make([&](const PlistData&, const auto& response, const auto& error) {
      answer.response = response;
      answer.error = error;
      done.signal();
    });
    task->resume();
    EXPECT_TRUE(done.wait(10));
    return answer;
  }

  static std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }

  std::size_t filesIn() const { return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), {})); }

  SKLoopbackHTTPServer server;
  NSURLSessionPtr session = NSURLSession::sessionWithConfiguration({});
  fs::path dir;
};

}  // namespace

TEST_F(WebDAVClientTest, ABodyFileIsSentWholeAndAMissingOneIsRefusedUnsent) {
  std::string received;
  server.on("PUT", "/put", [&](const SKLoopbackHTTPServer::Request& request) {
    received = request.body;
    return SKLoopbackHTTPServer::Response{201, "", "text/plain", {}, 0};
  });
  std::string content(3 << 20, '\0');
  // The pattern runs 7, 38, 69 and on through all 256 byte values, zero and line breaks included,
  // so a body cut at a zero byte or altered as text would not match.
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 31 + 7);
  // The temporary stream closes at the end of the statement, so the file is complete before the
  // request opens it.
  std::ofstream(dir / "body.bin", std::ios::binary) << content;
  NSURLRequest request(server.URLForPath("/put"));
  request.setHTTPMethod("PUT");
  request.setHTTPBodyFilePath((dir / "body.bin").string());
  // Kept outside the lambda so that the byte counters can be read once the task has finished.
  NSURLSessionDataTaskPtr task;
  auto answer = run([&](auto completion) { return task = session->dataTaskWithRequest(request, completion); });
  ASSERT_FALSE(answer.error);
  EXPECT_EQ(answer.response->statusCode(), 201);
  EXPECT_TRUE(received == content);
  EXPECT_EQ(task->countOfBytesExpectedToSend(), static_cast<std::int64_t>(content.size()));
  EXPECT_EQ(task->countOfBytesSent(), static_cast<std::int64_t>(content.size()));

  // The same request with nothing but the file changed. The server's count staying at 1 shows that
  // the failure came before anything was sent.
  request.setHTTPBodyFilePath((dir / "missing.bin").string());
  answer = run([&](auto completion) { return session->dataTaskWithRequest(request, completion); });
  ASSERT_TRUE(answer.error);
  EXPECT_EQ(answer.error->code, NSURLErrorFileDoesNotExist);
  EXPECT_EQ(server.requestCountForPath("/put"), 1u);
}

// Each case starts with the user's own text at the destination. An error page and a cancelled
// transfer must leave it alone, and a 200 must replace all of it.
TEST_F(WebDAVClientTest, OnlyAWhole200ReplacesTheDownloadsDestination) {
  server.onReturn("GET", "/file", {200, "fresh bytes", "application/octet-stream", {}, 0});
  server.onReturn("GET", "/gone", {404, "<html>not found</html>", "text/html", {}, 0});
  server.onReturn("GET", "/slow", {200, "late", "text/plain", {}, 5});
  const fs::path destination = dir / "doc.pdf";
  struct Case { const char* path; bool cancel; std::string content; } cases[] = {
      {"/gone", false, "the user's own"},
      {"/slow", true, "the user's own"},
      {"/file", false, "fresh bytes"},
  };
  for (const auto& c : cases) {
    std::ofstream(destination) << "the user's own";
    auto answer = run([&](auto completion) {
      auto task = session->downloadTaskWithRequest(NSURLRequest(server.URLForPath(c.path)), destination.string(), completion);
      // Cancels after 0.2 seconds, while the server still holds back its answer for 5. The block
      // keeps its own copy of the task pointer.
      if (c.cancel) DispatchQueue::global()->asyncAfter(0.2, [task] { task->cancel(); });
      return task;
    });
    EXPECT_EQ(read(destination), c.content) << c.path;
    EXPECT_EQ(filesIn(), 1u) << c.path;  // nothing partial left beside it
    if (c.cancel) {
      ASSERT_TRUE(answer.error);
      EXPECT_EQ(answer.error->code, NSURLErrorCancelled);
    }
  }
  // The destination's parent directories do not exist; they are not created, and the task fails
  // instead.
  auto answer = run([&](auto completion) {
    return session->downloadTaskWithRequest(NSURLRequest(server.URLForPath("/file")), (dir / "no" / "such" / "x").string(),
                                            completion);
  });
  ASSERT_TRUE(answer.error);
  EXPECT_EQ(answer.error->code, NSURLErrorCannotCreateFile);
}

TEST_F(WebDAVClientTest, CredentialsAnswerTheChallengeAndStayWithTheirHost) {
  SKLoopbackHTTPServer elsewhere;
  ASSERT_TRUE(elsewhere.start().ok());
  elsewhere.onReturn("GET", "/landing", {200, "landed", "text/plain", {}, 0});
  // Without an Authorization header the answer is a Basic challenge; with one it is a redirect to
  // the second server. Reaching /landing therefore proves that the credential was sent to the
  // first.
  server.on("GET", "/private", [&](const SKLoopbackHTTPServer::Request& request) {
    if (!request.headers.count("Authorization"))
      return SKLoopbackHTTPServer::Response{401, "", "text/plain", {{"WWW-Authenticate", "Basic realm=\"t\""}}, 0};
    // "localhost" is another host than "127.0.0.1" as far as credentials go.
    return SKLoopbackHTTPServer::Response{
        302, "", "text/plain", {{"Location", "http://localhost:" + std::to_string(elsewhere.port()) + "/landing"}}, 0};
  });
  auto request = SKWebDAV::makeRequest("GET", server.URLForPath("/private"), SKURLCredential{"joe", "pw"}, 10);
  auto answer = run([&](auto completion) { return session->dataTaskWithRequest(request, completion); });
  ASSERT_FALSE(answer.error);
  EXPECT_EQ(answer.response->statusCode(), 200);
  auto first = server.receivedRequests();
  ASSERT_FALSE(first.empty());
  // The last request here is the one that got past the 401, so it must carry the header.
  EXPECT_EQ(first.back().headers.count("Authorization"), 1u);
  auto redirected = elsewhere.receivedRequests();
  ASSERT_EQ(redirected.size(), 1u);
  // The redirect is followed to the other host, but without the credential.
  EXPECT_EQ(redirected[0].headers.count("Authorization"), 0u);
}

TEST(SKWebDAV, BasicIsOfferedOnlyOverHttpsOrToThisMachine) {
  struct Case { const char* url; bool basic; } cases[] = {
      {"https://dav.example.org/x", true},  {"http://dav.example.org/x", false}, {"http://127.0.0.1:8080/", true},
      {"http://127.5.6.7/", true},           {"http://localhost/dav/", true},     {"http://[::1]:80/", true},
      {"http://128.0.0.1/", false},          {"http://localhost.example.org/", false}, {"HTTPS://h/", true},
      {"http://127.example.test:8081/dav/", false}, {"http://127.0.0.1.example.org/", false},
  };
  for (const auto& c : cases) EXPECT_EQ(SKMayOfferBasicAuthorization(*URL::URLWithString(c.url)), c.basic) << c.url;
}

TEST(SKWebDAV, DatesAreReadAsUTC) {
  // 19 December 2026 is day 20806 after the epoch: 20806 * 86400 + 20821 seconds for 05:47:01
  // gives 1797659221. The epoch itself must come back as a date of 0, not as nullopt.
  struct Case { const char* text; std::optional<double> seconds; } http[] = {
      {"Sat, 19 Dec 2026 05:47:01 GMT", 1797659221}, {"Thu, 01 Jan 1970 00:00:00 GMT", 0},
      {"Sat, 19 Dec 2026 05:47:01 PST", std::nullopt}, {"2026-12-19T05:47:01Z", std::nullopt}, {"", std::nullopt}};
  for (const auto& c : http) {
    auto date = SKWebDAV::parseHTTPDate(c.text);
    EXPECT_EQ(date.has_value(), c.seconds.has_value()) << c.text;
    if (date && c.seconds) {
      EXPECT_EQ(date->timeIntervalSince1970, *c.seconds) << c.text;
    }
  }
  // The same instant in the other format. A missing Z, a numeric offset and text after the Z are
  // each refused, not read as UTC anyway.
  Case utc[] = {{"2026-12-19T05:47:01Z", 1797659221}, {"2026-12-19T05:47:01", std::nullopt},
                {"2026-12-19T05:47:01+01:00", std::nullopt}, {"2026-12-19T05:47:01Zjunk", std::nullopt}};
  for (const auto& c : utc) {
    auto date = SKWebDAV::parseUTCDate(c.text);
    EXPECT_EQ(date.has_value(), c.seconds.has_value()) << c.text;
    if (date && c.seconds) {
      EXPECT_EQ(date->timeIntervalSince1970, *c.seconds) << c.text;
    }
  }
}

TEST(SKXMLReader, ResolvesPrefixesItselfAndRefusesDoctypes) {
  struct Names : SKXMLReaderDelegate {
    std::vector<std::string> seen;
    std::string text;
    void didStartElement(const SKXMLName& name) override { seen.push_back(name.qualified + "=" + name.namespaceURI); }
    // Appends, since the text around "&amp;" may arrive in several pieces.
    void foundCharacters(std::string_view chars) override { text.append(chars); }
  } names;
  const std::string document =
      R"(<a:x xmlns:a="DAV:" xmlns="urn:d"><y/><a:z xmlns:a="urn:inner">t&amp;u</a:z><a:w/></a:x>)";
  ASSERT_TRUE(SKXMLRead(document.data(), document.size(), names).ok());
  // The unprefixed y takes the default namespace. a:z redeclares "a" for itself, and a:w, coming
  // after it has closed, is back in DAV:.
  EXPECT_EQ(names.seen, (std::vector<std::string>{"a:x=DAV:", "y=urn:d", "a:z=urn:inner", "a:w=DAV:"}));
  EXPECT_EQ(names.text, "t&u");
  Names ignored;
  // A DOCTYPE, a mismatched end tag and an empty document fail with the same error domain. The
  // second is heard in part first, x and y having started before the error, so its calls go to a
  // delegate nobody checks.
  for (const std::string& bad : {std::string("<!DOCTYPE x [<!ENTITY e SYSTEM \"file:///etc/passwd\">]><x>&e;</x>"),
                                std::string("<x><y></x>"), std::string("")}) {
    auto read = SKXMLRead(bad.data(), bad.size(), ignored);
    EXPECT_FALSE(read.ok()) << bad;
    if (!read.ok()) {
      EXPECT_EQ(read.error().domain, kSKXMLReaderErrorDomain);
    }
  }
}
