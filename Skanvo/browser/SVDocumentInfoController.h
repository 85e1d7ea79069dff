// Skanvo/browser/SVDocumentInfoController.h — the document information screen of the document
// view's gear button: a thumbnail of the first page, the name, the tags with the tag picker, the
// password state with the button that sets or turns off the password (through the passcode
// screen), and the way to every page's recognised text ("ShowOCRPages").
//
// The screen changes nothing itself: it keeps its own copies of the tags and the password state
// and tells its delegate (the document view), which stores them in the package and saves.
// Main queue only. The password is never logged.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Skanvo/browser/SVDocumentInfoOCRTableViewController.h"
#include "Skanvo/settings/HXShortPasswordController.h"
#include "Skanvo/settings/SVTagsViewController.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UITextField.h"
#include "platform/uikit/UIViewController.h"

class SVDocumentInfoController;
using SVDocumentInfoControllerPtr = std::shared_ptr<SVDocumentInfoController>;

// The segue of the list of every page's text.
inline constexpr const char* kSVShowOCRPagesSegue = "ShowOCRPages";

class SVDocumentInfoControllerDelegate {
 public:
  virtual ~SVDocumentInfoControllerDelegate() = default;
  // The tag picker finished (sent once it is dismissed) with the tags picked.
  virtual void infoControllerDidUpdateTags(SVDocumentInfoController& controller, const std::vector<std::string>& tags) {
    (void)controller, (void)tags;
  }
  // A password was set (`password`), or turned off (the empty string).
  virtual void infoControllerDidUpdatePassword(SVDocumentInfoController& controller, const std::string& password) {
    (void)controller, (void)password;
  }
  // The list of every page's text is about to open; hand it the document.
  virtual void infoControllerDidOCRDocument(SVDocumentInfoController& controller,
                                            SVDocumentInfoOCRTableViewController& list) {
    (void)controller, (void)list;
  }
};

class SVDocumentInfoController : public UIViewController,
                                 public SVTagsViewControllerDelegate,
                                 public HXShortPasswordControllerDelegate {
 public:
  SVDocumentInfoController();

  // ---- filled before the screen loads ----
  std::weak_ptr<SVDocumentInfoControllerDelegate> delegate() const { return delegate_; }
  void setDelegate(std::weak_ptr<SVDocumentInfoControllerDelegate> d) { delegate_ = std::move(d); }
  UIImagePtr preview() const { return preview_; }
  void setPreview(UIImagePtr image) { preview_ = std::move(image); }
  const std::string& name() const { return name_; }
  void setName(std::string name) { name_ = std::move(name); }
  // The document's tags; the picker changes this list in place.
  std::shared_ptr<std::vector<std::string>> tags() const { return tags_; }
  void setTags(std::vector<std::string> tags) { tags_ = std::make_shared<std::vector<std::string>>(std::move(tags)); }
  // nullopt when the document has no password.
  bool hasPassword() const { return password_.has_value(); }
  void setPassword(std::optional<std::string> password) { password_ = std::move(password); }

  // ---- the screen's rows ----
  UIImageView* thumbnailView() const { return thumbnailView_.get(); }
  UITextField* nameValue() const { return nameValue_.get(); }
  UITextField* tagsValue() const { return tagsValue_.get(); }
  UITextField* passwordValue() const { return passwordValue_.get(); }
  UIButton* addTags() const { return addTags_.get(); }
  UIButton* addPassword() const { return addPassword_.get(); }
  // The tag picker and the passcode screen while they are shown (nullptr otherwise).
  SVTagsViewControllerPtr tagsPicker() const { return tagsPicker_; }
  HXShortPasswordControllerPtr passcodeScreen() const { return passcodeScreen_; }

  // The tags button: the picker (state 2, the screen's tags as its selection) in a navigation
  // controller as a form sheet.
  void userClickedAddTags();
  // The password button: the passcode screen, to verify the current password before turning it
  // off ("Turn off Password"), or to take a new one twice ("Set Password"); free text, no
  // biometrics.
  void userClickedAddPassword();

  void viewDidLoad() override;
  void viewDidLayoutSubviews() override;
  void prepareForSegueSender(UIStoryboardSegue& segue, NSObject* sender) override;

  void tagsControllerDidFinish(SVTagsViewController& controller) override;
  void passwordControllerDidEnterNewPassword(HXShortPasswordController& controller, const std::string& password) override;
  void passwordControllerDidVerify(HXShortPasswordController& controller) override;
  void passwordControllerDidCancel(HXShortPasswordController& controller) override;

 private:
  void showPasswordState();
  void dismissPasscodeScreen();

  std::weak_ptr<SVDocumentInfoControllerDelegate> delegate_;
  UIImagePtr preview_;
  std::string name_;
  std::shared_ptr<std::vector<std::string>> tags_ = std::make_shared<std::vector<std::string>>();
  std::optional<std::string> password_;
  UIImageViewPtr thumbnailView_;
  UITextFieldPtr nameValue_, tagsValue_, passwordValue_;
  UIButtonPtr addTags_, addPassword_;
  SVTagsViewControllerPtr tagsPicker_;
  HXShortPasswordControllerPtr passcodeScreen_;
};
