// HXCommon/HXAppAdBannerViewController.h — a small embedded banner advertising the maker's
// scanner app: its icon, a title, three benefit lines with check marks and a close button. Taps
// go to the delegate.
#pragma once

#include <memory>

#include "platform/locale/NSBundle.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UIViewController.h"

class HXAppAdBannerViewController;
using HXAppAdBannerViewControllerPtr = std::shared_ptr<HXAppAdBannerViewController>;

// Both methods optional (empty by default).
class HXAppAdBannerViewControllerDelegate {
 public:
  virtual ~HXAppAdBannerViewControllerDelegate() = default;
  virtual void userDidTapAdInController(HXAppAdBannerViewController& controller) { (void)controller; }
  virtual void userDidDismissAdController(HXAppAdBannerViewController& controller) { (void)controller; }
};

class HXAppAdBannerViewController : public UIViewController {
 public:
  // The banner; its images come from the framework's code bundle (the app's resources here).
  HXAppAdBannerViewController();

  // Makes a banner with `delegate`, adds it as a child of `host`, gives its view `frame`, adds
  // the view to `parentView` and tells it it moved to `host`.
  static HXAppAdBannerViewControllerPtr addViewToViewControllerWithParentViewAndFrameAndDelegate(
      UIViewController& host, UIView& parentView, CGRect frame,
      std::weak_ptr<HXAppAdBannerViewControllerDelegate> delegate);

  std::weak_ptr<HXAppAdBannerViewControllerDelegate> adDelegate() const { return adDelegate_; }
  void setAdDelegate(std::weak_ptr<HXAppAdBannerViewControllerDelegate> d) { adDelegate_ = std::move(d); }
  const std::shared_ptr<NSBundle>& frameworkBundle() const { return frameworkBundle_; }
  void setFrameworkBundle(std::shared_ptr<NSBundle> bundle) { frameworkBundle_ = std::move(bundle); }

  // The view's parts (nullptr before the view is loaded).
  UILabelPtr titleLabel() const { return titleLabel_.lock(); }
  UILabelPtr benefitsLabel1() const { return benefits1_.lock(); }
  UILabelPtr benefitsLabel2() const { return benefits2_.lock(); }
  UILabelPtr benefitsLabel3() const { return benefits3_.lock(); }
  UIImageViewPtr checkTop() const { return checkTop_.lock(); }
  UIImageViewPtr checkMiddle() const { return checkMiddle_.lock(); }
  UIImageViewPtr checkBottom() const { return checkBottom_.lock(); }
  UIButtonPtr scannerButton() const { return scannerButton_.lock(); }
  UIButtonPtr dismissButton() const { return dismissButton_.lock(); }

  void loadView() override;
  // Loads the check marks, the scanner icon and the close image from frameworkBundle.
  void viewDidLoad() override;

  // Tells the delegate userDidTapAdInController.
  void userDidTapAd();
  // Tells the delegate userDidDismissAdController.
  void userDidTapDismiss();

 private:
  std::weak_ptr<HXAppAdBannerViewControllerDelegate> adDelegate_;
  std::shared_ptr<NSBundle> frameworkBundle_;
  std::weak_ptr<UILabel> titleLabel_, benefits1_, benefits2_, benefits3_;
  std::weak_ptr<UIImageView> checkTop_, checkMiddle_, checkBottom_;
  std::weak_ptr<UIButton> scannerButton_, dismissButton_;
};
