/*
 * Builds mail composers and shows them, either from message properties that callers fill in
 * beforehand or as a support message written here from device facts. Both paths start from the
 * same composer setup, which names the presenter as delegate, so the end of either mail comes back
 * to one dismissal handler. The properties are shared state without a lock: a caller fills them
 * and then shows the message, which empties them. Where the device cannot send mail, an alert or
 * another mail app takes the composer's place.
 */
#include "HXCommon/HXMailPresenter.h"

#include <sys/utsname.h>

#include <mutex>

#include "HXCommon/HXCommonHelper.h"
#include "HXCommon/HXCommonResources.h"
#include "HXCommon/MFMailComposeViewController+IOS7_StatusBarStyle.h"
#include "platform/base/Log.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/locale/NSLocale.h"
#include "platform/security/SKConfig.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIClassRegistry.h"
#include "platform/uikit/UIColor+System.h"

const double HXCommonVersionNumber = 1.0;
const char* const HXCommonVersionString = "1.0";

namespace {

// The composers the app makes: a light status bar decided by the composer itself.
class HXMailComposeViewController : public MFMailComposeViewController {
 public:
  UIStatusBarStyle preferredStatusBarStyle() const override {
    return MFMailComposeViewController_IOS7_StatusBarStyle::preferredStatusBarStyle(*this);
  }
  UIViewController* childViewControllerForStatusBarStyle() const override {
    return MFMailComposeViewController_IOS7_StatusBarStyle::childViewControllerForStatusBarStyle(*this);
  }
};

std::string infoString(const char* key) { return HXCommonResources::mainBundleInfoString(key); }

// Takes what follows the first underscore and cuts it at the next '@', '.' or '_':
// "en_US@currency=EUR" gives "US", and a bare "en" gives an empty string.
std::string countryCode() {
  std::string identifier = NSLocale::currentLocaleIdentifier();
  auto underscore = identifier.find('_');
  if (underscore == std::string::npos) return {};
  std::string region = identifier.substr(underscore + 1);
  auto end = region.find_first_of("@._");
  return end == std::string::npos ? region : region.substr(0, end);
}

std::string describe(const PlistValue& value) {
  if (auto text = value.asString()) return *text;
  return value.toJSONString();
}

}  // namespace

// call_once makes simultaneous first callers wait for one construction. The object has to live in
// a shared_ptr, because makeComposer hands out a weak pointer to it.
HXMailPresenterPtr HXMailPresenter::sharedPresenter() {
  static std::once_flag once;
  static HXMailPresenterPtr shared;
  std::call_once(once, [] { shared = std::make_shared<HXMailPresenter>(); });
  return shared;
}

// An installed lookup decides alone, with no fallback to the default: an empty answer from it
// makes the composer creation give up.
std::string HXMailPresenter::mimeTypeForExtension(const std::string& ext) const {
  if (mimeTypeLookup_) return mimeTypeLookup_(ext);
  return "application/pdf";
}

void HXMailPresenter::setMimeTypeForExtensionImplementation(std::function<std::string(const std::string&)> lookup) {
  mimeTypeLookup_ = std::move(lookup);
}

// Each call makes a fresh composer. weak_from_this() would be empty for a presenter not held by a
// shared_ptr, and the composer would then have no delegate to dismiss it.
MFMailComposeViewControllerPtr HXMailPresenter::makeComposer() {
  auto composer = std::make_shared<HXMailComposeViewController>();
  composer->setMailComposeDelegate(weak_from_this());
  composer->navigationBar()->setTintColor(UIColor_System::systemBlueColor());
  return composer;
}

MFMailComposeViewControllerPtr HXMailPresenter::createMailControllerFromCurrentPropertiesWithError(
    std::optional<NSError>* error) {
  auto composer = makeComposer();
  // The first attachment that cannot be added ends the whole attempt, so no mail is offered with
  // only part of its files.
  for (const auto& url : attachments_) {
    auto data = NSFileManager::contentsAtPath(url.path());
    if (!data) {
      if (error) *error = data.error();
      return nullptr;
    }
    std::string fileName = url.lastPathComponent();
    std::string mimeType = mimeTypeForExtension(url.pathExtension());
    // No error is set here, so the caller has to test the returned pointer, not `error`, to learn
    // of the failure.
    if (fileName.empty() || mimeType.empty()) return nullptr;
    composer->addAttachmentDataMimeTypeFileName(std::move(*data), mimeType, fileName);
  }
  // Unset values and empty lists leave the composer's own defaults in place; an empty but present
  // subject or body is still passed on.
  if (subject_) composer->setSubject(*subject_);
  if (!ccRecipients_.empty()) composer->setCcRecipients(ccRecipients_);
  if (!toRecipients_.empty()) composer->setToRecipients(toRecipients_);
  if (body_) composer->setMessageBodyIsHTML(*body_, false);
  return composer;
}

void HXMailPresenter::clearMessageProperties() {
  attachments_.clear();
  body_.reset();
  subject_.reset();
  ccRecipients_.clear();
  toRecipients_.clear();
}

void HXMailPresenter::showFromViewController(const UIViewControllerPtr& controller) {
  if (MFMailComposeViewController::canSendMail()) {
    std::optional<NSError> error;
    auto composer = createMailControllerFromCurrentPropertiesWithError(&error);
    // Cleared before the result is looked at, so that success, alert and the path without a
    // controller all leave nothing behind; the alert needs only `error`.
    clearMessageProperties();
    if (composer) {
      if (controller) controller->presentViewControllerAnimatedCompletion(composer, true, nullptr);
      else SK_LOG_ERROR("no controller to show the mail composer on");
      return;
    }
    std::string detail;
    // The description brings its own two spaces, so the sentences stay evenly separated with or
    // without it.
    if (error && !error->localizedDescription().empty()) detail = error->localizedDescription() + "  ";
    std::string message = HXCommonLocalizedString("Unable to attach file to email.") + "  " + detail +
                          HXCommonLocalizedString("Please try again.");
    HXCommonHelper::showTitleWithMessage(HXCommonLocalizedString("Email Error"), message);
    return;
  }
  clearMessageProperties();
  auto app = UIApplication::sharedApplication();
  if (auto mailto = URL::URLWithString("mailto:"); mailto && app->canOpenURL(*mailto)) {
    app->openURLOptionsCompletionHandler(*mailto, {}, nullptr);
    return;
  }
  showEmailNotConfiguredAlert();
}

std::string HXMailPresenter::supportAddress() { return SKConfig::stringForKey("support.email", "support@halvorix.com"); }

void HXMailPresenter::showEmailNotConfiguredAlert() {
  HXCommonHelper::showTitleWithMessage(
      HXCommonLocalizedString("Email Not Configured in Apple Settings"),
      HXCommonLocalizedString("To send emails from Skanvo, you must configure an email account in Apple's "
                              "Settings.\n\n1) Open Apple's Settings app.\n2) Scroll down and select 'Passwords "
                              "and Accounts'.\n3) Select 'Add Account' and complete the email setup.\n\nFor "
                              "support, you can always email us directly at ") +
          supportAddress() + ".");
}

std::string HXMailPresenter::supportEmailBody(const UIViewController& controller,
                                              const std::optional<PlistDictionary>& info) {
  // Zeroed first: should uname fail, the fields read as empty strings and not as stray memory.
  struct utsname system {};
  ::uname(&system);
  std::string version = infoString("CFBundleDisplayName") + "-" + infoString("CFBundleShortVersionString") +
                        " (build " + infoString("CFBundleVersion") + ")";
  std::string body = std::string("Device: ") + system.machine + "\niOS: " + system.sysname + " " + system.release +
                     "\nCC: " + countryCode() + "\nVersion: " + version +
                     "\nController: " + NSStringFromClass(controller) + "\n";
  if (info) {
    for (const auto& [key, value] : *info) body += key + ": " + describe(value) + "\n";
  }
  body += "\n" + HXCommonLocalizedString("Please describe the issue below:") + "\n\n\n";
  return body;
}

void HXMailPresenter::presentSupportEmailFromViewControllerWithMessageInfo(const UIViewControllerPtr& controller,
                                                                           const std::optional<PlistDictionary>& info) {
  // Mail ability is tested before the controller, so on a device without mail the alert appears
  // even when `controller` is null. Past both tests it can be dereferenced for the body.
  if (!MFMailComposeViewController::canSendMail()) {
    showEmailNotConfiguredAlert();
    return;
  }
  if (!controller) {
    SK_LOG_ERROR("no controller to show the support e-mail on");
    return;
  }
  auto composer = makeComposer();
  composer->setSubject(infoString("CFBundleDisplayName") + " " + HXCommonLocalizedString("Support Request"));
  composer->setMessageBodyIsHTML(supportEmailBody(*controller, info), false);
  composer->setToRecipients({supportAddress()});
  controller->presentViewControllerAnimatedCompletion(composer, true, nullptr);
}

void HXMailPresenter::mailComposeControllerDidFinishWithResultError(MFMailComposeViewController& controller,
                                                                    MFMailComposeResult result,
                                                                    const std::optional<NSError>& error) {
  (void)result;
  // Every result, cancelled or sent, ends in the dismissal. `error` is captured by value because
  // the reference may be gone when the animation ends, and the alert waits for that moment so that
  // it does not collide with the dismissal.
  controller.dismissViewControllerAnimatedCompletion(true, [error] {
    if (error) HXCommonHelper::showTitleWithMessage(HXCommonLocalizedString("Email Error"), error->localizedDescription());
  });
}
