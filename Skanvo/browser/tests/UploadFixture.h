// Skanvo/browser/tests/UploadFixture.h — what the automatic-upload tests share: a saved account
// that uploads automatically into a chosen folder, upload records, and waiting for the browser's
// uploads to come back.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "HXCloud/core/HXCloudUploadStatus.h"
#include "HXCloud/core/HXCloudUserDefaults.h"
#include "Skanvo/browser/SVRootDocumentController.h"
#include "Skanvo/core/SVDocumentHelper.h"
#include "platform/dispatch/MainRunLoop.h"

namespace upload_fixture {

// Saved with automatic upload on, on any network, into the folder "folder-1" ("/Scans").
inline HXCloudAccountPtr saveUploadingAccount(const std::string& userId, const std::string& email, HXCloudService service) {
  auto account = std::make_shared<HXCloudAccount>(userId, email, service);
  account->setShouldAutoUpload(true);
  account->setOnlyWifiUpload(false);
  account->setUploadFolderInfo(
      PlistDictionary{{kHXUploadFolderId, "folder-1"}, {kHXUploadFolderName, "Scans"}, {kHXUploadFolderPath, "/Scans"}});
  HXCloudUserDefaults::saveCloudAccount(*account);
  return account;
}

inline PlistDictionary uploadRecord(const std::string& email, const std::string& type, const std::string& status,
                                    const std::string& error = "", const std::string& documentId = "") {
  PlistDictionary r{{kHXUploadStatusAccountId, email}, {kHXUploadStatusAccountType, type}, {kHXUploadStatusStatus, status}};
  if (!error.empty()) r[kHXUploadStatusError] = error;
  if (!documentId.empty()) r[kHXUploadStatusDocumentId] = documentId;
  return r;
}

// Until every upload the browser started has its answer stored.
inline void settleUploads(const SVRootDocumentControllerPtr& browser) {
  ASSERT_TRUE(MainRunLoop::runUntil([&] { return browser->cloudWorkInFlight() == 0; }, 30));
  SVDocumentHelper::sharedHelper()->uploadStatusQueue()->sync([] {});
  MainRunLoop::drainUntilIdle(5);
}

// The shared registry outlives the test: its records of these file names go.
inline void forgetRecords(const std::vector<std::string>& fileNames) {
  auto helper = SVDocumentHelper::sharedHelper();
  for (const auto& name : fileNames) helper->removeAllUploadStatusForFileName(name);
  helper->uploadStatusQueue()->sync([] {});
}

}  // namespace upload_fixture
