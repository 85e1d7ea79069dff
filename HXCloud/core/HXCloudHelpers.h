// HXCloud/core/HXCloudHelpers.h — the framework's small module functions: service names and
// icons, the upload folder record, MIME sniffing and the status images. None keeps state; all
// may be called from any queue.
#pragma once

#include <optional>
#include <string>

#include "HXCloud/core/HXCloudFile.h"
#include "HXCloud/core/HXCloudService.h"
#include "platform/graphics/UIImage.h"
#include "platform/uikit/UITableView.h"
#include "platform/uikit/UIView.h"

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

// An image of the framework's resource bundle by name; nullptr when missing.
UIImagePtr HXCloudBundleImage(const std::string& name);

// The framework screens' table: grouped, zero frame, laid out by constraints that make it as
// high, as wide and as centred as `view`, with `source` as its data source and delegate (held
// weakly), added to `view`. The caller registers its cells.
template <typename Source>
std::shared_ptr<UITableView> HXCloudAddFullSizeTable(UIView& view, const std::shared_ptr<Source>& source) {
  return HXCloudAddFullSizeTable(view, std::static_pointer_cast<UITableViewDataSource>(source),
                                 std::static_pointer_cast<UITableViewDelegate>(source));
}
std::shared_ptr<UITableView> HXCloudAddFullSizeTable(UIView& view, const std::shared_ptr<UITableViewDataSource>& dataSource,
                                                     const std::shared_ptr<UITableViewDelegate>& delegate);

// The screens' progress overlay: a view over all of `view` with `text` centred on it, added to
// `view` and returned (remove it from its superview to hide it).
UIViewPtr HXCloudAddProgressOverlay(UIView& view, const std::string& text);
