/*
 * Turns the items of the different services into the common record and reads two values back from
 * a document's upload status. Each converter starts from make() and fills in just what its service
 * supplies, so the other optional properties stay none. Callers must expect nullptr from the
 * converters that can reject an item.
 */
#include "HXCloud/core/HXCloudFile.h"

#include "HXCloud/core/HXCloudHelpers.h"

HXCloudFilePtr HXCloudFile::initWithUploadFolderInfo(const std::optional<PlistDictionary>& info) {
  return initUploadFolderFromDictionary(info);
}

HXCloudFilePtr HXCloudFile::initWithFile(const HXGoogleDriveFileResource& file) {
  // A missing trashed flag counts as not in the trash. The name has to be checked before it is
  // dereferenced below.
  if (!file.name || file.trashed.value_or(false)) return nullptr;
  // The MIME type only decides whether this is a folder; it is not stored in the record. Without
  // one the item is taken for a file.
  auto record = make(*file.name, file.mimeType && *file.mimeType == kHXGoogleDriveFolderMimeType, false);
  record->id_ = file.identifier;
  record->version_ = file.md5Checksum;
  record->parentIds_ = file.parents;
  return record;
}

HXCloudFilePtr HXCloudFile::initWithMetadata(const HXDropboxMetadata& metadata) {
  auto record = make(metadata.name, metadata.tag == HXDropboxMetadata::Tag::folder, false);
  record->path_ = metadata.pathDisplay;
  if (metadata.tag == HXDropboxMetadata::Tag::file) {
    record->id_ = metadata.identifier;
    record->version_ = metadata.contentHash;
  } else if (metadata.tag == HXDropboxMetadata::Tag::folder) {
    record->id_ = metadata.identifier;
  }
  return record;
}

HXCloudFilePtr HXCloudFile::initWithOneDriveItem(const HXOneDriveItem& item) {
  if (!item.name) return nullptr;
  auto record = make(*item.name, item.hasFolderFacet, false);
  record->id_ = item.identifier;
  // A folder's version stays none even if the item carries a hash.
  if (!item.hasFolderFacet) record->version_ = item.sha1Hash;
  return record;
}

HXCloudFilePtr HXCloudFile::initWithBoxItem(const HXBoxItem& item) {
  auto record = make(item.name, item.isFolder, false);
  record->id_ = item.identifier;
  // The single parent becomes a list of one; without a parent the list is none, not empty.
  if (item.parentFolderId) record->parentIds_ = std::vector<std::string>{*item.parentFolderId};
  if (!item.isFolder) record->version_ = item.sha1;
  return record;
}

HXCloudFilePtr HXCloudFile::initWithEvernoteItem(const HXEvernoteItem& item) {
  if (const auto* note = std::get_if<HXEvernoteNote>(&item)) {
    auto record = make(note->title, false, false);
    record->id_ = note->guid;
    if (note->firstResourceBodyHash) record->version_ = hexEncodedString(*note->firstResourceBodyHash);
    return record;
  }
  if (const auto* notebook = std::get_if<HXEvernoteNotebook>(&item)) {
    auto record = make(notebook->name, true, false);
    record->id_ = notebook->guid;
    return record;
  }
  return nullptr;
}

std::string HXCloudFile::getNameFromUploadStatus() const {
  if (fileUploadStatus_) {
    // A missing entry and one that is not a string both fall through to the name.
    auto found = fileUploadStatus_->find("documentId");
    if (found != fileUploadStatus_->end())
      if (const std::string* text = found->second.asString()) return *text;
  }
  return name_;
}

std::optional<std::string> HXCloudFile::getVersionFromUploadStatus() const {
  if (fileUploadStatus_) {
    auto found = fileUploadStatus_->find("version");
    if (found != fileUploadStatus_->end())
      if (const std::string* text = found->second.asString()) return *text;
  }
  return std::nullopt;
}

std::string hexEncodedString(const std::uint8_t* bytes, std::size_t length) {
  static constexpr char kDigits[] = "0123456789abcdef";
  // With length 0 the loop does not run, so bytes is not read and may be null.
  std::string text(length * 2, '0');
  for (std::size_t i = 0; i < length; ++i) {
    // The high half of the byte comes first: 0x3F gives 3 and 15, written as "3f".
    text[2 * i] = kDigits[bytes[i] >> 4];
    text[2 * i + 1] = kDigits[bytes[i] & 0xF];
  }
  return text;
}
