/*
 * Builds a fixed-layout advert banner in code and passes its two kinds of tap to a weakly held
 * delegate. Loading creates the views and wires the buttons; the images are filled in afterwards
 * from the chosen bundle. The view tree owns the parts and the controller keeps only weak
 * references to them, so its accessors can return null.
 */
#include "HXCommon/HXAppAdBannerViewController.h"

#include "HXCommon/HXCommonResources.h"

using HXCommonResources::localizedString;

// The main bundle is only a default. Another one must be set before the view loads, since the
// images are fetched once, in viewDidLoad().
HXAppAdBannerViewController::HXAppAdBannerViewController() : frameworkBundle_(NSBundle::mainBundle()) {}

// The delegate is not kept alive by the banner, so the caller must own it. The child is added
// before its view joins `parentView`, and didMoveToParentViewController() comes last, the order
// UIKit containment expects.
HXAppAdBannerViewControllerPtr HXAppAdBannerViewController::addViewToViewControllerWithParentViewAndFrameAndDelegate(
    UIViewController& host, UIView& parentView, CGRect frame,
    std::weak_ptr<HXAppAdBannerViewControllerDelegate> delegate) {
  auto banner = std::make_shared<HXAppAdBannerViewController>();
  banner->setAdDelegate(std::move(delegate));
  host.addChildViewController(banner);
  banner->view()->setFrame(frame);
  parentView.addSubview(banner->viewPtr());
  banner->didMoveToParentViewController(&host);
  return banner;
}

void HXAppAdBannerViewController::loadView() {
  // The icon (the advert's button) on the left, the title and benefit lines beside it, the
  // close button in the top right corner.
  auto root = std::make_shared<UIView>(CGRectMake(0, 0, 320, 110));
  root->setAutoresizingMask(UIViewAutoresizingFlexibleWidth);
  auto scanner = std::make_shared<UIButton>(UIButtonTypeCustom, CGRectMake(12, 20, 70, 70));
  auto dismiss = std::make_shared<UIButton>(UIButtonTypeCustom, CGRectMake(284, 6, 30, 30));
  // Keeps the close button 6 points from the right edge (320 - 284 - 30) when the banner is
  // widened.
  dismiss->setAutoresizingMask(UIViewAutoresizingFlexibleLeftMargin);
  auto title = std::make_shared<UILabel>(CGRectMake(94, 8, 186, 22));
  title->setFont(UIFont::boldSystemFontOfSize(15));
  title->setText(localizedString("Try Skanvo Scanner"));
  root->addSubview(scanner);
  root->addSubview(title);
  root->addSubview(dismiss);
  const char* lines[] = {"Scan documents to PDF", "Straighten and enhance pages", "Share to the cloud"};
  // Pointers to the members let one loop fill all three rows; the order here must match `lines`.
  std::weak_ptr<UILabel>* labels[] = {&benefits1_, &benefits2_, &benefits3_};
  std::weak_ptr<UIImageView>* checks[] = {&checkTop_, &checkMiddle_, &checkBottom_};
  for (int i = 0; i < 3; ++i) {
    // Rows are 22 points apart: the last label starts at 34 + 44 = 78 and ends at 98, inside the
    // height of 110.
    auto check = std::make_shared<UIImageView>(CGRectMake(94, 38 + 22 * i, 14, 14));
    auto label = std::make_shared<UILabel>(CGRectMake(114, 34 + 22 * i, 190, 20));
    label->setFont(UIFont::systemFontOfSize(13));
    label->setText(localizedString(lines[i]));
    root->addSubview(check);
    root->addSubview(label);
    *labels[i] = label;
    *checks[i] = check;
  }
  // The handlers capture `this` and not a shared pointer, so the buttons do not keep the
  // controller alive.
  scanner->addTargetActionForControlEvents(weakTarget(), [this](UIControl&) { userDidTapAd(); },
                                           UIControlEventTouchUpInside);
  dismiss->addTargetActionForControlEvents(weakTarget(), [this](UIControl&) { userDidTapDismiss(); },
                                           UIControlEventTouchUpInside);
  titleLabel_ = title;
  scannerButton_ = scanner;
  dismissButton_ = dismiss;
  // Hands the tree to the controller; without it `root` would be destroyed on return and all the
  // weak references would expire.
  setView(root);
}

void HXAppAdBannerViewController::viewDidLoad() {
  UIViewController::viewDidLoad();
  auto checkmark = HXCommonResources::imageNamed("HXCommon_Checkmark", frameworkBundle_);
  for (auto check : {checkTop(), checkMiddle(), checkBottom()}) {
    if (check) check->setImage(checkmark);
  }
  if (auto scanner = scannerButton()) {
    scanner->setImageForState(HXCommonResources::imageNamed("HXCommon_AppIconScanner", frameworkBundle_),
                              UIControlStateNormal);
  }
  if (auto dismiss = dismissButton()) {
    dismiss->setImageForState(HXCommonResources::imageNamed("HXCommon_CircleX", frameworkBundle_),
                              UIControlStateNormal);
  }
}

// lock() keeps the delegate alive during the call; with no delegate the tap does nothing.
void HXAppAdBannerViewController::userDidTapAd() {
  if (auto delegate = adDelegate_.lock()) delegate->userDidTapAdInController(*this);
}

// The banner does not remove itself; taking it down is left to the delegate.
void HXAppAdBannerViewController::userDidTapDismiss() {
  if (auto delegate = adDelegate_.lock()) delegate->userDidDismissAdController(*this);
}
