/*
 * Supplies the cloud screens with small building blocks: localized service names, framework
 * images, folder records read from dictionaries, MIME guesses and two view builders. The image
 * functions share one bundle lookup, so a missing bundle gives nullptr rather than a failure. The
 * view builders attach what they create to the given view and also return it, so the caller can
 * configure or remove it later.
 */
#include "HXCloud/core/HXCloudHelpers.h"

#include "HXCloud/core/HXCloudAccount.h"
#include "HXCloud/core/HXCloudString.h"
#include "HXCommon/HXCommonResources.h"
#include "platform/locale/NSBundle.h"
#include "platform/uikit/NSLayoutConstraint.h"
#include "platform/uikit/UILabel.h"

namespace {

UIImagePtr frameworkImage(const std::string& name) {
  auto bundle = HXCLOUD_BUNDLE();
  return bundle ? HXCommonResources::imageNamed(name, bundle) : nullptr;
}

}  // namespace

// The raw value indexes the array with no range check, so a service's raw value must equal its
// position here: 0 reads Google Drive and 6 reads WebDAV. A new service needs its name at the
// matching place.
std::string displayNameForCloudService(HXCloudService service) {
  static constexpr const char* kNames[] = {"Google Drive", "Dropbox", "OneDrive", "OneNote", "Box", "Evernote", "WebDAV"};
  return NSLocalizedString(kNames[rawValue(service)], "");
}

UIImagePtr imageForCloudService(HXCloudService service) { return frameworkImage(iconNameForCloudService(service)); }

HXCloudFilePtr initUploadFolderFromDictionary(const std::optional<PlistDictionary>& dictionary) {
  if (!dictionary) return nullptr;
  // Points into the dictionary's own string, so the result is valid only while the dictionary
  // lives. A missing key and a value that is not a string both give null; an empty string still
  // counts as present.
  auto text = [&](const char* key) -> const std::string* {
    auto found = dictionary->find(key);
    return found == dictionary->end() ? nullptr : found->second.asString();
  };
  const std::string* id = text(kHXUploadFolderId);
  const std::string* name = text(kHXUploadFolderName);
  const std::string* path = text(kHXUploadFolderPath);
  if (!id || !name || !path) return nullptr;
  auto folder = HXCloudFile::make(*name, true, false);
  folder->setId(*id);
  folder->setPath(*path);
  return folder;
}

std::string mimeTypeForData(const PlistData& data) {
  // Must come before front(), which is undefined on empty data.
  if (data.empty()) return "application/octet-stream";
  switch (data.front()) {
    case 0xFF: return "image/jpeg";
    case 0x89: return "image/png";
    case 0x47: return "image/gif";
    case 0x49:
    case 0x4D: return "image/tiff";
    case 0x25: return "application/pdf";
    case 0xD0: return "application/vnd";
    case 0x46: return "text/plain";
    default: return "application/octet-stream";
  }
}

UIImagePtr HXCloudUploadImage() { return frameworkImage("upload"); }
UIImagePtr HXCloudPendingImage() { return frameworkImage("upload-pending"); }
UIImagePtr HXCloudSuccessImage() { return frameworkImage("upload-success"); }
UIImagePtr HXCloudAccountErrorImage() { return frameworkImage("account-error"); }
UIImagePtr HXCloudConnectionErrorImage() { return frameworkImage("connection-error"); }

UIImagePtr HXCloudBundleImage(const std::string& name) { return frameworkImage(name); }

std::shared_ptr<UITableView> HXCloudAddFullSizeTable(UIView& view, const std::shared_ptr<UITableViewDataSource>& dataSource,
                                                     const std::shared_ptr<UITableViewDelegate>& delegate) {
  auto table = std::make_shared<UITableView>(CGRectZero, UITableViewStyleGrouped);
  // Otherwise the zero frame would become constraints that conflict with the four below.
  table->setTranslatesAutoresizingMaskIntoConstraints(false);
  table->setDataSource(dataSource);
  table->setDelegate(delegate);
  // The table must join the view before the constraints activate, because they need a common
  // ancestor.
  view.addSubview(table);
  NSLayoutConstraint::activateConstraints({table->heightAnchor().constraintEqualToAnchor(view.heightAnchor()),
                                           table->widthAnchor().constraintEqualToAnchor(view.widthAnchor()),
                                           table->centerXAnchor().constraintEqualToAnchor(view.centerXAnchor()),
                                           table->centerYAnchor().constraintEqualToAnchor(view.centerYAnchor())});
  return table;
}

UIViewPtr HXCloudAddProgressOverlay(UIView& view, const std::string& text) {
  // The size is taken from the view's bounds once, at the time of the call; no constraints are set
  // here.
  auto overlay = std::make_shared<UIView>(view.bounds());
  auto label = std::make_shared<UILabel>(view.bounds());
  label->setText(text);
  label->setTextAlignment(NSTextAlignment::Center);
  overlay->addSubview(label);
  view.addSubview(overlay);
  return overlay;
}
