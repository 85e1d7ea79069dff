/*
 * Builds the sign-up form in code, sends the typed address to the mailing-list service and turns
 * the reply into one alert and one delegate call. The two static entry points create a controller,
 * set its options and only then touch its view, because the benefit texts are chosen while the
 * view loads. A Join tap sets a busy flag and sends the request; the completion handler classifies
 * the reply and posts the outcome to the main queue, where the flag is cleared and the result
 * shown. Controls and delegate are held weakly, so each use checks that they still exist.
 */
#include "HXCommon/HXNewsletterSignupController.h"

#include <mutex>

#include "HXCommon/HXCommonHelper.h"
#include "HXCommon/HXCommonResources.h"
#include "HXCommon/HXMailingListClient.h"
#include "platform/base/Log.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/net/NSJSONSerialization.h"
#include "platform/security/SKConfig.h"
#include "platform/uikit/UIColor+System.h"

namespace {

using HXCommonResources::localizedString;

constexpr const char* kDefaultRefusal = "Could not sign up this email address.  Please try another.";

// The answer as the log may show it: the service echoes the subscriber's address (and puts it in
// its refusals), so every text holding an '@' is masked, and a body that is not JSON is only
// measured.
PlistValue redacted(const PlistValue& value) {
  if (const auto* text = value.asString()) {
    return text->find('@') == std::string::npos ? value : PlistValue("<redacted>");
  }
  if (const auto* array = value.asArray()) {
    PlistArray out;
    for (const auto& item : *array) out.push_back(redacted(item));
    return out;
  }
  if (const auto* dictionary = value.asDictionary()) {
    PlistDictionary out;
    for (const auto& [key, item] : *dictionary) out[key] = redacted(item);
    return out;
  }
  // Numbers, booleans and other values that are not text or containers pass through unchanged.
  return value;
}

std::string loggableAnswer(const PlistData& data) {
  // Fragments are allowed so that a reply consisting of a bare JSON string is parsed and masked
  // too, instead of being reported as not JSON.
  auto parsed = NSJSONSerialization::JSONObjectWithData(data, /*allowFragments=*/true);
  if (!parsed) return "<" + std::to_string(data.size()) + " bytes, not JSON>";
  return redacted(*parsed).toJSONString();
}

UIColor secondaryBackgroundColor() {
  // Dividing by 255 maps 8-bit channels to the 0–1 range the colour takes: 242 gives about 0.95,
  // 28 about 0.11.
  return UIColor_System::dynamicColor(UIColor::colorWithRedGreenBlueAlpha(242 / 255.0, 242 / 255.0, 247 / 255.0, 1),
                                      UIColor::colorWithRedGreenBlueAlpha(28 / 255.0, 28 / 255.0, 30 / 255.0, 1));
}

}  // namespace

void HXNewsletterSignupController::setUpClass() {
  static std::once_flag once;
  // Both constructors come through here, so the shared client has its key before any instance can
  // send a request. The setting is read once per process; changing it later has no effect on the
  // client.
  std::call_once(once, [] {
    auto& client = HXMailingListClient::sharedKit();
    client.setApiKey(SKConfig::stringForKey("mailingList.apiKey", ""));
    client.setShouldUseBackgroundThread(true);
  });
}

HXNewsletterSignupController::HXNewsletterSignupController() { setUpClass(); }

HXNewsletterSignupController::HXNewsletterSignupController(Modal) : isModal_(true) { setUpClass(); }

HXNewsletterSignupControllerPtr
HXNewsletterSignupController::addSignupViewToViewControllerWithParentViewAndFrameAndDelegateShouldShowRemoveAds(
    UIViewController& host, UIView& parentView, CGRect frame,
    std::weak_ptr<HXNewsletterSignupControllerDelegate> delegate, bool shouldShowRemoveAds) {
  auto controller = std::make_shared<HXNewsletterSignupController>();
  // Must come before the first view() call below: viewDidLoad reads this flag once to pick the
  // benefit texts, and setting it afterwards would not change them.
  controller->setShouldShowRemoveAds(shouldShowRemoveAds);
  controller->setSignupDelegate(std::move(delegate));
  host.addChildViewController(controller);
  controller->view()->setFrame(frame);
  parentView.addSubview(controller->viewPtr());
  // Follows the UIKit containment order: add the child, insert its view, then tell the child that
  // the move is finished.
  controller->didMoveToParentViewController(&host);
  return controller;
}

void HXNewsletterSignupController::presentSignupModallyFromControllerWithDelegateShouldShowRemoveAds(
    UIViewController& presenter, std::weak_ptr<HXNewsletterSignupControllerDelegate> delegate,
    bool shouldShowRemoveAds) {
  auto card = initModal();
  card->setSignupDelegate(std::move(delegate));
  card->setShouldShowRemoveAds(shouldShowRemoveAds);
  card->view()->setBackgroundColor(secondaryBackgroundColor());

  // The card sits in a full-size clear container, so the presenter stays visible around it. The
  // container is what gets presented, and the card's parent is the container, not the presenter.
  auto container = std::make_shared<UIViewController>();
  UIView* backdrop = container->view();
  backdrop->setOpaque(false);
  backdrop->setBackgroundColor(UIColor::clearColor());
  container->addChildViewController(card);
  backdrop->addSubview(card->viewPtr());
  card->didMoveToParentViewController(container.get());

  UIView* cardView = card->view();
  cardView->layer()->setCornerRadius(10);
  // Otherwise the constraints derived from the autoresizing mask would conflict with the four
  // activated next.
  cardView->setTranslatesAutoresizingMaskIntoConstraints(false);
  NSLayoutConstraint::activateConstraints({
      cardView->widthAnchor().constraintEqualToConstant(260),
      cardView->heightAnchor().constraintEqualToConstant(230),
      cardView->centerXAnchor().constraintEqualToAnchor(backdrop->centerXAnchor()),
      cardView->centerYAnchor().constraintEqualToAnchor(backdrop->centerYAnchor()),
  });
  // Constraints are kept as data here; the frame they describe is set as well.
  CGRect bounds = backdrop->bounds();
  // 130 and 115 are half the card's width and height. In a 400 × 800 backdrop the origin becomes
  // (70, 285). Keep these numbers in step with the constraints above.
  cardView->setFrame(CGRectMake(CGRectGetMidX(bounds) - 130, CGRectGetMidY(bounds) - 115, 260, 230));

  container->setModalPresentationStyle(UIModalPresentationOverCurrentContext);
  container->setModalTransitionStyle(UIModalTransitionStyleCrossDissolve);
  presenter.presentViewControllerAnimatedCompletion(container, true, nullptr);
}

void HXNewsletterSignupController::loadView() {
  // The form: the benefit lines with their check marks, the address field and Join; the modal
  // card has the logo on top, the panel a close button in its corner.
  CGFloat width = isModal_ ? 260 : 320;
  // The heights fit the running offset `top`. Modal: the lines start at 60, 84 and 108, the field
  // at 138, and Join spans 176 to 212 of 230. Embedded: the lines start at 40, 64 and 88, the
  // field at 118, and Join spans 156 to 192 of 200. Another line would need 24 more points.
  auto root = std::make_shared<UIView>(CGRectMake(0, 0, width, isModal_ ? 230 : 200));
  CGFloat top = 12;
  if (isModal_) {
    auto logo = std::make_shared<UIImageView>(CGRectMake(width / 2 - 20, top, 40, 40));
    logo->setContentMode(UIViewContentModeScaleAspectFit);
    root->addSubview(logo);
    // The member is only a weak reference; the view tree keeps the logo alive, as it does the
    // other controls built here.
    logoView_ = logo;
    top += 48;
  } else {
    auto cancel = std::make_shared<UIButton>(UIButtonTypeSystem, CGRectMake(width - 38, 8, 30, 30));
    // The handler captures a plain `this`, so the button does not own the controller and no
    // reference cycle arises.
    cancel->addTargetActionForControlEvents(weakTarget(), [this](UIControl&) { userDidTapCancel(); },
                                            UIControlEventTouchUpInside);
    root->addSubview(cancel);
    cancelButton_ = cancel;
    top += 28;
  }
  // Default texts; viewDidLoad replaces the first and third when removing ads is not on offer.
  const char* nibTexts[] = {"Get exclusive offers", "Tips for better scans", "Remove ads"};
  std::weak_ptr<UIImageView>* checks[] = {&checkTop_, &checkMiddle_, &checkBottom_};
  std::weak_ptr<UILabel>* lines[] = {&benefits1_, &benefits2_, &benefits3_};
  for (int i = 0; i < 3; ++i) {
    auto check = std::make_shared<UIImageView>(CGRectMake(16, top + 2, 16, 16));
    auto line = std::make_shared<UILabel>(CGRectMake(40, top, width - 56, 20));
    line->setText(localizedString(nibTexts[i]));
    root->addSubview(check);
    root->addSubview(line);
    *checks[i] = check;
    *lines[i] = line;
    top += 24;
  }
  auto field = std::make_shared<UITextField>(CGRectMake(16, top + 6, width - 32, 32));
  field->setPlaceholder(localizedString("Email"));
  field->setKeyboardType(UIKeyboardTypeEmailAddress);
  root->addSubview(field);
  emailTextField_ = field;
  auto join = std::make_shared<UIButton>(UIButtonTypeSystem, CGRectMake(16, top + 44, width - 32, 36));
  join->setTitleForState(localizedString("Join"), UIControlStateNormal);
  join->addTargetActionForControlEvents(weakTarget(), [this](UIControl&) { userDidTapJoin(); },
                                        UIControlEventTouchUpInside);
  root->addSubview(join);
  joinButton_ = join;
  setView(root);
}

void HXNewsletterSignupController::viewDidLoad() {
  UIViewController::viewDidLoad();
  if (isModal_) {
    if (auto logo = logoView()) logo->setImage(HXCommonResources::imageNamed("HXCommon_Skanvo_Logo"));
  } else if (auto cancel = cancelButton()) {
    cancel->setImageForState(HXCommonResources::imageNamed("HXCommon_CircleX"), UIControlStateNormal);
  }
  if (!shouldShowRemoveAds_) {
    if (auto line = benefitsTextField1()) line->setText(localizedString("Learn about promotions"));
    if (auto line = benefitsTextField3()) line->setText(localizedString("Learn about upcoming apps"));
  }
  auto checkmark = HXCommonResources::imageNamed("HXCommon_Checkmark");
  for (auto check : {checkTop(), checkMiddle(), checkBottom()}) {
    if (check) check->setImage(checkmark);
  }
}

std::optional<NSError> HXNewsletterSignupController::signupErrorForAnswer(const PlistData& data,
                                                                         const std::optional<NSError>& transportError) {
  // A transport error wins over whatever body arrived, so the data is parsed only when the
  // exchange itself succeeded.
  if (transportError) return transportError;
  auto parsed = NSJSONSerialization::JSONObjectWithData(data);
  if (!parsed) return parsed.error();
  const PlistDictionary* answer = parsed->asDictionary();
  // Checked before "error": a string under "email" counts as success whatever else the dictionary
  // holds. A reply such as {"error":"Invalid address"} falls through and yields that text with
  // code 1000.
  if (answer && (*parsed)["email"].asString()) return std::nullopt;
  std::string message = kDefaultRefusal;
  if (answer) {
    if (const auto* refusal = (*parsed)["error"].asString()) message = *refusal;
  }
  return NSError(HXCommonErrorDomain, HXCommonErrorSignupRefused, message);
}

std::string HXNewsletterSignupController::subscribeErrorMessage(const std::optional<NSError>& error) {
  std::string detail = error && !error->localizedDescription().empty()
                           ? error->localizedDescription()
                           : localizedString("Please check the email address and try again.");
  // The placeholder is filled after translation, so each language can put the detail where its
  // sentence needs it.
  return HXCommonResources::format(localizedString("We were unable to add this email to the newsletter.  %@"), detail);
}

void HXNewsletterSignupController::userDidTapJoin() {
  // One request at a time: a second tap before the answer would subscribe the address twice.
  if (signingUp_) return;
  std::string email = emailTextField() ? emailTextField()->text() : std::string();
  // Taken before the flag is set, so this early return cannot leave the form stuck as busy. The
  // handlers below hold this pointer, which keeps the controller alive until the outcome is
  // delivered.
  auto self = sharedAs<HXNewsletterSignupController>();
  if (!self) return;
  signingUp_ = true;
  std::string listId = SKConfig::stringForKey("mailingList.listId", "");
  if (listId.empty()) {
    NSError error(HXMailingListErrorDomain, HXMailingListErrorNotConfigured, "The newsletter list is not configured.");
    // Posted rather than called directly, so this failure reaches the delegate after the tap
    // handler has returned and takes the same path as a service answer.
    DispatchQueue::main()->async([self, error] { self->finishSignup(error); });
    return;
  }
  PlistDictionary params{
      {"id", listId},
      {"email", PlistDictionary{{"email", email}}},
      {"double_optin", "true"},
      {"update_existing", "false"},
  };
  HXMailingListClient::sharedKit().callApiMethodWithParamsAndCompletionHandler(
      "lists/subscribe", params,
      [self](const std::optional<NSHTTPURLResponse>&, const PlistData& data, const std::optional<NSError>& error) {
        SK_LOG_DEBUG("Response String: {}", loggableAnswer(data));
        if (error) SK_LOG_DEBUG("Error, {}", error->localizedDescription());
        auto outcome = signupErrorForAnswer(data, error);
        // The client is set to use a background thread, while the flag, the alert and the delegate
        // belong to the main queue. Only the classification, which touches no controller state,
        // happens before the hop.
        DispatchQueue::main()->async([self, outcome] { self->finishSignup(outcome); });
      });
}

void HXNewsletterSignupController::finishSignup(const std::optional<NSError>& error) {
  // Cleared first and on both outcomes, so the delegate already sees the form idle and a further
  // Join tap is accepted.
  signingUp_ = false;
  if (error) {
    showSubscribeError(error);
  } else {
    HXCommonHelper::showTitleWithMessage(localizedString("Signup Succeeded"), localizedString("OK"));
  }
  if (auto delegate = signupDelegate_.lock()) delegate->newsletterSignupControllerDidCompleteSignupWithError(*this, error);
}

void HXNewsletterSignupController::userDidTapCancel() {
  // Leaves a running request alone: its outcome is still shown and reported afterwards, so a
  // delegate can receive a completion after a cancel.
  if (auto delegate = signupDelegate_.lock()) delegate->newsletterSignupControllerDidCancelSignup(*this);
}

void HXNewsletterSignupController::showSubscribeError(const std::optional<NSError>& error) {
  HXCommonHelper::showTitleWithMessage(localizedString("Sign-up Failed"), subscribeErrorMessage(error));
}
