// Skanvo/sharing/HXShareSelectController.h — the "Share and Print" screen: a grouped table of
// where what the share engine holds can go, in the share format chosen ("SharingFormat": 0
// package, 1 PDF, 2 JPEG). It decides nothing: every tap is told to the delegate (the share
// engine), which dismisses the screen or pushes onto its navigation controller.
//
//   logical section  shown when          rows
//   0 format         showSharingFormat   "Sharing Format" with the format's label, opens "Select Format"
//   1 targets        always (may be empty) e-mail, e-mail to myself, open in, print, fax, photo
//                                        library, "Send to iTunes", "Save to Cloud" (each by its flag)
//   2 cloud          showCloud           one row per linked cloud account, one per remote
//                                        (keychain) account, then "Add Account ..."
//
// The show flags and `format` are read when the rows are built (first display), so callers set
// them before. Main queue only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "HXCloud/core/HXCloudAccount.h"
#include "Skanvo/core/HXSectionItem.h"
#include "Skanvo/sharing/HXSharingFormatViewController.h"
#include "platform/base/PlistValue.h"
#include "platform/uikit/UIBarButtonItem.h"
#include "platform/uikit/UITableViewController.h"

class HXShareSelectController;
using HXShareSelectControllerPtr = std::shared_ptr<HXShareSelectController>;

// The localization keys and English texts of the target rows, in the order of the rows.
inline constexpr const char* kHXShareEmailText = "Share.TableCell.Email";
inline constexpr const char* kHXShareEmailSelfText = "Email to Myself";
inline constexpr const char* kHXShareOpenInText = "Open In ...";
inline constexpr const char* kHXSharePrintText = "Print";
inline constexpr const char* kHXShareFaxText = "Sharing.TableViewCell.Fax";
inline constexpr const char* kHXSharePhotoLibraryText = "Photo Library";
inline constexpr const char* kHXShareiTunesText = "Send to iTunes";
inline constexpr const char* kHXShareDocumentMenuText = "Save to Cloud";
inline constexpr const char* kHXShareAddAccountText = "Add Account ...";

// One remote (keychain) account row: its shown label and icon, and the dictionary that finds
// the account's keychain item again.
struct HXShareKeychainRow {
  std::string label;
  UIImagePtr icon;
  PlistDictionary lookup;
};

class HXShareSelectControllerDelegate {
 public:
  virtual ~HXShareSelectControllerDelegate() = default;
  virtual void shareSelectControllerDidCancel(HXShareSelectController& screen) = 0;
  virtual void shareSelectControllerDidPickEmail(HXShareSelectController&) {}
  virtual void shareSelectControllerDidPickEmailSelf(HXShareSelectController&) {}
  virtual void shareSelectControllerDidPickOpenIn(HXShareSelectController&) {}
  virtual void shareSelectControllerDidPickPrint(HXShareSelectController&) {}
  virtual void shareSelectControllerDidPickFax(HXShareSelectController&) {}
  virtual void shareSelectControllerDidPickPhotoLibrary(HXShareSelectController&) {}
  virtual void shareSelectControllerDidPickiTunes(HXShareSelectController&) {}
  virtual void shareSelectControllerDidPickDocumentMenu(HXShareSelectController&) {}
  virtual void shareSelectControllerDidSelectCloudAccount(HXShareSelectController&, const HXCloudAccountPtr&) {}
  // A remote-account row: the lookup dictionary of its keychain item.
  virtual void shareSelectControllerDidPickKeychainItem(HXShareSelectController&, const PlistDictionary&) {}
  // "Add Account ...": true when the delegate took it (the rows are then built again at their
  // next read, so an account linked meanwhile gets its row).
  virtual bool shareSelectControllerDidPickAddAccount(HXShareSelectController&) { return false; }
  virtual void shareSelectControllerDidSelectFormat(HXShareSelectController&, long format) { (void)format; }
};

class HXShareSelectController : public UITableViewController, public HXSharingFormatViewControllerDelegate {
 public:
  // initWithStyle: black icons, the title "Share and Print", every show flag on.
  explicit HXShareSelectController(UITableViewStyle style = UITableViewStyleGrouped);

  // Where the remote-account rows come from (the keychain's items of the WebDAV service types,
  // in their order). None until the remote accounts provide it.
  using KeychainRowsProvider = std::function<std::vector<HXShareKeychainRow>()>;
  static void setKeychainRowsProvider(KeychainRowsProvider provider);

  std::weak_ptr<HXShareSelectControllerDelegate> delegate() const { return delegate_; }
  void setDelegate(std::weak_ptr<HXShareSelectControllerDelegate> d) { delegate_ = std::move(d); }
  long format() const { return format_; }
  void setFormat(long format) { format_ = format; }
  std::optional<UIColor> iconTintColor() const { return iconTintColor_; }
  void setIconTintColor(std::optional<UIColor> c) { iconTintColor_ = c; }

  bool showSharingFormat() const { return showSharingFormat_; }
  void setShowSharingFormat(bool v) { showSharingFormat_ = v; }
  bool showEmail() const { return showEmail_; }
  void setShowEmail(bool v) { showEmail_ = v; }
  bool showEmailSelf() const { return showEmailSelf_; }
  void setShowEmailSelf(bool v) { showEmailSelf_ = v; }
  bool showOpenIn() const { return showOpenIn_; }
  void setShowOpenIn(bool v) { showOpenIn_ = v; }
  bool showPrint() const { return showPrint_; }
  void setShowPrint(bool v) { showPrint_ = v; }
  bool showFax() const { return showFax_; }
  void setShowFax(bool v) { showFax_ = v; }
  bool showPhotoLibrary() const { return showPhotoLibrary_; }
  void setShowPhotoLibrary(bool v) { showPhotoLibrary_ = v; }
  bool showiTunes() const { return showiTunes_; }
  void setShowiTunes(bool v) { showiTunes_ = v; }
  bool showDocumentMenu() const { return showDocumentMenu_; }
  void setShowDocumentMenu(bool v) { showDocumentMenu_ = v; }
  bool showCloud() const { return showCloud_; }
  void setShowCloud(bool v) { showCloud_ = v; }

  // The table's sections, built on first read after they were dropped.
  const std::vector<HXSectionItemPtr>& sections();
  // The Cancel button (made on first read).
  UIBarButtonItemPtr cancel();
  void userClickedCancel();

  // The logical section (table above) of a table section: +1 when the format section is not
  // shown; -1 outside 0…2.
  long sectionForIndexPath(const NSIndexPath& indexPath) const;
  // The table index path of the row whose text is the localized `text` (a target row, "Add
  // Account ...", an account's name), for whoever stands in for a tap; nullopt when not shown.
  std::optional<NSIndexPath> indexPathOfRowWithText(const std::string& text);

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  long numberOfSectionsInTableView(UITableView& tableView) override;
  long tableViewNumberOfRowsInSection(UITableView& tableView, long section) override;
  UITableViewCellPtr tableViewCellForRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
  std::optional<std::string> tableViewTitleForHeaderInSection(UITableView& tableView, long section) override;
  void tableViewDidSelectRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;

  // From "Select Format": the format row shows the new format and the delegate is told.
  void sharingFormatControllerDidSelectFormat(HXSharingFormatViewController& screen, long format) override;

 private:
  HXBasicItemPtr itemAt(const NSIndexPath& indexPath);
  UIImagePtr tinted(const UIImagePtr& image) const;
  void buildSections();

  std::weak_ptr<HXShareSelectControllerDelegate> delegate_;
  long format_ = 0;
  std::optional<UIColor> iconTintColor_;
  bool showSharingFormat_ = true, showEmail_ = true, showEmailSelf_ = true, showOpenIn_ = true, showPrint_ = true,
       showFax_ = true, showPhotoLibrary_ = true, showiTunes_ = true, showDocumentMenu_ = true, showCloud_ = true;
  std::optional<std::vector<HXSectionItemPtr>> sections_;
  UIBarButtonItemPtr cancel_;
};
