/*
 * Builds cloud file records from hand-made items of each service and reads back their id, path,
 * parents, version and folder flag. A null record means the item was refused, so the tests check
 * both the refusal and the conversion. The other tests cover the name and version read from an
 * upload status, the upload folder restored from its saved dictionary, and the MIME type picked
 * from leading bytes. No session or network is involved.
 */
#include <gtest/gtest.h>

#include "HXCloud/core/HXCloudFile.h"
#include "HXCloud/core/HXCloudHelpers.h"

TEST(HXCloudFile, ServiceItemsBecomeRecords) {
  // Id, name, type and checksum are all filled in, so the null below can only come from the
  // trashed flag.
  HXGoogleDriveFileResource trashed{"a.pdf", "1", "application/pdf", "abc", true, {}};
  EXPECT_EQ(HXCloudFile::initWithFile(trashed), nullptr);
  EXPECT_EQ(HXCloudFile::initWithFile(HXGoogleDriveFileResource{}), nullptr);
  // The MIME type is what makes this a folder; with no checksum the record has no version.
  HXGoogleDriveFileResource folder{"Scans", "9", kHXGoogleDriveFolderMimeType, std::nullopt, false, {"root"}};
  auto driveFolder = HXCloudFile::initWithFile(folder);
  ASSERT_NE(driveFolder, nullptr);
  EXPECT_TRUE(driveFolder->isFolder());
  EXPECT_FALSE(driveFolder->version());
  EXPECT_EQ(driveFolder->parentIds(), std::vector<std::string>{"root"});

  auto dropboxFolder = HXCloudFile::initWithMetadata({HXDropboxMetadata::Tag::folder, "Scans", "/Scans", "id:1", std::nullopt});
  EXPECT_TRUE(dropboxFolder->isFolder());
  EXPECT_EQ(dropboxFolder->id(), "id:1");
  EXPECT_EQ(dropboxFolder->path(), "/Scans");
  EXPECT_FALSE(dropboxFolder->version());
  // The entry carries an id and a hash, yet the record of a deleted item keeps just its name and
  // path.
  auto deleted = HXCloudFile::initWithMetadata({HXDropboxMetadata::Tag::deleted, "Gone.pdf", "/Gone.pdf", "id:2", "h"});
  EXPECT_EQ(deleted->name(), "Gone.pdf");
  EXPECT_EQ(deleted->path(), "/Gone.pdf");
  EXPECT_FALSE(deleted->id());
  EXPECT_FALSE(deleted->version());

  // A folder drops its tag, while the same "ABCDEF" on a file becomes the version.
  auto oneDriveFolder = HXCloudFile::initWithOneDriveItem({"Scans", "od1", true, "ABCDEF"});
  EXPECT_FALSE(oneDriveFolder->version());
  EXPECT_EQ(HXCloudFile::initWithOneDriveItem({"a.pdf", "od2", false, "ABCDEF"})->version(), "ABCDEF");

  auto boxFile = HXCloudFile::initWithBoxItem({"a.pdf", "b1", false, "0", "sha"});
  EXPECT_EQ(boxFile->parentIds(), std::vector<std::string>{"0"});
  EXPECT_EQ(boxFile->version(), "sha");

  EXPECT_FALSE(HXCloudFile::initWithEvernoteItem(HXEvernoteNote{"Note", "g1", std::nullopt})->version());
  // Lower-case hex with two digits per byte: 0x0A gives "0a", not "a".
  EXPECT_EQ(HXCloudFile::initWithEvernoteItem(HXEvernoteNote{"Note", "g1", std::vector<std::uint8_t>{0x0A, 0xFF}})->version(),
            "0aff");
  EXPECT_TRUE(HXCloudFile::initWithEvernoteItem(HXEvernoteNotebook{"Book", "nb"})->isFolder());
  EXPECT_EQ(HXCloudFile::initWithEvernoteItem(std::monostate{}), nullptr);
}

TEST(HXCloudFile, UploadStatusReaders) {
  HXCloudFile file("Local.pdf", false, false);
  EXPECT_EQ(file.getNameFromUploadStatus(), "Local.pdf");
  EXPECT_FALSE(file.getVersionFromUploadStatus());
  // A documentId of the wrong kind, here a number, falls back to the local name; the string
  // version is still read.
  file.setFileUploadStatus(PlistDictionary{{"documentId", 12}, {"version", "v9"}});
  EXPECT_EQ(file.getNameFromUploadStatus(), "Local.pdf");
  EXPECT_EQ(file.getVersionFromUploadStatus(), "v9");
  // The boolean version counts as no version.
  file.setFileUploadStatus(PlistDictionary{{"documentId", "Remote.pdf"}, {"version", false}});
  EXPECT_EQ(file.getNameFromUploadStatus(), "Remote.pdf");
  EXPECT_FALSE(file.getVersionFromUploadStatus());
  EXPECT_EQ(hexEncodedString(std::vector<std::uint8_t>{}), "");
  EXPECT_EQ(hexEncodedString(std::vector<std::uint8_t>{0x00, 0x7f, 0xab}), "007fab");
}

TEST(HXCloudHelpers, UploadFolderMimeTypesAndNames) {
  PlistDictionary full{{"uploadFolderId", "42"}, {"uploadFolderName", "Receipts"}, {"uploadFolderPath", "/Scans/Receipts"}};
  auto folder = initUploadFolderFromDictionary(full);
  ASSERT_NE(folder, nullptr);
  EXPECT_TRUE(folder->isFolder());
  EXPECT_FALSE(folder->isRootFolder());
  EXPECT_EQ(folder->id(), "42");
  EXPECT_EQ(folder->path(), "/Scans/Receipts");
  auto partial = full;
  // One missing key is enough to refuse the whole dictionary.
  partial.erase("uploadFolderPath");
  EXPECT_EQ(initUploadFolderFromDictionary(partial), nullptr);
  auto wrongKind = full;
  // The id must be a string; the number 42 is not converted.
  wrongKind["uploadFolderId"] = 42;
  EXPECT_EQ(HXCloudFile::initWithUploadFolderInfo(wrongKind), nullptr);
  EXPECT_EQ(initUploadFolderFromDictionary(std::nullopt), nullptr);

  // A single byte can decide, as 0xD0 shows; empty data and a leading 0x00 share the generic
  // fallback.
  struct Case { PlistData bytes; const char* type; } cases[] = {
      {{'M', 'M'}, "image/tiff"}, {{'%', 'P', 'D', 'F'}, "application/pdf"}, {{}, "application/octet-stream"},
      {{0xD0}, "application/vnd"}, {{0xFF, 0xD8}, "image/jpeg"}, {{0x00}, "application/octet-stream"}};
  for (const auto& c : cases) EXPECT_EQ(mimeTypeForData(c.bytes), c.type);

  EXPECT_EQ(displayNameForCloudService(HXCloudService::googleDrive), "Google Drive");
  EXPECT_NE(HXCloudSuccessImage(), nullptr);
}
