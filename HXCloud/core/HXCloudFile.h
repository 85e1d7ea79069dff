// HXCloud/core/HXCloudFile.h — the one record the cloud framework uses for everything remote: a
// folder, the root of an account's storage, a document to upload, rename or move, the settings
// file. Each service session turns its service's items into it (HXCloudServiceItems.h).
//
// A plain record shared by reference (HXCloudFilePtr); no lock. Moves compare records by
// identity.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "HXCloud/core/HXCloudServiceItems.h"
#include "platform/base/PlistValue.h"

class HXCloudFile;
using HXCloudFilePtr = std::shared_ptr<HXCloudFile>;
// Upload bytes are shared, never copied per account.
using HXCloudDataPtr = std::shared_ptr<const PlistData>;

class HXCloudFile {
 public:
  // init(name:isFolder:isRootFolder:): every optional property none.
  HXCloudFile(std::string name, bool isFolder, bool isRootFolder)
      : name_(std::move(name)), isFolder_(isFolder), isRootFolder_(isRootFolder) {}
  static HXCloudFilePtr make(std::string name, bool isFolder, bool isRootFolder) {
    return std::make_shared<HXCloudFile>(std::move(name), isFolder, isRootFolder);
  }

  // init(uploadFolderInfo:): the folder record of an upload-folder info dictionary (name, id and
  // path from its three entries); nullptr unless all three are strings.
  static HXCloudFilePtr initWithUploadFolderInfo(const std::optional<PlistDictionary>& info);
  // init(file:): nullptr for a resource without name or in the trash; a folder exactly for the
  // Drive folder type; version the MD5 checksum, parentIds the parents.
  static HXCloudFilePtr initWithFile(const HXGoogleDriveFileResource& file);
  // init(metadata:): name and display path; files get id and version (content hash), folders
  // their id, a deleted entry neither.
  static HXCloudFilePtr initWithMetadata(const HXDropboxMetadata& metadata);
  // init(oneDriveItem:): version the SHA-1 of a non-folder item when present. nullptr for an item
  // without a name (the service always sends one).
  static HXCloudFilePtr initWithOneDriveItem(const HXOneDriveItem& item);
  // init(boxItem:): parentIds the parent folder's id when there is one; version a file's SHA-1.
  static HXCloudFilePtr initWithBoxItem(const HXBoxItem& item);
  // init(evernoteItem:): a note (version the first resource's body hash in lower-case hex) or a
  // notebook (a folder); nullptr for anything else.
  static HXCloudFilePtr initWithEvernoteItem(const HXEvernoteItem& item);

  const std::string& name() const { return name_; }
  void setName(std::string v) { name_ = std::move(v); }
  bool isFolder() const { return isFolder_; }
  void setIsFolder(bool v) { isFolder_ = v; }
  bool isRootFolder() const { return isRootFolder_; }
  void setIsRootFolder(bool v) { isRootFolder_ = v; }
  const std::optional<std::string>& id() const { return id_; }
  void setId(std::optional<std::string> v) { id_ = std::move(v); }
  const std::optional<std::string>& path() const { return path_; }
  void setPath(std::optional<std::string> v) { path_ = std::move(v); }
  const std::optional<std::string>& mimeType() const { return mimeType_; }
  void setMimeType(std::optional<std::string> v) { mimeType_ = std::move(v); }
  const std::optional<bool>& needsUpdate() const { return needsUpdate_; }
  void setNeedsUpdate(std::optional<bool> v) { needsUpdate_ = v; }
  const std::optional<bool>& needsRenameUpdate() const { return needsRenameUpdate_; }
  void setNeedsRenameUpdate(std::optional<bool> v) { needsRenameUpdate_ = v; }
  const std::optional<std::string>& error() const { return error_; }
  void setError(std::optional<std::string> v) { error_ = std::move(v); }
  const std::optional<std::string>& status() const { return status_; }
  void setStatus(std::optional<std::string> v) { status_ = std::move(v); }
  // The remote content fingerprint as the service reports it.
  const std::optional<std::string>& version() const { return version_; }
  void setVersion(std::optional<std::string> v) { version_ = std::move(v); }
  // The fingerprint of fileData (HXCloudFileHasher) in the service's form.
  const std::optional<std::string>& localVersion() const { return localVersion_; }
  void setLocalVersion(std::optional<std::string> v) { localVersion_ = std::move(v); }
  const std::optional<std::vector<std::string>>& parentIds() const { return parentIds_; }
  void setParentIds(std::optional<std::vector<std::string>> v) { parentIds_ = std::move(v); }
  const std::optional<std::string>& parentPath() const { return parentPath_; }
  void setParentPath(std::optional<std::string> v) { parentPath_ = std::move(v); }
  // The content to upload; nullptr when none.
  const HXCloudDataPtr& fileData() const { return fileData_; }
  void setFileData(HXCloudDataPtr v) { fileData_ = std::move(v); }
  void setFileData(PlistData v) { fileData_ = std::make_shared<const PlistData>(std::move(v)); }
  // The content to upload kept in a file instead, read piece by piece as it is sent (a large
  // upload never sits whole in memory); used by the sessions that stream when fileData is null.
  const std::optional<std::filesystem::path>& fileDataPath() const { return fileDataPath_; }
  void setFileDataPath(std::optional<std::filesystem::path> v) { fileDataPath_ = std::move(v); }
  // The document's upload-status dictionary for this account.
  const std::optional<PlistDictionary>& fileUploadStatus() const { return fileUploadStatus_; }
  void setFileUploadStatus(std::optional<PlistDictionary> v) { fileUploadStatus_ = std::move(v); }
  // Destination of a manual upload.
  const HXCloudFilePtr& uploadFolder() const { return uploadFolder_; }
  void setUploadFolder(HXCloudFilePtr v) { uploadFolder_ = std::move(v); }
  // The app's own tag of what is uploaded (a document URL, a list of URLs); null when none.
  // Carried through tasks and delegate calls untouched.
  const PlistValue& fileIdentifier() const { return fileIdentifier_; }
  void setFileIdentifier(PlistValue v) { fileIdentifier_ = std::move(v); }
  const std::optional<bool>& isOneNoteNotebook() const { return isOneNoteNotebook_; }
  void setIsOneNoteNotebook(std::optional<bool> v) { isOneNoteNotebook_ = v; }

  // The "documentId" of fileUploadStatus when it is a string, else name: the remote name of a
  // document uploaded before.
  std::string getNameFromUploadStatus() const;
  // The "version" of fileUploadStatus when it is a string, else none: the fingerprint recorded at
  // the last upload.
  std::optional<std::string> getVersionFromUploadStatus() const;

 private:
  std::string name_;
  bool isFolder_ = false;
  bool isRootFolder_ = false;
  std::optional<std::string> id_;
  std::optional<std::string> path_;
  std::optional<std::string> mimeType_;
  std::optional<bool> needsUpdate_;
  std::optional<bool> needsRenameUpdate_;
  std::optional<std::string> error_;
  std::optional<std::string> status_;
  std::optional<std::string> version_;
  std::optional<std::string> localVersion_;
  std::optional<std::vector<std::string>> parentIds_;
  std::optional<std::string> parentPath_;
  HXCloudDataPtr fileData_;
  std::optional<std::filesystem::path> fileDataPath_;
  std::optional<PlistDictionary> fileUploadStatus_;
  HXCloudFilePtr uploadFolder_;
  PlistValue fileIdentifier_;
  std::optional<bool> isOneNoteNotebook_;
};

// Each byte as two lower-case hexadecimal digits, no separators; "" for no bytes.
std::string hexEncodedString(const std::uint8_t* bytes, std::size_t length);
inline std::string hexEncodedString(const std::vector<std::uint8_t>& bytes) {
  return hexEncodedString(bytes.data(), bytes.size());
}
