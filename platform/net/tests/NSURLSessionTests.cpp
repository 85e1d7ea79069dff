/*
 * Runs NSURLSession against a loopback server started for each test, and checks
 * NSJSONSerialization and NSURLRequest without any network. In the fixture, a task's completion
 * runs on a serial delegate queue, stores what it got in a shared outcome under a mutex and
 * signals a semaphore; the test thread waits for that signal before it looks. Tests that need
 * another session, queue or callback build their own around the same server. The last test starts
 * its server in a child process, because it looks at which libraries are loaded.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>

#include "platform/base/JSONText.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/net/NSJSONSerialization.h"
#include "platform/net/NSURLSession.h"
#include "platform/net/SKLoopbackHTTPServer.h"
#include "platform/testing/LoadedLibraries.h"

namespace {

// What the latest completion delivered. A later task overwrites every field except calls, which
// adds up over the test, so a completion that ran twice would show.
struct Outcome {
  PlistData data;
  std::optional<NSHTTPURLResponse> response;
  std::optional<NSError> error;
  bool onDelegateQueue = false;
  int calls = 0;
};

// Runs one task to its end and returns what its completion received.
class SessionTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(server.start().ok()); }

  // Blocks the test thread until the completion has run, for 10 seconds at most. On a time-out the
  // test is marked as failed, and the outcome returned is whatever was there before.
  Outcome fetch(const NSURLRequest& request) {
    auto task = startTask(request);
    EXPECT_TRUE(finished.wait(10)) << "completion never ran";
    std::lock_guard lock(mutex);
    return outcome;
  }

  // With `resume` false the task is handed back unstarted, so that a test can cancel it first. The
  // completion captures the fixture, so a test should wait for it before it ends.
  NSURLSessionDataTaskPtr startTask(const NSURLRequest& request, bool resume = true) {
    auto task = session->dataTaskWithRequest(request, [this](const PlistData& data, const auto& response,
                                                            const auto& error) {
      {
        // The lock ends before the signal, so the woken test thread does not have to wait for the
        // mutex.
        std::lock_guard lock(mutex);
        outcome.data = data;
        outcome.response = response;
        outcome.error = error;
        // Has to be asked here, inside the completion: on the test thread it would say nothing
        // about where the completion ran.
        outcome.onDelegateQueue = queue->isCurrent();
        ++outcome.calls;
      }
      finished.signal();
    });
    if (resume) task->resume();
    return task;
  }

  static std::string text(const PlistData& data) { return std::string(data.begin(), data.end()); }

  SKLoopbackHTTPServer server;
  // Declared before the session, which is given this queue when it is built; members are
  // initialised in the order they are declared.
  DispatchQueuePtr queue = DispatchQueue::makeSerial("test.delegate");
  NSURLSessionPtr session = NSURLSession::sessionWithConfiguration({}, queue);
  DispatchSemaphore finished{0};
  std::mutex mutex;
  Outcome outcome;
};

// The values with a space and an "&" must come back unchanged after being encoded in the URL and
// decoded by the server. Unencoded, "1&2" would end the id at "1". Header names are looked up in
// another case than they were set, on both sides.
TEST_F(SessionTest, GetDeliversBodyStatusAndHeadersOnTheDelegateQueue) {
  server.on("GET", "/apps", [](const SKLoopbackHTTPServer::Request& request) {
    SKLoopbackHTTPServer::Response response;
    response.body = "{\"lang\":\"" + request.parameter("lang").value_or("?") + "\"}";
    response.headers.emplace("X-Answer", "42");
    return response;
  });
  auto url = SKURLByAppendingQueryItems(server.URLForPath("/apps"), {{"lang", "en gb"}, {"id", "1&2"}});
  ASSERT_TRUE(url.ok());
  NSURLRequest request(*url);
  request.setValueForHTTPHeaderField("secret", "Authorization");
  Outcome out = fetch(request);
  ASSERT_FALSE(out.error) << out.error->message;
  EXPECT_TRUE(out.onDelegateQueue);
  EXPECT_EQ(out.calls, 1);
  EXPECT_EQ(out.response->statusCode(), 200);
  EXPECT_EQ(out.response->valueForHTTPHeaderField("x-answer"), "42");
  // The handler sets no content type, so this is the default of the server's Response.
  EXPECT_EQ(out.response->MIMEType(), "application/json");
  EXPECT_EQ(text(out.data), "{\"lang\":\"en gb\"}");
  auto received = server.receivedRequests();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].parameter("id"), "1&2");
  EXPECT_EQ(received[0].headers.at("authorization"), "secret");
}

// The handler joins the received content type and body with "|", so a single comparison covers
// both. It is registered for "POST" while the request says "post", which shows that the method is
// sent in upper case. The 422 must arrive as a response with its body and no error.
TEST_F(SessionTest, PostSendsJSONBodyAndAnErrorStatusIsAnAnswer) {
  server.on("POST", "/echo", [](const SKLoopbackHTTPServer::Request& request) {
    SKLoopbackHTTPServer::Response response;
    response.status = 422;
    response.body = request.headers.count("Content-Type") ? request.headers.at("Content-Type") + "|" + request.body
                                                          : request.body;
    return response;
  });
  NSURLRequest request(server.URLForPath("/echo"));
  request.setHTTPMethod("post");
  ASSERT_TRUE(request.setJSONBody(PlistDictionary{{"email", PlistDictionary{{"email", "a@b.c"}}}, {"n", 3}}).ok());
  Outcome out = fetch(request);
  ASSERT_FALSE(out.error);
  EXPECT_EQ(out.response->statusCode(), 422);
  EXPECT_EQ(text(out.data), "application/json|{\"email\":{\"email\":\"a@b.c\"},\"n\":3}");
}

// A body streamed from a range of a file or of shared bytes arrives whole, with progress that
// only grows, ends at the body's length and comes before the completion; a file that is not
// there fails the task unsent.
TEST_F(SessionTest, UploadBodiesAreStreamedWithProgressBeforeTheCompletion) {
  server.on("PUT", "/put", [](const SKLoopbackHTTPServer::Request& request) {
    SKLoopbackHTTPServer::Response response;
    response.body = request.body;
    return response;
  });
  // Just over 3 MiB, so the body cannot go out in one small write. Every 997th byte gets a letter
  // that depends on its position ('a' at 0, 'j' at 997, 's' at 1994), so a range read from the
  // wrong offset would not compare equal.
  std::string content(3 * 1024 * 1024 + 5, 'q');
  for (std::size_t i = 0; i < content.size(); i += 997) content[i] = static_cast<char>('a' + i % 26);
  auto path = std::filesystem::temp_directory_path() / ("skanvo-upload-body-" + std::to_string(::getpid()));
  {
    std::ofstream out(path, std::ios::binary);
    out << content;
  }
  NSURLSessionUploadBody fromFile;
  fromFile.file = path;
  // Skips 5 bytes at the start and, with a length 10 below the size, 5 at the end: a body that
  // ignored either field would differ from what is expected.
  fromFile.offset = 5;
  fromFile.length = content.size() - 10;
  NSURLSessionUploadBody fromMemory;
  fromMemory.data = std::make_shared<const PlistData>(content.begin(), content.end());
  fromMemory.offset = 1024;
  fromMemory.length = 4096;
  struct Case {
    NSURLSessionUploadBody body;
    std::string expected;
  } cases[] = {{fromFile, content.substr(5, content.size() - 10)}, {fromMemory, content.substr(1024, 4096)}};
  for (const auto& c : cases) {
    NSURLRequest request(server.URLForPath("/put"));
    request.setHTTPMethod("PUT");
    std::vector<std::int64_t> sent;
    bool progressAfterCompletion = false;
    bool completed = false;
    // Both callbacks capture locals of this iteration by reference, so the wait below must succeed
    // before the iteration ends. They share the fixture's mutex with the checks that follow.
    auto task = session->uploadTaskWithRequest(
        request, c.body,
        [&](const PlistData& data, const auto& response, const auto& error) {
          {
            std::lock_guard lock(mutex);
            outcome.data = data;
            outcome.response = response;
            outcome.error = error;
            completed = true;
          }
          finished.signal();
        },
        [&](std::int64_t bytes, std::int64_t total) {
          std::lock_guard lock(mutex);
          // Only recorded here and checked after the wait.
          if (completed) progressAfterCompletion = true;
          EXPECT_EQ(total, static_cast<std::int64_t>(c.expected.size()));
          sent.push_back(bytes);
        });
    task->resume();
    ASSERT_TRUE(finished.wait(20));
    std::lock_guard lock(mutex);
    ASSERT_FALSE(outcome.error) << outcome.error->message;
    EXPECT_EQ(outcome.response->statusCode(), 200);
    EXPECT_EQ(outcome.data.size(), c.expected.size());
    // EXPECT_TRUE on a comparison instead of EXPECT_EQ, so that a failure does not print
    // megabytes.
    EXPECT_TRUE(text(outcome.data) == c.expected);
    ASSERT_FALSE(sent.empty());
    EXPECT_TRUE(std::is_sorted(sent.begin(), sent.end()));
    // The last report must equal the whole length: 3145723 bytes for the file range, 4096 for the
    // memory range.
    EXPECT_EQ(sent.back(), static_cast<std::int64_t>(c.expected.size()));
    EXPECT_FALSE(progressAfterCompletion);
  }
  // Deleting the file gives the next upload a path that existed a moment ago and no longer does.
  std::filesystem::remove(path);
  NSURLSessionUploadBody missing;
  missing.file = path;
  missing.length = 10;
  session->uploadTaskWithRequest(NSURLRequest(server.URLForPath("/put")), missing,
                                 [&](const PlistData&, const auto&, const auto& error) {
                                   {
                                     std::lock_guard lock(mutex);
                                     outcome.error = error;
                                   }
                                   finished.signal();
                                 })
      ->resume();
  ASSERT_TRUE(finished.wait(20));
  std::lock_guard lock(mutex);
  ASSERT_TRUE(outcome.error);
  // An upload body reports a missing file as NSURLErrorCannotOpenFile, whereas a file set with
  // setHTTPBodyFilePath reports NSURLErrorFileDoesNotExist.
  EXPECT_EQ(outcome.error->code, NSURLErrorCannotOpenFile);
}

// The Location is a bare path, so it has to be resolved against the first URL. The response handed
// over belongs to the last hop alone: its URL is /new, and the Location header of the 302 is not
// mixed into its headers.
TEST_F(SessionTest, RedirectIsFollowedAndTheResponseNamesTheFinalURL) {
  server.onReturn("GET", "/old", {302, "", "text/plain", {{"Location", "/new"}}, 0});
  server.onReturn("GET", "/new", {200, "here", "text/plain", {}, 0});
  Outcome out = fetch(NSURLRequest(server.URLForPath("/old")));
  ASSERT_FALSE(out.error);
  EXPECT_EQ(text(out.data), "here");
  EXPECT_EQ(out.response->URL().path(), "/new");
  EXPECT_FALSE(out.response->valueForHTTPHeaderField("Location"));
}

// The request gives up after 0.3 seconds while the server holds its answer for 30, so the result
// comes well within the 10 seconds that fetch waits. A timed-out task gives an error with neither
// response nor data.
TEST_F(SessionTest, SilentServerTimesOut) {
  server.onReturn("GET", "/slow", {200, "late", "text/plain", {}, 30});
  NSURLRequest request(server.URLForPath("/slow"), 0.3);
  Outcome out = fetch(request);
  ASSERT_TRUE(out.error);
  EXPECT_EQ(out.error->domain, NSURLErrorDomain);
  EXPECT_EQ(out.error->code, NSURLErrorTimedOut);
  EXPECT_EQ(out.error->message, "The request timed out.");
  EXPECT_FALSE(out.response);
  EXPECT_TRUE(out.data.empty());
}

TEST_F(SessionTest, CancelWhileRunningAndBeforeResumeBothReportCancelled) {
  server.onReturn("GET", "/slow", {200, "late", "text/plain", {}, 30});
  auto task = startTask(NSURLRequest(server.URLForPath("/slow")));
  // Waits up to 5 seconds (500 turns of 10 ms) until the server has the request, so that the
  // cancel meets a transfer already under way. The semaphore serves as a sleep here: nothing
  // signals it while the server is silent.
  for (int i = 0; i < 500 && server.requestCountForPath("/slow") == 0; ++i) finished.wait(0.01);
  task->cancel();
  ASSERT_TRUE(finished.wait(10));
  EXPECT_EQ(outcome.error->code, NSURLErrorCancelled);
  EXPECT_EQ(task->state(), NSURLSessionTaskState::Completed);

  // A task that was never resumed still owes its completion: cancelling it reports
  // NSURLErrorCancelled just as for a running one.
  auto unstarted = startTask(NSURLRequest(server.URLForPath("/never")), /*resume=*/false);
  unstarted->cancel();
  unstarted->resume();  // a cancelled task never starts
  ASSERT_TRUE(finished.wait(10));
  EXPECT_EQ(outcome.error->code, NSURLErrorCancelled);
  // One call for each of the two tasks; calls is not reset between them.
  EXPECT_EQ(outcome.calls, 2);
  // Leaves time for a request sent by mistake to reach the server before its count is read.
  finished.wait(0.2);
  EXPECT_EQ(server.requestCountForPath("/never"), 0u);
}

TEST_F(SessionTest, CancelAfterCompletionChangesNothing) {
  server.onReturn("GET", "/ok", {200, "ok", "text/plain", {}, 0});
  auto task = startTask(NSURLRequest(server.URLForPath("/ok")));
  ASSERT_TRUE(finished.wait(10));
  task->cancel();
  // A wait that runs out is the expected result: a second completion would have signalled. The
  // first outcome must stand, without a cancel error written over it.
  EXPECT_FALSE(finished.wait(0.2));
  EXPECT_EQ(outcome.calls, 1);
  EXPECT_FALSE(outcome.error);
}

TEST_F(SessionTest, TransportFailuresMapToURLErrorCodes) {
  // Started only to be given a port, then stopped, so that nothing listens there and the
  // connection is refused.
  SKLoopbackHTTPServer closed;
  ASSERT_TRUE(closed.start().ok());
  URL refused = closed.URLForPath("/x");
  closed.stop();
  struct Case {
    std::string url;
    long code;
  } cases[] = {
      {refused.absoluteString(), NSURLErrorCannotConnectToHost},
      {"http://no-such-host.invalid/x", NSURLErrorCannotFindHost},
      {"ftp://127.0.0.1/x", NSURLErrorUnsupportedURL},
      {"file:///etc/passwd", NSURLErrorUnsupportedURL},
  };
  // The host under .invalid cannot resolve, since that top-level domain is reserved for this
  // purpose. The ftp and file URLs show that a scheme the client does not speak is an error of its
  // own and not a failed connection.
  for (const auto& c : cases) {
    Outcome out = fetch(NSURLRequest(*URL::URLWithString(c.url)));
    ASSERT_TRUE(out.error) << c.url;
    EXPECT_EQ(out.error->domain, NSURLErrorDomain) << c.url;
    EXPECT_EQ(out.error->code, c.code) << c.url;
  }
}

TEST_F(SessionTest, HeaderValueWithLineBreakIsRefusedUnsent) {
  NSURLRequest request(server.URLForPath("/x"));
  // Written out as it stands, the line break would end this header and begin a second one. The
  // request must fail as a whole, with nothing stripped and nothing sent.
  request.setValueForHTTPHeaderField("a\r\nX-Injected: 1", "X-Name");
  Outcome out = fetch(request);
  ASSERT_TRUE(out.error);
  EXPECT_EQ(out.error->code, NSURLErrorBadURL);
  EXPECT_TRUE(server.receivedRequests().empty());
}

TEST_F(SessionTest, MethodThatIsNotATokenIsRefusedUnsent) {
  server.onReturn("DELETE", "/x", {207, "ok", "text/plain", {}, 0});
  // Spaces, line breaks, a tab, parentheses and bytes beyond ASCII are all outside the token
  // characters HTTP allows in a method. The first value would form a complete request of its own.
  for (const char* method : {"GET /admin HTTP/1.1\r\nX-Injected: 1\r\n\r\nGET", "DEL\nETE", "PO\rST", "PUT X", "GET\t",
                             "G(ET)", "P\xC3\x9cT"}) {
    NSURLRequest request(server.URLForPath("/x"));
    request.setHTTPMethod(method);
    Outcome out = fetch(request);
    ASSERT_TRUE(out.error) << method;
    EXPECT_EQ(out.error->code, NSURLErrorBadURL) << method;
  }
  EXPECT_TRUE(server.receivedRequests().empty());
  NSURLRequest request(server.URLForPath("/x"));
  // The counterpart: a valid token in lower case is accepted and reaches the handler registered
  // for DELETE.
  request.setHTTPMethod("delete");
  Outcome out = fetch(request);
  ASSERT_FALSE(out.error) << out.error->message;
  EXPECT_EQ(out.response->statusCode(), 207);
}

TEST_F(SessionTest, ResponseBodyPastTheSessionMaximumFailsTheTask) {
  NSURLSessionConfiguration configuration;
  configuration.maximumResponseBodyLength = 100000;
  // Replaces the fixture's session, which fetch reads at each call, so the fetches below run under
  // the small limit.
  session = NSURLSession::sessionWithConfiguration(configuration, queue);
  // The maximum is inclusive: 100000 bytes pass and 100001 fail.
  server.onReturn("GET", "/fits", {200, std::string(100000, 'a'), "text/plain", {}, 0});
  server.onReturn("GET", "/big", {200, std::string(100001, 'b'), "text/plain", {}, 0});
  Outcome out = fetch(NSURLRequest(server.URLForPath("/fits")));
  ASSERT_FALSE(out.error) << out.error->message;
  EXPECT_EQ(out.data.size(), 100000u);
  out = fetch(NSURLRequest(server.URLForPath("/big")));
  ASSERT_TRUE(out.error);
  EXPECT_EQ(out.error->domain, NSURLErrorDomain);
  EXPECT_EQ(out.error->code, NSURLErrorDataLengthExceedsMaximum);
  EXPECT_NE(out.error->message.find("100000 bytes"), std::string::npos) << out.error->message;
  // The part received before the limit was passed is not handed over.
  EXPECT_TRUE(out.data.empty());
  // A session that sets nothing gets 64 MiB (64 << 20, or 67108864 bytes).
  EXPECT_EQ(NSURLSessionConfiguration::defaultSessionConfiguration().maximumResponseBodyLength, 64ull << 20);
}

TEST_F(SessionTest, ManyTransfersAllComplete) {
  server.onReturn("GET", "/n", {200, "n", "text/plain", {}, 0.05});
  std::atomic<int> done{0};
  DispatchSemaphore all(0);
  constexpr int kCount = 40;
  std::vector<NSURLSessionDataTaskPtr> tasks;
  for (int i = 0; i < kCount; ++i) {
    auto task = session->dataTaskWithURL(server.URLForPath("/n"), [&](const PlistData& data, const auto&, const auto& error) {
      // Only an error-free answer of one byte is counted, so a single failed transfer keeps the
      // count below 40 and the wait below runs out.
      if (!error && data.size() == 1 && ++done == kCount) all.signal();
    });
    task->resume();
    tasks.push_back(task);
  }
  ASSERT_TRUE(all.wait(20));
  // Exactly one request per task: none was repeated and no two were served by one transfer.
  EXPECT_EQ(server.requestCountForPath("/n"), static_cast<std::size_t>(kCount));
}

TEST_F(SessionTest, MainQueueDeliveryRunsOnTheMainThread) {
  server.onReturn("GET", "/ok", {200, "ok", "text/plain", {}, 0});
  auto mainSession = NSURLSession::sessionWithConfiguration({}, DispatchQueue::main());
  // Plain bools are enough: the completion and the condition polled below both run on the main
  // thread.
  bool done = false;
  bool onMain = false;
  auto task = mainSession->dataTaskWithURL(server.URLForPath("/ok"), [&](const PlistData&, const auto&, const auto&) {
    onMain = DispatchQueue::isMainThread();
    done = true;
  });
  task->resume();
  // The main queue's work runs while this loop turns. Blocking on a semaphore here would hold up
  // the very thread that has to run the completion.
  ASSERT_TRUE(MainRunLoop::runUntil([&] { return done; }, 10));
  EXPECT_TRUE(onMain);
}

TEST_F(SessionTest, InvalidatedSessionCancelsItsTasks) {
  server.onReturn("GET", "/slow", {200, "late", "text/plain", {}, 30});
  auto task = startTask(NSURLRequest(server.URLForPath("/slow")));
  session->invalidateAndCancel();
  ASSERT_TRUE(finished.wait(10));
  EXPECT_EQ(outcome.error->code, NSURLErrorCancelled);
  // A task made after the invalidation does not run either; its completion still comes, with the
  // same code.
  startTask(NSURLRequest(server.URLForPath("/slow")));
  ASSERT_TRUE(finished.wait(10));
  EXPECT_EQ(outcome.error->code, NSURLErrorCancelled);
}

// By default the top level must be an object or an array, so the valid JSON texts "17" and
// "\"text\"" are refused along with empty, truncated and non-JSON input. Each refusal carries the
// same domain and code and a message that is not empty.
TEST(NSJSONSerialization, ParsesContainersAndRejectsTheRest) {
  struct Case {
    std::string text;
    bool ok;
  } cases[] = {
      {"{\"email\":\"x\"}", true}, {"[1,2]", true}, {"", false}, {"{\"a\":", false},
      {"<html>", false},           {"\"text\"", false}, {"17", false},
  };
  for (const auto& c : cases) {
    auto parsed = NSJSONSerialization::JSONObjectWithData(PlistData(c.text.begin(), c.text.end()));
    EXPECT_EQ(parsed.ok(), c.ok) << c.text;
    if (!parsed.ok()) {
      EXPECT_EQ(parsed.error().domain, kSKCocoaErrorDomain);
      EXPECT_EQ(parsed.error().code, NSPropertyListReadCorruptError);
      EXPECT_FALSE(parsed.error().message.empty());
    }
  }
  std::string fragment = "17";
  // The second argument lifts that rule: the "17" refused above now parses as an integer.
  EXPECT_EQ(NSJSONSerialization::JSONObjectWithData(PlistData(fragment.begin(), fragment.end()), true)->asInteger(), 17);
  // Objects from outside are plain dictionaries, never tagged values.
  std::string tagged = "{\"$url\":\"http://x/\"}";
  auto parsed = NSJSONSerialization::JSONObjectWithData(PlistData(tagged.begin(), tagged.end()));
  ASSERT_TRUE(parsed.ok());
  EXPECT_TRUE(parsed->asDictionary());
}

TEST(NSJSONSerialization, RefusesNestingTooDeepForTheStack) {
  // Builds arrays nested `depth` deep: 3 gives "[[[]]]". The limit itself is still accepted, and
  // 100000 levels must end in an error, not in a stack overflow.
  auto nested = [](std::size_t depth) {
    std::string text = std::string(depth, '[') + std::string(depth, ']');
    return PlistData(text.begin(), text.end());
  };
  EXPECT_TRUE(NSJSONSerialization::JSONObjectWithData(nested(kJSONMaxNestingDepth)).ok());
  auto deep = NSJSONSerialization::JSONObjectWithData(nested(100000));
  ASSERT_FALSE(deep.ok());
  EXPECT_EQ(deep.error().code, NSPropertyListReadCorruptError);
}

TEST(NSJSONSerialization, RefusesValuesJSONCannotCarry) {
  // Raw bytes and URLs are valid plist values without a JSON form, and neither is turned into a
  // string silently.
  EXPECT_FALSE(NSJSONSerialization::dataWithJSONObject(PlistArray{PlistData{1, 2}}).ok());
  EXPECT_FALSE(NSJSONSerialization::dataWithJSONObject(PlistDictionary{{"u", *URL::URLWithString("http://x/")}}).ok());
  NSURLRequest request;
  // The division gives infinity, for which JSON has no number. A refused body must leave the
  // request as it was, so no Content-Type may have been set.
  EXPECT_FALSE(request.setJSONBody(PlistValue(1.0 / 0.0)).ok());
  EXPECT_FALSE(request.valueForHTTPHeaderField("Content-Type"));
}

TEST(NSURLRequest, HeaderNamesIgnoreCaseAndQueryItemsAppend) {
  NSURLRequest request(*URL::URLWithString("https://h.example/p?x=1#frag"));
  request.setValueForHTTPHeaderField("a", "Accept");
  // Adding under another spelling joins the value to the existing field with ", "; setting nullopt
  // removes the field altogether.
  request.addValueForHTTPHeaderField("b", "accept");
  EXPECT_EQ(request.valueForHTTPHeaderField("ACCEPT"), "a, b");
  request.setValueForHTTPHeaderField(std::nullopt, "Accept");
  EXPECT_TRUE(request.allHTTPHeaderFields().empty());
  auto url = SKURLByAppendingQueryItems(request.URL(), {{"q", "a b&c"}});
  ASSERT_TRUE(url.ok());
  // New items go after the existing query and before the fragment. The space becomes %20 and the
  // "&" inside the value %26, so it cannot be taken for a separator.
  EXPECT_EQ(url->absoluteString(), "https://h.example/p?x=1&q=a%20b%26c#frag");
}

}  // namespace

// cpp-httplib initialises OpenSSL as it is loaded, so it is loaded when a loopback server starts,
// not by every program that links the network layer. Checked in a process of its own, since the
// other tests of this program start servers; the server then answers as usual.
TEST(SKLoopbackHTTPServerDeathTest, TheServerLibraryIsLoadedOnlyWhenAServerStarts) {
  // The "threadsafe" style starts the test program afresh for the child, where a forked copy would
  // inherit the libraries already loaded here.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto serverLibraryLoaded = [] { return libraryLoaded("httplib"); };
  // The exit code names the step that failed: 1 for a library loaded too early, 2 for a server
  // that did not start or did not load it, 3 for no completion, 4 for a wrong status or request
  // count. std::_Exit ends the child at once, without running destructors or exit handlers.
  EXPECT_EXIT(
      {
        SKLoopbackHTTPServer server;
        SKLoopbackHTTPServer::Response canned;
        canned.body = "{\"ok\":true}";
        server.onReturn("GET", "/ping", canned);
        if (serverLibraryLoaded()) std::_Exit(1);
        if (!server.start().ok() || !serverLibraryLoaded()) std::_Exit(2);
        auto session = NSURLSession::sessionWithConfiguration({}, DispatchQueue::makeSerial("test.delegate"));
        DispatchSemaphore done{0};
        std::atomic<int> status{0};
        auto task = session->dataTaskWithRequest(NSURLRequest(server.URLForPath("/ping")),
                                                 [&](const PlistData&, const auto& response, const auto&) {
                                                   // A missing response becomes -1, which ends in exit
                                                   // code 4.
                                                   status = response ? static_cast<int>(response->statusCode()) : -1;
                                                   done.signal();
                                                 });
        task->resume();
        if (!done.wait(10)) std::_Exit(3);
        server.stop();
        std::_Exit(status == 200 && server.requestCountForPath("/ping") == 1 ? 0 : 4);
      },
      ::testing::ExitedWithCode(0), "");
}
