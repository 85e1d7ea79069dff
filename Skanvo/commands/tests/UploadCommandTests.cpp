// `skanvo upload` in one process with the scan and list commands: a scanned document goes to a
// linked account that uploads automatically (the scripted cloud service stands in for it), and
// the list then shows it uploaded.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>

#include "HXCloud/core/HXCloudUserDefaults.h"
#include "HXCloud/testing/HXCloudScriptedService.h"
#include "Skanvo/browser/tests/UploadFixture.h"
#include "Skanvo/commands/BrowserCommands.h"
#include "Skanvo/commands/DocumentCommands.h"
#include "Skanvo/commands/ListCommand.h"
#include "Skanvo/commands/ScanCommand.h"
#include "Skanvo/commands/UploadCommand.h"
#include "Skanvo/core/SVDocumentHelper.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/testing/TempHome.h"

namespace {

namespace fs = std::filesystem;

// The command's own output lines (the test program's log shares standard output).
std::vector<std::string> run(int (*command)(const std::vector<std::string>&), const std::vector<std::string>& args,
                             int* status) {
  testing::internal::CaptureStdout();
  *status = command(args);
  std::string printed = testing::internal::GetCapturedStdout();
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < printed.size()) {
    size_t end = printed.find('\n', start);
    std::string line = printed.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!line.empty() && line.rfind("[20", 0) != 0) lines.push_back(line);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

}  // namespace

TEST(UploadCommand, AScannedDocumentIsUploadedAndListedAsUploaded) {
  TempHome home;
  HXCloudScriptedService service;
  int status = -1;
  run(SVUploadCommandMain, {}, &status);
  EXPECT_EQ(status, SVUploadExitNoAccount) << "a new user has no account yet";

  auto account = std::make_shared<HXCloudAccount>("ann-id", "ann@example.com", HXCloudService::dropbox);
  HXCloudUserDefaults::saveCloudAccount(*account);
  run(SVUploadCommandMain, {}, &status);
  EXPECT_EQ(status, SVUploadExitNoAccount) << "linked, but its automatic upload is off";
  account = upload_fixture::saveUploadingAccount("ann-id", "ann@example.com", HXCloudService::dropbox);

  const fs::path sample = fs::path(SKANVO_SOURCE_DIR) / "resources" / "samples" / "desk-page.jpg";
  auto scanned = run(SVScanCommandMain, {sample.string()}, &status);
  ASSERT_EQ(status, 0);
  ASSERT_FALSE(scanned.empty());
  const std::string name = fs::path(scanned.back()).stem().string();

  auto lines = run(SVUploadCommandMain, {"--json"}, &status);
  EXPECT_EQ(status, SVUploadExitOK);
  ASSERT_EQ(lines.size(), 1u);
  auto line = nlohmann::json::parse(lines[0]);
  EXPECT_EQ(line["document"], name);
  EXPECT_EQ(line["service"], "dropbox");
  EXPECT_EQ(line["account"], "ann@example.com");
  EXPECT_EQ(line["status"], "uploaded");
  auto uploads = service.callsOf("upload");
  ASSERT_EQ(uploads.size(), 1u);
  EXPECT_EQ(uploads[0].fileName, name + ".pdf");
  EXPECT_EQ(uploads[0].parentId, "folder-1");

  auto listed = run(SVListCommandMain, {"--json"}, &status);
  EXPECT_EQ(status, 0);
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(nlohmann::json::parse(listed[0])["upload"], "uploaded");
  EXPECT_EQ(SVDocumentHelper::sharedHelper()->uploadStatusForEnabledAccountsForFileName({account}, name + ".skanvo"), 1);
  EXPECT_TRUE(NSUserDefaults::standardUserDefaults()->objectForKey(kSVUploadStatusDefaultsKey).asDictionary())
      << "the statuses outlive the run";

  // A page command's change goes out through the browser, as from the document screen: sent at
  // once, without comparing fingerprints, before the command ends.
  run(SVRotatePageCommandMain, {name, "1"}, &status);
  ASSERT_EQ(status, 0);
  ASSERT_EQ(service.callsOf("upload").size(), 2u);
  EXPECT_FALSE(service.callsOf("upload")[1].localVersion.has_value());
  EXPECT_EQ(SVDocumentHelper::sharedHelper()->uploadStatusForEnabledAccountsForFileName({account}, name + ".skanvo"), 1);

  // Named again: sent again, and the service finds the same content already there.
  lines = run(SVUploadCommandMain, {name}, &status);
  EXPECT_EQ(status, SVUploadExitOK);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("uploaded"), std::string::npos) << lines[0];
  EXPECT_EQ(service.callsOf("upload").size(), 3u);
  EXPECT_TRUE(service.callsOf("upload")[2].fileUploadStatus.has_value());

  // A failing service: reported per document and account, and the exit status says so.
  HXCloudScriptedService::Answer full;
  full.outcome = HXCloudScriptedService::Outcome::fail;
  full.error = HXCloudError::ErrorCode::storageQuotaReached;
  service.setDefaultAnswer(full);
  lines = run(SVUploadCommandMain, {name}, &status);
  EXPECT_EQ(status, SVUploadExitFailed);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("failed"), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("storage_quota_reached"), std::string::npos) << lines[0];

  run(SVUploadCommandMain, {"no such document"}, &status);
  EXPECT_EQ(status, SVUploadExitUsage);
  run(SVUploadCommandMain, {"--frobnicate"}, &status);
  EXPECT_EQ(status, SVUploadExitUsage);

  // The stored records follow a rename and go with a delete before the command ends, so a later
  // document of either name starts without them.
  auto stored = [](const std::string& fileName) {
    const PlistDictionary* records = NSUserDefaults::standardUserDefaults()->objectForKey(kSVUploadStatusDefaultsKey).asDictionary();
    return records && records->count(fileName) > 0;
  };
  service.setDefaultAnswer({});
  ASSERT_TRUE(stored(name + ".skanvo"));
  run(SVRenameCommandMain, {name, "Renamed"}, &status);
  ASSERT_EQ(status, 0);
  EXPECT_FALSE(stored(name + ".skanvo"));
  EXPECT_TRUE(stored("Renamed.skanvo"));
  run(SVDeleteCommandMain, {"Renamed"}, &status);
  ASSERT_EQ(status, 0);
  EXPECT_FALSE(stored("Renamed.skanvo"));
}

// Scanning uploads what it made or changed before the command ends: a new document, pages put
// into it and a page made again each go out once. A service that refuses is named on standard
// error while the scan, saved, still succeeds.
TEST(UploadCommand, ScansAreUploadedBeforeTheCommandEnds) {
  TempHome home;
  HXCloudScriptedService service;
  auto account = upload_fixture::saveUploadingAccount("ann-id", "ann@example.com", HXCloudService::dropbox);
  auto uploaded = [&](const std::string& name) {
    return SVDocumentHelper::sharedHelper()->uploadStatusForEnabledAccountsForFileName({account}, name + ".skanvo");
  };
  const std::string sample = (fs::path(SKANVO_SOURCE_DIR) / "resources" / "samples" / "desk-page.jpg").string();
  int status = -1;
  auto scanned = run(SVScanCommandMain, {sample}, &status);
  ASSERT_EQ(status, 0);
  ASSERT_FALSE(scanned.empty());
  const std::string name = fs::path(scanned.back()).stem().string();
  ASSERT_EQ(service.callsOf("upload").size(), 1u) << "the new document goes out once, not again by the list's pass";
  EXPECT_EQ(service.callsOf("upload")[0].fileName, name + ".pdf");
  EXPECT_FALSE(service.callsOf("upload")[0].localVersion.has_value()) << "a new scan is sent without comparing";
  EXPECT_EQ(uploaded(name), 1);

  run(SVScanCommandMain, {"--into", name, sample}, &status);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(service.callsOf("upload").size(), 2u);
  run(SVRescanCommandMain, {name, "2"}, &status);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(service.callsOf("upload").size(), 3u);
  EXPECT_EQ(uploaded(name), 1);

  HXCloudScriptedService::Answer full;
  full.outcome = HXCloudScriptedService::Outcome::fail;
  full.error = HXCloudError::ErrorCode::storageQuotaReached;
  service.setDefaultAnswer(full);
  testing::internal::CaptureStderr();
  scanned = run(SVScanCommandMain, {sample}, &status);
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_EQ(status, 0) << "the scan is saved: " << said;
  ASSERT_FALSE(scanned.empty());
  const std::string refused = fs::path(scanned.back()).stem().string();
  EXPECT_TRUE(fs::is_directory(scanned.back()));
  EXPECT_NE(said.find("\"" + refused + "\" was not uploaded to Dropbox ann@example.com"), std::string::npos) << said;
  EXPECT_NE(said.find("storage_quota_reached"), std::string::npos) << said;
  EXPECT_EQ(service.callsOf("upload").size(), 4u);
  upload_fixture::forgetRecords({name + ".skanvo", refused + ".skanvo"});
}
