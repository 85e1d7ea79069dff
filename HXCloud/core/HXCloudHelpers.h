// HXCloud/core/HXCloudHelpers.h — the framework's small module functions: service names and
// icons, the upload folder record, MIME sniffing and the status images. None keeps state; all
// may be called from any queue.
#pragma once

#include <optional>
#include <string>

#include "HXCloud/core/HXCloudFile.h"
#include "HXCloud/core/HXCloudService.h"
#include "platform/graphics/UIImage.h"

// The service's name from the app's main bundle, default table ("Google Drive", "Dropbox",
// "OneDrive", "OneNote", "Box", "Evernote", "WebDAV" as keys; the key when untranslated).
std::string displayNameForCloudService(HXCloudService service);

// The service's icon from the framework's resource bundle; nullptr when missing.
UIImagePtr imageForCloudService(HXCloudService service);

// The folder record of an upload-folder info dictionary: name "uploadFolderName", id
// "uploadFolderId", path "uploadFolderPath", a folder that is not the root; nullptr without a
// dictionary or unless all three entries are strings.
HXCloudFilePtr initUploadFolderFromDictionary(const std::optional<PlistDictionary>& dictionary);

// A MIME type guessed from the first byte only: FF jpeg, 89 png, 47 gif, 49/4D tiff, 25 pdf,
// D0 "application/vnd" (the whole text), 46 text/plain, else (and for no bytes)
// "application/octet-stream".
std::string mimeTypeForData(const PlistData& data);

// The status images of the framework's bundle ("upload", "upload-pending", "upload-success",
// "account-error", "connection-error"); nullptr when missing.
UIImagePtr HXCloudUploadImage();
UIImagePtr HXCloudPendingImage();
UIImagePtr HXCloudSuccessImage();
UIImagePtr HXCloudAccountErrorImage();
UIImagePtr HXCloudConnectionErrorImage();
