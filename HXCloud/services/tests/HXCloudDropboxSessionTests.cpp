// The Dropbox session against the loopback Dropbox fake: the requests it sends (pinned to the
// documented shapes), the upload decision, rename, the batch move, the settings file, and how
// the service's refusals become error codes. What counts is what the fake's model holds.
#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include <nlohmann/json.hpp>

#include "HXCloud/core/HXCloudFileHasher.h"
#include "HXCloud/core/HXCloudOAuth2.h"
#include "HXCloud/core/HXCloudSessionFactory.h"
#include "HXCloud/core/HXCloudUserDefaults.h"
#include "HXCloud/services/HXCloudDropboxSession.h"
#include "HXCloud/testing/HXCloudDropboxFake.h"
#include "HXCloud/testing/HXCloudSessionAnswers.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/testing/TempHome.h"

namespace {

using json = nlohmann::json;
using Code = HXCloudError::ErrorCode;

// Makes a record whose content sits in memory, with no upload status, local version or identifier
// set. Tests add those themselves, because their presence decides whether an upload searches the
// remote folder first.
HXCloudFilePtr document(const std::string& name, const std::string& content) {
  auto f = HXCloudFile::make(name, false, false);
  f->setFileData(PlistData(content.begin(), content.end()));
  return f;
}

// Makes a folder record from a full path, taking the name after the last slash, so "/Scans" gives
// "Scans". The identifier is the same for every folder made here, so a test can't tell two of them
// apart by it.
HXCloudFilePtr folder(const std::string& path) {
  auto f = HXCloudFile::make(path.substr(path.rfind('/') + 1), true, false);
  f->setPath(path);
  f->setId("id:folder");
  return f;
}

// Builds the upload status a record keeps after a successful upload. The "version" key is left out
// entirely when `version` is nullopt, which is how the batch move test gets a record that was
// uploaded without a known hash.
PlistDictionary statusOf(const std::string& documentId, const std::optional<std::string>& version) {
  PlistDictionary status{{"accountId", std::string(HXCloudDropboxFake::kEmail)}, {"accountType", std::string("dropbox")},
                         {"status", std::string("successful")}, {"documentId", documentId}};
  if (version) status["version"] = *version;
  return status;
}

// Gives each test its own home, fake, account, recorder and session. Members are built in the
// order declared and destroyed in reverse: `session` comes last because makeSession() reads the
// fake's URLs, the account and `answers`, and it is let go before the fake it talks to.
class DropboxSession : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(fake.started()); }

  // Hangs the current `answers` on both the answer and the progress delegate. Tests that want a
  // fresh recorder replace `answers` and call setCloudSessionDelegate() again, which leaves
  // progress going to the recorder that was set here.
  std::shared_ptr<HXCloudDropboxSession> makeSession(HXCloudDropboxClient::Limits limits = {}) {
    auto client = std::make_shared<HXCloudDropboxClient>(HXCloudDropboxFake::kAccessToken, *URL::URLWithString(fake.apiURL()),
                                                         *URL::URLWithString(fake.contentURL()), limits);
    auto s = HXCloudDropboxSession::make(account, client);
    s->setCloudSessionDelegate(answers);
    s->setCloudSessionProgressDelegate(answers);
    return s;
  }

  // The recorded requests for one route ("files/upload"), in order.
  std::vector<SKLoopbackHTTPServer::Request> requestsOf(const std::string& route) {
    // Compares whole paths under both of the fake's prefixes, so "files/list_folder" doesn't also
    // collect "files/list_folder/continue". The requests are copied, so the result stays as it was
    // while the session sends more.
    std::vector<SKLoopbackHTTPServer::Request> found;
    for (const auto& r : fake.requests())
      if (r.path == "/api/2/" + route || r.path == "/content/2/" + route) found.push_back(r);
    return found;
  }

  TempHome home;
  HXCloudDropboxFake fake;
  HXCloudAccountPtr account =
      std::make_shared<HXCloudAccount>(HXCloudDropboxFake::kAccountId, HXCloudDropboxFake::kEmail, HXCloudService::dropbox);
  std::shared_ptr<HXCloudSessionAnswers> answers = std::make_shared<HXCloudSessionAnswers>();
  std::shared_ptr<HXCloudDropboxSession> session = makeSession();
};

// The version string the tests expect for some content, computed by the fake itself so that it
// agrees with the hashes its model reports.
std::string hashOf(const std::string& content) { return HXCloudDropboxFake::contentHash(content); }

}  // namespace

// Each call as the service documents it: the host, the route, the bearer token, the content type
// and the arguments (in the body for RPC calls, in "Dropbox-API-Arg" for content calls).
TEST_F(DropboxSession, RequestsHaveTheDocumentedShape) {
  // The steps of this test build on one another: this upload puts the file in "/Scans", a later
  // case renames it to "Receipt.pdf", and the last one moves it to "/Archive". Reordering them
  // breaks the final check of the model.
  fake.addFolder("/Scans");
  session->upload(document("Ünïcode.pdf", "%PDF-1"), folder("/Scans"), false);
  ASSERT_EQ(answers->only(), "uploaded");
  auto up = requestsOf("files/upload");
  ASSERT_EQ(up.size(), 1u);
  EXPECT_EQ(up[0].method, "POST");
  EXPECT_EQ(up[0].headers.at("Authorization"), std::string("Bearer ") + HXCloudDropboxFake::kAccessToken);
  EXPECT_EQ(up[0].headers.at("Content-Type"), "application/octet-stream");
  // Header-safe JSON: every non-ASCII character escaped.
  EXPECT_EQ(up[0].headers.at("Dropbox-API-Arg"), R"({"mode":"add","path":"/Scans/\u00dcn\u00efcode.pdf"})");
  EXPECT_EQ(up[0].body, "%PDF-1");

  // One row per call: what to run, the route it must reach, and the complete JSON body. For the
  // account check the expected body is the JSON literal null, not an empty string.
  struct Case {
    std::function<void()> call;
    std::string route;
    json body;
  };
  // The status names the remote copy and carries the hash of the bytes uploaded above, so the
  // rename can recognise that copy as the document's own.
  auto renamed = document("Ünïcode.pdf", "%PDF-1");
  renamed->setFileUploadStatus(statusOf("Ünïcode.pdf", hashOf("%PDF-1")));
  Case cases[] = {
      {[&] { session->isAuthorized([](bool) {}); }, "users/get_current_account", json(nullptr)},
      {[&] { session->loadFolders(session->rootFolder()); }, "files/list_folder", {{"path", ""}, {"recursive", false}}},
      {[&] { session->upload(HXCloudFile::make("New", true, false), folder("/Scans"), false); }, "files/create_folder_v2",
       {{"path", "/Scans/New"}}},
      {[&] { session->rename(renamed, "Receipt.pdf", folder("/Scans"), false, nullptr); }, "files/move_v2",
       {{"from_path", "/Scans/Ünïcode.pdf"}, {"to_path", "/Scans/Receipt.pdf"}}},
      {[&] {
         // The content is empty on purpose of no consequence here: a move sends no bytes, and what
         // ties the record to the remote file is the document name and hash in its status.
         auto f = document("Receipt.pdf", "");
         f->setFileUploadStatus(statusOf("Receipt.pdf", hashOf("%PDF-1")));
         session->move({f}, folder("/Scans"), folder("/Archive"));
       },
       "files/move_batch_v2", {{"entries", {{{"from_path", "/Scans/Receipt.pdf"}, {"to_path", "/Archive/Receipt.pdf"}}}}}},
  };
  for (auto& c : cases) {
    // Counts what the route has already received, so that a request sent by an earlier case can't
    // pass for the one this case must send.
    auto before = requestsOf(c.route).size();
    answers = std::make_shared<HXCloudSessionAnswers>();
    session->setCloudSessionDelegate(answers);
    c.call();
    // Polls for up to 2 seconds (200 times 10 ms), since the request may go out on another thread
    // after the call has returned. Polling the fake also works for the account check, which
    // doesn't report to `answers`.
    for (int i = 0; i < 200 && requestsOf(c.route).size() == before; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    auto sent = requestsOf(c.route);
    ASSERT_GT(sent.size(), before) << c.route;
    const auto& r = sent.back();
    EXPECT_EQ(r.method, "POST") << c.route;
    EXPECT_EQ(r.headers.at("Content-Type"), "application/json") << c.route;
    // Comparing parsed JSON ignores key order and spacing but still fails on an extra or missing
    // field.
    EXPECT_EQ(json::parse(r.body), c.body) << c.route;
    // The account check answers through its own completion, so waiting on the delegate would run
    // into the timeout. The other calls must finish before the next case starts, because that case
    // may need the state they leave in the fake.
    if (c.route != "users/get_current_account") answers->wait();
  }
  EXPECT_EQ(fake.model().filePaths(), std::vector<std::string>{"/Archive/Receipt.pdf"});

  bool read = false;
  std::mutex m;
  std::condition_variable cv;
  // The completion writes to locals of this test, so `read` changes under the mutex. Both
  // arguments are ignored: no settings file was put in the fake, and what counts here is the shape
  // of the request.
  session->downloadSettingsFile([&](const HXCloudFilePtr&, const HXCloudErrorPtr&) {
    std::lock_guard lock(m);
    read = true;
    cv.notify_all();
  });
  std::unique_lock lock(m);
  // The predicate covers a completion that ran before this wait began; without it that
  // notification would be lost and the test would sit out the 20 seconds.
  ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(20), [&] { return read; }));
  auto download = requestsOf("files/download");
  ASSERT_EQ(download.size(), 1u);
  EXPECT_EQ(download[0].headers.at("Dropbox-API-Arg"), R"({"path":"/.skanvosettings"})");
  EXPECT_EQ(download[0].body, "");
}

// The upload decision, each row against a fresh fake folder holding "Doc.pdf" with `remote`.
TEST_F(DropboxSession, TheUploadDecisionSendsOnlyWhatIsNeeded) {
  const std::string remote = "%PDF-remote";
  const std::string local = "%PDF-local";
  // A row describes the record, the overwrite flag and the outcome. `status` being nullopt means
  // no upload status at all, that is, a document never uploaded before. `uploads` tells a refusal
  // by the service (1) from one decided locally after the search (0).
  struct Case {
    const char* what;
    bool localVersion;                  // the record carries the local content's hash
    std::optional<std::string> status;  // the upload status's "version"
    bool overwrite;
    std::string answer;
    std::optional<Code> code;
    std::string remoteAfter;
    std::size_t uploads;
  };
  std::string upper = hashOf(remote);
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // Rows one and four end in the same conflict by different ways. In the first, an add-mode upload
  // is sent and the service refuses the taken name. In the fourth, the recorded hash of "older"
  // doesn't match the remote hash, so the session stops before sending. Row three matches the
  // recorded hash and may replace the file without the overwrite flag.
  Case cases[] = {
      {"first upload onto a taken name", false, std::nullopt, false, "uploadFailed", Code::fileConflict, remote, 1},
      {"first upload with overwrite", false, std::nullopt, true, "uploaded", std::nullopt, local, 1},
      {"recorded version still there: replaced in place", false, hashOf(remote), false, "uploaded", std::nullopt, local, 1},
      {"changed elsewhere, no overwrite", true, hashOf("older"), false, "uploadFailed", Code::fileConflict, remote, 0},
      {"changed elsewhere, overwrite", true, hashOf("older"), true, "uploaded", std::nullopt, local, 1},
  };
  for (const auto& c : cases) {
    TempHome caseHome;
    HXCloudDropboxFake caseFake;
    caseFake.addFile("/Scans/Doc.pdf", remote);
    auto client = std::make_shared<HXCloudDropboxClient>(HXCloudDropboxFake::kAccessToken, *URL::URLWithString(caseFake.apiURL()),
                                                         *URL::URLWithString(caseFake.contentURL()));
    auto s = HXCloudDropboxSession::make(account, client);
    auto heard = std::make_shared<HXCloudSessionAnswers>();
    s->setCloudSessionDelegate(heard);
    auto file = document("Doc.pdf", local);
    if (c.localVersion) file->setLocalVersion(hashOf(local));
    if (c.status) file->setFileUploadStatus(statusOf("Doc.pdf", c.status));
    file->setFileIdentifier(std::string("doc-1"));
    s->upload(file, folder("/Scans"), c.overwrite);
    EXPECT_EQ(heard->only(), c.answer) << c.what;
    EXPECT_EQ(heard->code(), c.code) << c.what;
    EXPECT_EQ(caseFake.model().contentAt("/Scans/Doc.pdf"), c.remoteAfter) << c.what;
    // Exactly one file must remain: an upload that the service stored beside the old copy under
    // another name would leave the content check above satisfied in the conflict rows.
    EXPECT_EQ(caseFake.model().filePaths().size(), 1u) << c.what;
    // requestCount() takes the full path with its prefix, unlike requestsOf(), which takes the
    // bare route.
    EXPECT_EQ(caseFake.requestCount("/content/2/files/upload"), c.uploads) << c.what;
    if (c.answer == "uploaded") {
      // The answered record describes the remote item but must keep the caller's own identifier,
      // so that the caller can match the answer to its document.
      EXPECT_EQ(heard->file->fileIdentifier(), PlistValue(std::string("doc-1"))) << c.what;
    }
  }
}

// A copy holding this very content is not sent again, whatever letter case its hash is given in:
// one progress call with the whole size, then success with the remote item.
TEST_F(DropboxSession, AnIdenticalRemoteCopyIsNotSentAgain) {
  // The remote copy has another name, so it can be found by its content alone. The record has no
  // upload status either: the local version set below is what makes the session look.
  fake.addFile("/Scans/Old name.pdf", "%PDF-same");
  auto file = document("Doc.pdf", "%PDF-same");
  std::string upper = hashOf("%PDF-same");
  // The cast to unsigned char is needed because std::toupper is undefined for negative values.
  // Digits in the hash stay as they are; the letters become upper case, so a plain string
  // comparison with the remote hash would fail.
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  file->setLocalVersion(upper);
  file->setFileIdentifier(std::string("doc-1"));
  session->upload(file, folder("/Scans"), false);
  ASSERT_EQ(answers->only(), "uploaded");
  EXPECT_EQ(answers->file->name(), "Old name.pdf");
  EXPECT_EQ(answers->file->fileIdentifier(), PlistValue(std::string("doc-1")));
  EXPECT_EQ(fake.requestCount("/content/2/files/upload"), 0u);
  // "%PDF-same" is 9 bytes long, so the single progress call reports 9 sent of 9, although no
  // content went over the wire.
  EXPECT_EQ(answers->progress, (std::vector<std::pair<std::int64_t, std::int64_t>>{{9, 9}}));
}

// The settings file always replaces its older self; a first upload of a document never searches.
TEST_F(DropboxSession, TheSettingsFileIsReplacedAndFirstUploadsNeverSearch) {
  // Both rounds upload under the same name with overwrite off and no parent, which means the root
  // folder. An ordinary document would meet a conflict in the second round, as the decision table
  // above shows; the settings file must succeed and leave the "/B" content.
  for (const char* content : {R"({"uploadFolderPath":"/A"})", R"({"uploadFolderPath":"/B"})"}) {
    answers = std::make_shared<HXCloudSessionAnswers>();
    session->setCloudSessionDelegate(answers);
    session->upload(document(".skanvosettings", content), nullptr, false);
    ASSERT_EQ(answers->only(), "uploaded");
  }
  EXPECT_EQ(fake.model().filePaths(), std::vector<std::string>{"/.skanvosettings"});
  EXPECT_EQ(fake.model().contentAt("/.skanvosettings"), R"({"uploadFolderPath":"/B"})");
  // Neither upload carried a status or a local version, so there was nothing to look for and no
  // listing may have been requested.
  EXPECT_EQ(fake.requestCount("/api/2/files/list_folder"), 0u);
}

// Progress arrives as the bytes sent since the previous call, adding up to the size, also when
// the content goes up in an upload session of several requests, streamed from its file.
TEST_F(DropboxSession, LargeContentGoesUpInPiecesWithProgressAsDeltas) {
  // The size is 10 MiB plus 17 bytes, so the last piece is shorter than the others. The letters
  // written every 4093 bytes don't line up with the 4 MiB pieces, so pieces that were swapped or
  // repeated would change the content and its hash.
  std::string content(10 * 1024 * 1024 + 17, 'x');
  for (std::size_t i = 0; i < content.size(); i += 4093) content[i] = static_cast<char>('a' + i % 26);
  auto path = home.scratch() / "large.pdf";
  ASSERT_TRUE(NSFileManager::writeDataAtomically(path, std::string_view(content)).ok());
  // With both limits at 4 MiB the content is too large for one request. It splits into 4 MiB in
  // the start call, 4 MiB in one append, and 2 MiB plus 17 bytes in the finish call.
  auto pieces = makeSession({4 * 1024 * 1024, 4 * 1024 * 1024});
  auto file = HXCloudFile::make("Large.pdf", false, false);
  file->setFileDataPath(path);
  pieces->upload(file, folder("/Scans"), false);
  ASSERT_EQ(answers->only(), "uploaded");
  EXPECT_EQ(fake.model().contentAt("/Scans/Large.pdf"), content);
  EXPECT_EQ(answers->file->version(), hashOf(content));
  EXPECT_EQ(requestsOf("files/upload_session/start").size(), 1u);
  EXPECT_EQ(requestsOf("files/upload_session/append_v2").size(), 1u);
  auto finish = requestsOf("files/upload_session/finish");
  ASSERT_EQ(finish.size(), 1u);
  auto arg = json::parse(finish[0].headers.at("Dropbox-API-Arg"));
  // The cursor must state how much the service already holds, which is the two full pieces sent
  // before: 8 MiB, or 8388608 bytes.
  EXPECT_EQ(arg["cursor"]["offset"], 8 * 1024 * 1024);
  EXPECT_EQ(arg["commit"], (json{{"path", "/Scans/Large.pdf"}, {"mode", "add"}}));
  std::int64_t sum = 0;
  // Each call reports bytes since the previous one, so the parts must add up to the size exactly.
  // Running totals would overshoot it, and a piece counted twice would too. The second number is
  // the full size in every call.
  for (auto [sent, total] : answers->progress) {
    EXPECT_GE(sent, 0);
    EXPECT_EQ(total, static_cast<std::int64_t>(content.size()));
    sum += sent;
  }
  EXPECT_EQ(sum, static_cast<std::int64_t>(content.size()));
}

// The counter remembers the last total it was given: 400 after nothing gives 400, then 1000 gives
// 1000 - 400 = 600.
TEST(DropboxProgress, CumulativeCountsBecomeDeltas) {
  HXCloudUploadProgress progress;
  EXPECT_EQ(progress.delta(400), 400);
  EXPECT_EQ(progress.delta(1000), 600);
}

// All pages of a listing, folders only, in order, in one answer; a folder without a path fails.
TEST_F(DropboxSession, FolderListingsFollowEveryPage) {
  // Six entries at two per page make three pages: A and B, c.pdf and D, E and f.pdf. That takes
  // the first listing request and two continuations, and the files must be dropped from pages that
  // also hold a folder.
  for (const char* path : {"/A", "/B", "/c.pdf", "/D", "/E", "/f.pdf"}) {
    if (std::string(path).find(".pdf") != std::string::npos) fake.addFile(path, "x");
    else fake.addFolder(path);
  }
  fake.setListPageSize(2);
  session->loadFolders(session->rootFolder());
  ASSERT_EQ(answers->only(), "folders");
  std::vector<std::string> names;
  // A missing path shows up as "?" in the comparison instead of failing on an empty optional.
  for (const auto& f : answers->folders) names.push_back(f->name() + " " + f->path().value_or("?"));
  EXPECT_EQ(names, (std::vector<std::string>{"A /A", "B /B", "D /D", "E /E"}));
  EXPECT_EQ(requestsOf("files/list_folder/continue").size(), 2u);

  answers = std::make_shared<HXCloudSessionAnswers>();
  session->setCloudSessionDelegate(answers);
  session->loadFolders(HXCloudFile::make("No path", true, false));
  EXPECT_EQ(answers->only(), "foldersFailed");
}

// A remote copy beyond the first page of its folder is not looked for further: the search finds
// nothing and the add-mode upload meets the taken name.
TEST_F(DropboxSession, TheSearchReadsOnlyTheFirstPage) {
  // With one entry per page, "a.pdf" fills the first page and "Doc.pdf" falls on the second. The
  // recorded hash does match the remote copy, so if the search saw it the upload would replace it;
  // the conflict proves that it didn't.
  fake.addFile("/Scans/a.pdf", "a");
  fake.addFile("/Scans/Doc.pdf", "old");
  fake.setListPageSize(1);
  auto file = document("Doc.pdf", "new");
  file->setFileUploadStatus(statusOf("Doc.pdf", hashOf("old")));
  session->upload(file, folder("/Scans"), false);
  EXPECT_EQ(answers->only(), "uploadFailed");
  EXPECT_EQ(answers->code(), Code::fileConflict);
  EXPECT_EQ(requestsOf("files/list_folder/continue").size(), 0u);
}

// Renames, each against a folder holding the document's copy (and maybe another file).
TEST_F(DropboxSession, RenamesMoveTheOneCopy) {
  // `files` is loaded into the fake before the rename and `after` is the full list of file paths
  // expected afterwards. An empty `files` stands for a remote copy that is gone, the situation in
  // which the session asks for a fresh PDF.
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> files;  // path, content before
    std::string newName;
    bool overwrite;
    bool pdfWritten;
    std::string answer;
    std::vector<std::string> after;
    std::size_t deletes;
  };
  // The letter case row guards against data loss: the service treats "Doc.pdf" and "doc.pdf" as
  // the same path, so the item found under the new name is the document itself. Deleting it as an
  // obstacle would destroy the only copy, hence 0 deletes even with overwrite on. A different file
  // in the way is deleted once, before the move.
  Case cases[] = {
      {"plain", {{"/S/Doc.pdf", "v1"}}, "Receipt.pdf", false, true, "renamed", {"/S/Receipt.pdf"}, 0},
      {"overwrite, nothing in the way", {{"/S/Doc.pdf", "v1"}}, "Receipt.pdf", true, true, "renamed", {"/S/Receipt.pdf"}, 0},
      {"overwrite, another file in the way", {{"/S/Doc.pdf", "v1"}, {"/S/Receipt.pdf", "other"}}, "Receipt.pdf", true, true,
       "renamed", {"/S/Receipt.pdf"}, 1},
      {"name taken, no overwrite", {{"/S/Doc.pdf", "v1"}, {"/S/Receipt.pdf", "other"}}, "Receipt.pdf", false, true,
       "renameFailed", {"/S/Doc.pdf", "/S/Receipt.pdf"}, 0},
      {"only the letter case changes, overwrite", {{"/S/Doc.pdf", "v1"}}, "doc.pdf", true, true, "renamed", {"/S/doc.pdf"}, 0},
      {"copy gone: sent again, then moved", {}, "Receipt.pdf", false, true, "renamed", {"/S/Receipt.pdf"}, 0},
      {"copy gone, no PDF", {}, "Receipt.pdf", false, false, "renameFailed", {}, 0},
      {"unsafe new name", {{"/S/Doc.pdf", "v1"}}, "../Receipt.pdf", false, true, "renameFailed", {"/S/Doc.pdf"}, 0},
  };
  auto pdf = home.scratch() / "fresh.pdf";
  ASSERT_TRUE(NSFileManager::writeDataAtomically(pdf, std::string_view("%PDF-fresh")).ok());
  for (const auto& c : cases) {
    TempHome caseHome;
    HXCloudDropboxFake caseFake;
    caseFake.addFolder("/S");
    for (const auto& [path, content] : c.files) caseFake.addFile(path, content);
    auto client = std::make_shared<HXCloudDropboxClient>(HXCloudDropboxFake::kAccessToken, *URL::URLWithString(caseFake.apiURL()),
                                                         *URL::URLWithString(caseFake.contentURL()));
    auto s = HXCloudDropboxSession::make(account, client);
    auto heard = std::make_shared<HXCloudSessionAnswers>();
    s->setCloudSessionDelegate(heard);
    auto file = HXCloudFile::make("Doc.pdf", false, false);
    file->setFileUploadStatus(statusOf("Doc.pdf", hashOf("v1")));
    int pdfCalls = 0;
    // Returns the path of a PDF ready to send, or nullopt when none could be written, in which
    // case a rename with no remote copy has nothing to send and must fail.
    s->rename(file, c.newName, folder("/S"), c.overwrite, [&]() -> std::optional<std::string> {
      ++pdfCalls;
      return c.pdfWritten ? std::optional<std::string>(pdf.string()) : std::nullopt;
    });
    EXPECT_EQ(heard->only(), c.answer) << c.what;
    // Waits 0.3 seconds for a second answer and expects none. The re-upload inside a rename is a
    // step of its own and mustn't report separately.
    EXPECT_FALSE(heard->wait(2, 0.3)) << c.what << ": more than one answer";
    EXPECT_EQ(caseFake.model().filePaths(), c.after) << c.what;
    EXPECT_EQ(caseFake.requestCount("/api/2/files/delete_v2"), c.deletes) << c.what;
    // Making the PDF can be costly, so it is asked for once when the copy is gone and not at all
    // otherwise, including for the unsafe name, which fails first.
    EXPECT_EQ(pdfCalls, c.files.empty() ? 1 : 0) << c.what;
    if (c.files.empty() && c.pdfWritten) {
      EXPECT_EQ(caseFake.model().contentAt("/S/Receipt.pdf"), "%PDF-fresh") << c.what;
      // Sent under the old name in add mode, then moved.
      auto arg = json::parse(caseFake.requests()[caseFake.requests().size() - 2].headers.at("Dropbox-API-Arg"));
      // The request read here is the last but one: the move comes last, and the upload directly
      // before it.
      EXPECT_EQ(arg, (json{{"path", "/S/Doc.pdf"}, {"mode", "add"}})) << c.what;
    }
  }
}

// One batch; the same lists whether the service completes it at once or after checks spaced by
// a timer; a file whose status has no version is not counted as moved when the entry has a hash.
TEST_F(DropboxSession, ABatchMoveReportsOnceWithTheSameListsHoweverItCompletes) {
  // With -1 the batch completes in its first answer and no check is sent. With 2 the service says
  // twice that it is still working, so the third check brings the result.
  for (int checks : {-1, 2}) {
    TempHome caseHome;
    HXCloudDropboxFake caseFake;
    caseFake.setMoveChecksBeforeCompletion(checks);
    caseFake.addFolder("/Archive");
    caseFake.addFile("/Scans/a.pdf", "A");
    caseFake.addFile("/Scans/b.pdf", "B");
    auto client = std::make_shared<HXCloudDropboxClient>(HXCloudDropboxFake::kAccessToken, *URL::URLWithString(caseFake.apiURL()),
                                                         *URL::URLWithString(caseFake.contentURL()));
    auto s = HXCloudDropboxSession::make(account, client);
    auto heard = std::make_shared<HXCloudSessionAnswers>();
    s->setCloudSessionDelegate(heard);
    auto a = HXCloudFile::make("a.pdf", false, false);
    a->setFileUploadStatus(statusOf("a.pdf", hashOf("A")));
    auto b = HXCloudFile::make("b.pdf", false, false);
    // This file does reach "/Archive" at the service, yet is reported as not moved: without a
    // recorded version the session can't confirm that the moved entry is this document.
    b->setFileUploadStatus(statusOf("b.pdf", std::nullopt));
    auto gone = HXCloudFile::make("gone.pdf", false, false);
    // Nothing is stored under this name, so its entry fails inside a batch whose other entries
    // succeed. One failed entry must not turn the whole move into a failure.
    gone->setFileUploadStatus(statusOf("gone.pdf", hashOf("G")));
    s->move({a, b, gone}, folder("/Scans"), folder("/Archive"));
    ASSERT_TRUE(heard->wait(1, 30)) << checks;
    EXPECT_FALSE(heard->wait(2, 0.5)) << checks;
    // The lists hold shared pointers, so this checks that the caller gets its own records back and
    // not equal copies. The unmoved files keep the order in which they were passed.
    EXPECT_EQ(heard->moved, std::vector<HXCloudFilePtr>{a}) << checks;
    EXPECT_EQ(heard->notMoved, (std::vector<HXCloudFilePtr>{b, gone})) << checks;
    EXPECT_EQ(caseFake.model().filePaths(), (std::vector<std::string>{"/Archive/a.pdf", "/Archive/b.pdf"})) << checks;
    EXPECT_EQ(caseFake.requestCount("/api/2/files/move_batch_v2"), 1u);
    EXPECT_EQ(caseFake.requestCount("/api/2/files/move_batch/check_v2"), checks < 0 ? 0u : 3u) << checks;
  }
}

TEST_F(DropboxSession, AFailedBatchMoveReportsOnceWithNothingMoved) {
  // The whole batch request fails here, unlike the single failed entry above, so there are no
  // entries to sort and every file passed in has to come back as not moved.
  fake.failRoute("/api/2/files/move_batch_v2", 500);
  auto a = HXCloudFile::make("a.pdf", false, false);
  session->move({a}, folder("/Scans"), folder("/Archive"));
  ASSERT_TRUE(answers->wait());
  EXPECT_FALSE(answers->wait(2, 0.5));
  EXPECT_TRUE(answers->moved.empty());
  EXPECT_EQ(answers->notMoved, std::vector<HXCloudFilePtr>{a});
}

// The service's refusals as the account's codes; a refused or expired token says
// "authentication" whichever request meets it.
TEST_F(DropboxSession, RefusalsBecomeTheirCodes) {
  struct Case {
    const char* what;
    std::string route;
    int status;
    std::string body;
    bool recorded;  // the upload carries an upload status, so it searches first
    Code code;
  };
  // The same status can mean different codes depending on the step: 500 at the upload is a
  // connection error, while 500 at the search becomes the general upload error. A refused token
  // stays an authentication error at both. For 409 the reason in the body decides, as the full
  // account and the missing write permission show.
  Case cases[] = {
      {"token refused at upload", "/content/2/files/upload", 401, R"({"error":{".tag":"expired_access_token"}})", false, Code::authentication},
      {"token refused at the search", "/api/2/files/list_folder", 401, R"({"error":{".tag":"invalid_access_token"}})", true, Code::authentication},
      {"no room", "/content/2/files/upload", 409,
       R"({"error_summary":"path/insufficient_space/","error":{".tag":"path","reason":{".tag":"insufficient_space"}}})", false,
       Code::storageQuotaReached},
      {"no write permission", "/content/2/files/upload", 409,
       R"({"error_summary":"path/no_write_permission/","error":{".tag":"path","reason":{".tag":"no_write_permission"}}})", false,
       Code::authentication},
      {"service trouble", "/content/2/files/upload", 500, "", false, Code::connection},
      {"rate limited", "/content/2/files/upload", 429, R"({"error":{"reason":{".tag":"too_many_requests"}}})", false, Code::fileUpload},
      {"bad input", "/content/2/files/upload", 400, "Error in call to API function", false, Code::fileUpload},
      {"search fails otherwise", "/api/2/files/list_folder", 500, "", true, Code::fileUpload},
  };
  for (const auto& c : cases) {
    fake.failRoute(c.route, c.status, c.body);
    answers = std::make_shared<HXCloudSessionAnswers>();
    session->setCloudSessionDelegate(answers);
    auto file = document("Doc.pdf", "x");
    // The status makes the upload list the folder first, so that the failure set on the listing
    // route is reached at all.
    if (c.recorded) file->setFileUploadStatus(statusOf("Doc.pdf", hashOf("x")));
    session->upload(file, nullptr, false);
    EXPECT_EQ(answers->only(), "uploadFailed") << c.what;
    EXPECT_EQ(answers->code(), c.code) << c.what;
    // Status 0 lifts the failure again. The fake is shared by all rows, so a search failure left
    // in place, for example, would also hit later rows that search.
    fake.failRoute(c.route, 0);
  }
  // This stays at the end because the session's token is refused from here on.
  fake.expireToken();
  std::promise<bool> authorized;
  // Setting a promise twice throws, so a second answer to the check would not pass unnoticed.
  session->isAuthorized([&](bool ok) { authorized.set_value(ok); });
  EXPECT_FALSE(authorized.get_future().get());
}

// Names are checked before they are joined into a path: nothing is sent for one that is not a
// single path component.
TEST_F(DropboxSession, UnsafeNamesSendNothing) {
  // A path separator, the parent folder, a control character and an empty name: each must fail
  // without a request, not even a search.
  for (const char* name : {"a/b.pdf", "..", "tab\there.pdf", ""}) {
    answers = std::make_shared<HXCloudSessionAnswers>();
    session->setCloudSessionDelegate(answers);
    session->upload(document(name, "x"), nullptr, false);
    EXPECT_EQ(answers->only(), "uploadFailed") << name;
  }
  EXPECT_EQ(fake.requests().size(), 0u);
}

// The settings file: missing, naming a folder that is gone, naming one that exists.
TEST_F(DropboxSession, TheSettingsFileIsReadWithItsFolderChecked) {
  struct Case {
    std::optional<std::string> content;
    bool folderThere;
    bool record;
    std::optional<Code> code;
  };
  // A record and an error can arrive together: when the file was read but its folder can't be
  // used, the caller gets both. The last two rows have "/Scans" in place and still report a
  // missing folder, because their content names none.
  Case cases[] = {
      {std::nullopt, false, false, Code::fileUpload},
      {R"({"uploadFolderPath":"/Scans","uploadFolderId":"id:1","uploadFolderName":"Scans"})", false, true, Code::missingFolder},
      {R"({"uploadFolderPath":"/Scans","uploadFolderId":"id:1","uploadFolderName":"Scans"})", true, true, std::nullopt},
      {"not json", true, true, Code::missingFolder},
      {"{}", true, true, Code::missingFolder},
  };
  for (const auto& c : cases) {
    TempHome caseHome;
    HXCloudDropboxFake caseFake;
    if (c.content) caseFake.addFile("/.skanvosettings", *c.content);
    if (c.folderThere) caseFake.addFolder("/Scans");
    auto client = std::make_shared<HXCloudDropboxClient>(HXCloudDropboxFake::kAccessToken, *URL::URLWithString(caseFake.apiURL()),
                                                         *URL::URLWithString(caseFake.contentURL()));
    auto s = HXCloudDropboxSession::make(account, client);
    std::promise<std::pair<HXCloudFilePtr, HXCloudErrorPtr>> read;
    // A promise carries both arguments out of the completion, and the test blocks on its future
    // until the answer comes.
    s->downloadSettingsFile([&](const HXCloudFilePtr& f, const HXCloudErrorPtr& e) { read.set_value({f, e}); });
    auto [file, error] = read.get_future().get();
    EXPECT_EQ(file != nullptr, c.record) << c.content.value_or("(none)");
    EXPECT_EQ(error ? std::optional<Code>(error->errorCode()) : std::nullopt, c.code) << c.content.value_or("(none)");
    if (file) {
      // The bytes are handed on unchanged, even when they aren't valid JSON.
      EXPECT_EQ(std::string(file->fileData()->begin(), file->fileData()->end()), *c.content);
    }
  }
}

// A session is made only for an account whose token the sign-in stored; unlinking forgets the
// token and the account, and a failed unlinking keeps the account.
TEST_F(DropboxSession, SessionsAreMadeFromTheStoredTokenAndUnlinkingForgetsIt) {
  HXCloudUserDefaults::saveCloudAccount(*account);
  // An account without a stored token isn't an error: the result is ok and holds a null session.
  // Callers therefore have to check both, as the assertion on `made` further down does.
  auto none = HXCloudSessionFactory::makeCloudSession(account);
  ASSERT_TRUE(none.ok());
  EXPECT_EQ(*none, nullptr);

  std::promise<std::optional<NSError>> failed;
  session->removeAuthorization([&](const HXCloudAccountPtr&, const std::optional<NSError>& e) { failed.set_value(e); });
  auto error = failed.get_future().get();
  ASSERT_TRUE(error);
  EXPECT_EQ(error->domain, "com.halvorix.HXCloud");
  EXPECT_EQ(error->code, 2);
  // The failed unlinking must leave the saved account in place, otherwise the user couldn't try
  // again.
  EXPECT_EQ(HXCloudUserDefaults::loadAllAccounts(false).size(), 1u);

  HXCloudOAuth2Tokens tokens;
  tokens.accessToken = HXCloudDropboxFake::kAccessToken;
  tokens.tokenType = "bearer";
  // The token is stored under the account's key, which is where the factory finds it. The fake is
  // set up for the process next, because the factory isn't handed a client with URLs as
  // makeSession() is.
  ASSERT_TRUE(HXCloudStoreTokens(account->key(), tokens).ok());
  fake.configureThisProcess();
  auto made = HXCloudSessionFactory::makeCloudSession(account);
  ASSERT_TRUE(made.ok() && *made);
  std::promise<bool> authorized;
  (*made)->isAuthorized([&](bool ok) { authorized.set_value(ok); });
  EXPECT_TRUE(authorized.get_future().get());

  std::promise<std::optional<NSError>> unlinked;
  (*made)->removeAuthorization([&](const HXCloudAccountPtr&, const std::optional<NSError>& e) { unlinked.set_value(e); });
  EXPECT_EQ(unlinked.get_future().get(), std::nullopt);
  EXPECT_TRUE(HXCloudUserDefaults::loadAllAccounts(false).empty());
  // With the token gone, the same account object no longer yields a session, although the test
  // still holds it.
  EXPECT_EQ(HXCloudSessionFactory::initCloudSession(account), nullptr);
}

// The follow-up calls carry what the first answer gave: the listing's cursor, the batch job's
// identifier, the path of the item in the way, the folder the settings file names.
TEST_F(DropboxSession, FollowUpRequestsCarryWhatTheServiceGave) {
  fake.addFolder("/Scans");
  fake.addFolder("/Archive");
  fake.addFile("/Scans/Doc.pdf", "v1");
  fake.addFile("/Scans/Receipt.pdf", "other");
  fake.addFile("/.skanvosettings", R"({"uploadFolderPath":"/Scans"})");
  // One entry per page forces a continuation request for the root listing below. The 0 checks set
  // next still mean one check request: the first check already finds the batch complete.
  fake.setListPageSize(1);
  fake.setMoveChecksBeforeCompletion(0);

  session->loadFolders(session->rootFolder());
  ASSERT_TRUE(answers->wait());
  auto next = requestsOf("files/list_folder/continue");
  ASSERT_FALSE(next.empty());
  // The continuation body must hold the cursor and nothing else; the path and other listing
  // options are not repeated.
  EXPECT_EQ(json::parse(next[0].body).size(), 1u);
  EXPECT_TRUE(json::parse(next[0].body)["cursor"].is_string());

  // The search of an upload or rename stops at the first page, so with one entry per page it could
  // miss the files in "/Scans". A page of 100 holds them all.
  fake.setListPageSize(100);
  answers = std::make_shared<HXCloudSessionAnswers>();
  session->setCloudSessionDelegate(answers);
  auto file = HXCloudFile::make("Doc.pdf", false, false);
  file->setFileUploadStatus(statusOf("Doc.pdf", hashOf("v1")));
  session->rename(file, "Receipt.pdf", folder("/Scans"), true, nullptr);
  ASSERT_EQ(answers->only(), "renamed");
  auto deleted = requestsOf("files/delete_v2");
  ASSERT_EQ(deleted.size(), 1u);
  EXPECT_EQ(json::parse(deleted[0].body), (json{{"path", "/Scans/Receipt.pdf"}}));

  answers = std::make_shared<HXCloudSessionAnswers>();
  session->setCloudSessionDelegate(answers);
  // After the rename the remote copy is called "Receipt.pdf", so the status has to name it that
  // way for the move to address the right file. The hash stays that of "v1", since a rename leaves
  // the content alone.
  file->setFileUploadStatus(statusOf("Receipt.pdf", hashOf("v1")));
  session->move({file}, folder("/Scans"), folder("/Archive"));
  ASSERT_EQ(answers->only(), "moved");
  auto checks = requestsOf("files/move_batch/check_v2");
  ASSERT_EQ(checks.size(), 1u);
  // rfind() with position 0 can match at the start of the string alone, so this is a prefix test
  // on the job identifier the fake handed out.
  EXPECT_EQ(json::parse(checks[0].body)["async_job_id"].get<std::string>().rfind("dbjid:", 0), 0u);

  std::promise<HXCloudErrorPtr> read;
  session->downloadSettingsFile([&](const HXCloudFilePtr&, const HXCloudErrorPtr& e) { read.set_value(e); });
  // The settings file names a folder that exists, so no error comes back. The folder was looked up
  // once, by the path read from the file's content.
  EXPECT_EQ(read.get_future().get(), nullptr);
  auto looked = requestsOf("files/get_metadata");
  ASSERT_EQ(looked.size(), 1u);
  EXPECT_EQ(json::parse(looked[0].body), (json{{"path", "/Scans"}}));
}
