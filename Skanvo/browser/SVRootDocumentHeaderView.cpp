/*
 * Draws the header cell of the document list and turns its taps into delegate calls. The
 * constructor sets the controls from the stored sort option and layout choice, and layoutSubviews
 * places them again whenever the bounds change. A sort tap updates the cell's state, then the user
 * default, then the delegate. A layout tap swaps the two layout buttons and tells the delegate,
 * while the layout default is read here but not written.
 */
#include "Skanvo/browser/SVRootDocumentHeaderView.h"

#include "HXCommon/HXCommonResources.h"
#include "Skanvo/core/UIColor+SVColors.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/locale/NSBundle.h"
#include "platform/uikit/UIDevice.h"

namespace {

constexpr double kButtonImageInset = 10;

bool isPad() { return UIDevice::currentDevice().userInterfaceIdiom() == UIUserInterfaceIdiomPad; }

// The key is also passed as the fallback value, so a missing translation shows the key itself.
std::string localized(const std::string& key) { return NSBundle::mainBundle()->localizedStringForKey(key, key, ""); }

UIButtonPtr makeButton(const char* imageName, const char* accessibilityIdentifier, std::function<void()> action) {
  auto button = UIButton::buttonWithType(UIButtonTypeSystem);
  UIImagePtr image = HXCommonResources::imageNamed(imageName);
  button->setImageForState(image, UIControlStateNormal);
  button->setTintColor(UIColor_SVColors::headerItemColor());
  button->setImageEdgeInsets(UIEdgeInsetsMake(kButtonImageInset, kButtonImageInset, kButtonImageInset, kButtonImageInset));
  // A missing image counts as 0 × 0 and still gives a 20 × 20 button. A 24 × 24 image gives 24 + 2
  // * 10 = 44 points a side, so the tap area is larger than the picture.
  const CGSize size = image ? image->size() : CGSizeZero;
  button->setFrame(CGRectMake(0, 0, size.width + 2 * kButtonImageInset, size.height + 2 * kButtonImageInset));
  if (accessibilityIdentifier) button->setAccessibilityIdentifier(accessibilityIdentifier);
  button->addActionForControlEvents([action = std::move(action)](UIControl&) { action(); }, UIControlEventTouchUpInside);
  return button;
}

}  // namespace

SVRootDocumentHeaderView::SVRootDocumentHeaderView(CGRect frame) : UICollectionViewCell(frame) {
  auto defaults = NSUserDefaults::standardUserDefaults();
  if (defaults->objectForKey(kSVSortOptionKey).isNull()) defaults->setIntegerForKey(0, kSVSortOptionKey);
  currentSort_ = static_cast<int>(defaults->integerForKey(kSVSortOptionKey));
  setBackgroundColor(UIColor::clearColor());
  setAutoresizingMask(UIViewAutoresizingFlexibleWidth);

  segControl_ = std::make_shared<UISegmentedControl>(
      std::vector<std::string>{localized("Date"), localized("RootDoc.SegmentedControl.Name")});
  segControl_->setTintColor(UIColor_SVColors::barButtonItemColor());
  // Captures this without ownership: the cell owns the control, and a shared pointer here would
  // form a cycle keeping both alive.
  segControl_->addActionForControlEvents([this](UIControl&) { userClickedSegment(); }, UIControlEventValueChanged);
  // Only the side in use gets its stored direction back; the other starts at its default. With 3
  // stored, Name is selected, lastNameOption_ is 3, and a first switch to Date gives 0.
  if (currentSort_ == 1 || currentSort_ == 3) {
    segControl_->setSelectedSegmentIndex(1);
    lastNameOption_ = currentSort_;
    lastDateOption_ = 0;
  } else {
    segControl_->setSelectedSegmentIndex(0);
    lastDateOption_ = currentSort_;
    lastNameOption_ = 1;
  }
  segControl_->setBounds(CGRectMake(0, 0, 150, 25));
  segControl_->setCenter(CGPointMake(bounds().size.width / 2, bounds().size.height / 2));

  search_ = makeButton("search", "SVRootHeaderViewSearchButtonAccessibilityIdentifier", [this] { userClickedSearch(); });
  grid_ = makeButton("grid", nullptr, [this] { userClickedGrid(); });
  list_ = makeButton("list", nullptr, [this] { userClickedList(); });
  addSubview(segControl_);
  addSubview(search_);
  addSubview(defaults->boolForKey(kSVShowGridLayoutKey) ? list_ : grid_);
}

void SVRootDocumentHeaderView::layoutSubviews() {
  UICollectionViewCell::layoutSubviews();
  const CGSize size = bounds().size;
  const double edge = isPad() ? 40 : 30;
  segControl_->setCenter(CGPointMake(size.width / 2, size.height / 2));
  search_->setCenter(CGPointMake(size.width - edge, size.height / 2));
  // Both layout buttons are placed, even the one outside the view tree, so a swap finds the new
  // button already in position.
  grid_->setCenter(CGPointMake(edge, size.height / 2));
  list_->setCenter(CGPointMake(edge, size.height / 2));
}

// Starting from option 0, selecting Name gives 1, and a further event with Name still selected
// gives 3. Going to Date returns to 0, and Name then brings back 3, because each side remembers
// its last direction.
void SVRootDocumentHeaderView::userClickedSegment() {
  const long segment = segControl_->selectedSegmentIndex();
  if (segment == 1) {
    if (currentSort_ == 1) lastNameOption_ = currentSort_ = 3;
    else if (currentSort_ == 3) lastNameOption_ = currentSort_ = 1;
    else currentSort_ = lastNameOption_;
  } else if (segment == 0) {
    if (currentSort_ == 0) lastDateOption_ = currentSort_ = 2;
    else if (currentSort_ == 2) lastDateOption_ = currentSort_ = 0;
    else currentSort_ = lastDateOption_;
  } else {
    // Any other index, such as no selection, changes no option, stores nothing and tells no one.
    return;
  }
  NSUserDefaults::standardUserDefaults()->setIntegerForKey(currentSort_, kSVSortOptionKey);
  if (auto delegate = delegate_.lock()) delegate->headerViewDidSelectSortOption(*this, currentSort_);
}

void SVRootDocumentHeaderView::userClickedSearch() {
  if (auto delegate = delegate_.lock()) delegate->headerViewDidTapSearch(*this);
}

void SVRootDocumentHeaderView::userClickedGrid() {
  auto delegate = delegate_.lock();
  // Without a delegate the swap is skipped too, so the button on show keeps matching the layout.
  if (!delegate) return;
  grid_->removeFromSuperview();
  addSubview(list_);
  delegate->headerViewDidTapGrid(*this);
}

void SVRootDocumentHeaderView::userClickedList() {
  auto delegate = delegate_.lock();
  if (!delegate) return;
  list_->removeFromSuperview();
  addSubview(grid_);
  delegate->headerViewDidTapList(*this);
}
