/*
 * Shows a document's preview, name, tags and password state, and runs the two form sheets that
 * change the last two. The fields are filled once when the view loads; after that the sheets'
 * callbacks refresh them. A finished sheet updates this screen's own copy and its row, tells the
 * delegate, and is dismissed, its pointer being held until the dismissal completes. The OCR list
 * is reached by a segue instead, where the delegate supplies the document.
 */
#include "Skanvo/browser/SVDocumentInfoController.h"

#include <algorithm>

#include "Skanvo/core/SVNavigationController.h"
#include "Skanvo/core/UIColor+SVColors.h"
#include "platform/analytics/SKAnalytics.h"
#include "platform/locale/NSBundle.h"
#include "platform/uikit/CALayer.h"

namespace {

// The largest square the thumbnail fills.
constexpr double kThumbnailSide = 200;

// The separator goes in only once there is text before it: "tax" and "2020" give "tax, 2020", and
// an empty list gives an empty string.
std::string joinedTags(const std::vector<std::string>& tags) {
  std::string joined;
  for (const auto& tag : tags) joined += (joined.empty() ? "" : ", ") + tag;
  return joined;
}

}  // namespace

// The row views are made here rather than in viewDidLoad, so the accessors return real views even
// before the screen loads.
SVDocumentInfoController::SVDocumentInfoController()
    : thumbnailView_(std::make_shared<UIImageView>()),
      nameValue_(std::make_shared<UITextField>()),
      tagsValue_(std::make_shared<UITextField>()),
      passwordValue_(std::make_shared<UITextField>()),
      addTags_(UIButton::buttonWithType(UIButtonTypeSystem)),
      addPassword_(UIButton::buttonWithType(UIButtonTypeSystem)) {}

void SVDocumentInfoController::viewDidLoad() {
  UIViewController::viewDidLoad();
  // The scene: thumbnail on top, then the three rows; the values are shown, not edited here.
  for (const UIViewPtr& v : std::initializer_list<UIViewPtr>{thumbnailView_, nameValue_, tagsValue_, passwordValue_,
                                                           addTags_, addPassword_})
    view()->addSubview(v);
  for (auto* field : {nameValue_.get(), tagsValue_.get(), passwordValue_.get()}) field->setEnabled(false);
  // The buttons belong to this controller and keep their actions; a strong capture would form a
  // cycle and the screen would never be freed.
  std::weak_ptr<SVDocumentInfoController> weak = sharedAs<SVDocumentInfoController>();
  addTags_->setTitleForState(NSLocalizedString("Tags", ""), UIControlStateNormal);
  addTags_->addActionForControlEvents([weak](UIControl&) { if (auto self = weak.lock()) self->userClickedAddTags(); },
                                      UIControlEventTouchUpInside);
  addPassword_->addActionForControlEvents(
      [weak](UIControl&) { if (auto self = weak.lock()) self->userClickedAddPassword(); }, UIControlEventTouchUpInside);
  registerSegueWithIdentifier(kSVShowOCRPagesSegue,
                              [] { return std::make_shared<SVDocumentInfoOCRTableViewController>(); });

  // The plain setters only store their values, so what is shown from here on is what had been set
  // by this point.
  thumbnailView_->setImage(preview_);
  thumbnailView_->layer()->setBorderColor(UIColor::blackColor());
  thumbnailView_->layer()->setBorderWidth(1);
  view()->setBackgroundColor(UIColor_SVColors::infoControllerBackgroundColor());
  nameValue_->setText(name_);
  tagsValue_->setText(joinedTags(*tags_));
  showPasswordState();
}

void SVDocumentInfoController::viewDidLayoutSubviews() {
  // The preview's shape inside the 200 × 200 square.
  CGSize size = CGSizeMake(kThumbnailSide, kThumbnailSide);
  // Without a preview, or with one that has a zero side, the thumbnail keeps the full square.
  if (preview_) {
    const CGSize image = preview_->size();
    if (image.width > 0 && image.height > 0) {
      // The smaller ratio makes both sides fit: 400 × 300 gives min(0.5, 0.67) = 0.5, so 200 ×
      // 150. Small images are enlarged: 50 × 100 gives a scale of 2, so 100 × 200.
      const double scale = std::min(kThumbnailSide / image.width, kThumbnailSide / image.height);
      size = CGSizeMake(image.width * scale, image.height * scale);
    }
  }
  thumbnailView_->setBounds(CGRectMake(0, 0, size.width, size.height));
}

// Derives both the value and the button title from password_, so it has to run after every change
// to it; the two would otherwise disagree with what the button does next.
void SVDocumentInfoController::showPasswordState() {
  passwordValue_->setText(NSLocalizedString(password_ ? "DocumentInfo.On" : "DocumentInfo.Off", ""));
  addPassword_->setTitleForState(NSLocalizedString(password_ ? "DocumentInfo.ButtonTitle.Turn off password"
                                                             : "DocumentInfo.ButtonTitle.Set password",
                                                   ""),
                                 UIControlStateNormal);
  // The two states have texts of different lengths, so both views are measured again.
  passwordValue_->sizeToFit();
  addPassword_->sizeToFit();
}

// ---- tags ------------------------------------------------------------------------------------

void SVDocumentInfoController::userClickedAddTags() {
  tagsPicker_ = std::make_shared<SVTagsViewController>(UITableViewStylePlain);
  tagsPicker_->setTagsDelegate(std::static_pointer_cast<SVTagsViewControllerDelegate>(sharedAs<SVDocumentInfoController>()));
  tagsPicker_->setState(SVTagsStatePickWithDone);
  // The picker gets the shared list itself, not a copy, so its changes reach tags_ before it
  // reports that it is done.
  tagsPicker_->setSelectedTags(tags_);
  SVNavigationController::presentFormSheetFrom(*this, tagsPicker_);
}

void SVDocumentInfoController::tagsControllerDidFinish(SVTagsViewController& controller) {
  // Takes the list from the picker, so the row is right even if the picker now holds a different
  // list object than the one it was given.
  tags_ = controller.selectedTags();
  tagsValue_->setText(joinedTags(*tags_));
  std::weak_ptr<SVDocumentInfoController> weak = sharedAs<SVDocumentInfoController>();
  // The delegate is told in the completion, when the picker is gone and the delegate may present
  // something itself. The picker is released there too, not here, because this method is called
  // with the picker as its argument.
  dismissViewControllerAnimatedCompletion(true, [weak] {
    auto self = weak.lock();
    if (!self) return;
    self->tagsPicker_.reset();
    if (auto d = self->delegate_.lock()) d->infoControllerDidUpdateTags(*self, *self->tags_);
  });
}

// ---- password --------------------------------------------------------------------------------

void SVDocumentInfoController::userClickedAddPassword() {
  passcodeScreen_ = std::make_shared<HXShortPasswordController>();
  // password_ alone decides the mode: with a value the screen verifies against it and ends in
  // passwordControllerDidVerify; without one it asks for a new password and ends in
  // passwordControllerDidEnterNewPassword.
  if (password_) {
    passcodeScreen_->setTitle(NSLocalizedString("Turn off Password", ""));
    passcodeScreen_->setState(HXShortPasswordStateVerify);
    passcodeScreen_->setGPassword(*password_);
  } else {
    passcodeScreen_->setTitle(NSLocalizedString("Set Password", ""));
    passcodeScreen_->setState(HXShortPasswordStateEnterNew);
  }
  passcodeScreen_->setShowTouchID(false);
  passcodeScreen_->setStyle(HXShortPasswordStyleText);
  passcodeScreen_->setDelegate(
      std::static_pointer_cast<HXShortPasswordControllerDelegate>(sharedAs<SVDocumentInfoController>()));
  SVNavigationController::presentFormSheetFrom(*this, passcodeScreen_);
}

void SVDocumentInfoController::passwordControllerDidEnterNewPassword(HXShortPasswordController&,
                                                                     const std::string& password) {
  // An empty password would be stored as "no password" while the screen said On: the document
  // would open unasked. It is taken as a cancel.
  if (password.empty()) {
    dismissPasscodeScreen();
    return;
  }
  // The delegate hears of the password before password_ changes, so hasPassword() still gives the
  // old state during this call.
  if (auto d = delegate_.lock()) d->infoControllerDidUpdatePassword(*this, password);
  password_ = password;
  showPasswordState();
  dismissPasscodeScreen();
}

// Reached from the verify mode, so a match means turning the password off. Here password_ is
// cleared first, and hasPassword() is already false when the delegate is called with the empty
// string.
void SVDocumentInfoController::passwordControllerDidVerify(HXShortPasswordController&) {
  password_.reset();
  if (auto d = delegate_.lock()) d->infoControllerDidUpdatePassword(*this, "");
  showPasswordState();
  dismissPasscodeScreen();
}

void SVDocumentInfoController::passwordControllerDidCancel(HXShortPasswordController&) { dismissPasscodeScreen(); }

// Shared by all three outcomes. passcodeScreen_ is reset only after the animation, since the
// screen is still visible, and may still be running the callback that led here, until then.
void SVDocumentInfoController::dismissPasscodeScreen() {
  std::weak_ptr<SVDocumentInfoController> weak = sharedAs<SVDocumentInfoController>();
  dismissViewControllerAnimatedCompletion(true, [weak] {
    if (auto self = weak.lock()) self->passcodeScreen_.reset();
  });
}

// ---- the text of every page ------------------------------------------------------------------

void SVDocumentInfoController::prepareForSegueSender(UIStoryboardSegue& segue, NSObject*) {
  if (segue.identifier() != kSVShowOCRPagesSegue) return;
  SKAnalytics::sharedInstance().logEvent("ocr_document");
  // The list starts recognising pages in its own viewDidLoad, so the delegate must give it the
  // document here, before its view loads; without one it would show no rows.
  auto list = std::dynamic_pointer_cast<SVDocumentInfoOCRTableViewController>(segue.destinationViewController());
  if (!list) return;
  if (auto d = delegate_.lock()) d->infoControllerDidOCRDocument(*this, *list);
}
