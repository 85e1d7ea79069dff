// HXCloud/core/HXCloudServiceItems.h — the items each service lists, as plain values. The service
// sessions fill them from the services' answers; HXCloudFile turns each into the framework's one
// file record. Only the fields the record reads are kept.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

// A Google Drive file resource (Drive API v3 "File").
struct HXGoogleDriveFileResource {
  std::optional<std::string> name;
  std::optional<std::string> identifier;  // "id"
  std::optional<std::string> mimeType;
  std::optional<std::string> md5Checksum;
  std::optional<bool> trashed;
  std::vector<std::string> parents;
};

inline constexpr const char* kHXGoogleDriveFolderMimeType = "application/vnd.google-apps.folder";

// A Dropbox metadata entry (files/list_folder and friends).
struct HXDropboxMetadata {
  enum class Tag { file, folder, deleted };
  Tag tag = Tag::file;
  std::string name;
  std::optional<std::string> pathDisplay;
  std::optional<std::string> identifier;   // "id": files and folders
  std::optional<std::string> contentHash;  // files only
};

// A OneDrive drive item.
struct HXOneDriveItem {
  std::optional<std::string> name;
  std::optional<std::string> identifier;
  bool hasFolderFacet = false;
  std::optional<std::string> sha1Hash;  // file facet's hashes.sha1Hash, when present
};

// A Box file or folder.
struct HXBoxItem {
  std::string name;
  std::string identifier;
  bool isFolder = false;
  std::optional<std::string> parentFolderId;
  std::optional<std::string> sha1;  // files only
};

// An Evernote note: its title, guid and the body hash (MD5) of its first resource's data, when
// the note has a resource with data.
struct HXEvernoteNote {
  std::string title;
  std::string guid;
  std::optional<std::vector<std::uint8_t>> firstResourceBodyHash;
};

struct HXEvernoteNotebook {
  std::string name;
  std::string guid;
};

// What the Evernote client hands back: a note, a notebook, or anything else (no record).
using HXEvernoteItem = std::variant<std::monostate, HXEvernoteNote, HXEvernoteNotebook>;
