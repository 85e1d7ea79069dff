/*
 * Draws one document as a grid tile or a list row. The constructor builds the view tree once;
 * after that the setters for name, date, page count, preview and lock write straight to their
 * views, while the layout, sharing, upload status and cloud icon flags are mainly stored. A layout
 * pass turns those flags into frames and icon visibility, so they must be set before it runs.
 * Choosing the icon image is a separate call that takes the status as an argument and reads the
 * sharing and cloud icon flags. Taps and menu actions leave the cell through weakly held delegates
 * and do nothing when none is there.
 */
#include "Skanvo/browser/SVDocumentItemCell.h"

#include <algorithm>

#include "HXCommon/HXCommonResources.h"
#include "Skanvo/core/UIColor+SVColors.h"
#include "platform/graphics/UIFont.h"
#include "platform/locale/NSDateFormatter.h"
#include "platform/locale/NSLocale.h"
#include "platform/uikit/CALayer.h"
#include "platform/uikit/UICollectionView.h"
#include "platform/uikit/UIColor+System.h"
#include "platform/uikit/UIDevice.h"
#include "platform/uikit/UIGestureRecognizer.h"

namespace {

using namespace UIColor_SVColors;

constexpr UIColor kOrange(1, 0.5, 0, 1);  // the platform's orangeColor

// The badge, count and icon sides feed both the constructor and the layout arithmetic, so changing
// one here moves every position derived from it.
constexpr double kBadgeSide = 30;
constexpr double kCountSide = 15;
constexpr double kIconSide = 32;
constexpr double kListIconInset = 4;     // icon.left = content.left + 4
constexpr double kListLabelsInset = 10;  // container.left = content.left + 10 without an icon
constexpr double kLabelsInset = 4;       // labels.left = container.left + 4 (list); date/name end 4 short
constexpr double kListPreviewMargin = 10;
// Lets layoutSubviews find the border again inside selectedView_, as no member points to it.
constexpr long kSelectionFrameTag = 123;

bool isPad() { return UIDevice::currentDevice().userInterfaceIdiom() == UIUserInterfaceIdiomPad; }

// Falls back to the system font at the same size when the named font cannot be found, so a label
// is never left without a font.
UIFont fontNamed(const char* name, double size) {
  return UIFont::fontWithNameSize(name, size).value_or(UIFont::systemFontOfSize(size));
}

// One formatter for every cell, made at first use in the locale of that moment.
NSDateFormatter& sharedDateFormatter() {
  // The formatter is never deleted, so the returned reference stays valid until the process ends.
  static NSDateFormatter* formatter = [] {
    auto* made = new NSDateFormatter();
    made->setLocale(NSLocale::currentLocaleIdentifier());
    made->setDateStyle(NSDateFormatterStyle::LongStyle);
    made->setTimeStyle(NSDateFormatterStyle::NoStyle);
    return made;
  }();
  return *formatter;
}

// Measures against a practically unlimited area, so the result is the height the text wants and
// not one limited by the label's present frame.
double labelHeight(const UILabel& label) {
  return label.sizeThatFits(CGSizeMake(1e6, 1e6)).height;
}

}  // namespace

SVDocumentItemCell::SVDocumentItemCell(CGRect frame)
    : UICollectionViewCell(frame),
      previewView_(std::make_shared<UIImageView>()),
      cornerView_(std::make_shared<SVCornerBadge>(CGRectMake(0, 0, kBadgeSide, kBadgeSide))),
      pageCountLabel_(std::make_shared<UILabel>(CGRectMake(0, 0, kCountSide, kCountSide))),
      dateLabel_(std::make_shared<UILabel>()),
      nameLabel_(std::make_shared<UILabel>()),
      containerView_(std::make_shared<UIView>()),
      labelContainerView_(std::make_shared<UIView>()),
      cloudIconView_(std::make_shared<UIImageView>()) {
  // The starting geometry is that of a grid tile, matching the setGridLayout(true) call at the end
  // of the constructor.
  const CGSize cell = cellSizeForGridLayout(true);
  const CGSize preview = previewSizeForGridLayout(true);
  setBounds(CGRectMake(0, 0, cell.width, cell.height));

  previewView_->setBounds(CGRectMake(0, 0, preview.width, preview.height));
  previewView_->setCenter(CGPointMake(cell.width / 2, preview.height / 2));
  previewView_->setBackgroundColor(documentPreviewBackgroundColor());
  previewView_->setContentMode(UIViewContentModeScaleAspectFit);

  // The badge is a subview of the preview, so its centre is in preview coordinates: on a preview
  // 120 wide it is (105, 15), which puts the 30-point badge flush in the top-right corner.
  cornerView_->setCenter(CGPointMake(preview.width - kBadgeSide / 2, kBadgeSide / 2));
  cornerView_->setBadgeColor(badgeColor());
  cornerView_->setHidden(true);
  previewView_->addSubview(cornerView_);

  pageCountLabel_->setCenter(CGPointMake(preview.width - kCountSide / 2 - 2, kCountSide / 2));
  pageCountLabel_->setFont(fontNamed("OpenSans-Semibold", 10));
  pageCountLabel_->setTextColor(UIColor::whiteColor());
  pageCountLabel_->setTextAlignment(NSTextAlignment::Center);
  pageCountLabel_->setNumberOfLines(1);
  pageCountLabel_->setBackgroundColor(UIColor::clearColor());
  pageCountLabel_->setHidden(true);
  // Added after the badge so that the number is drawn on top of it.
  previewView_->addSubview(pageCountLabel_);
  contentView()->addSubview(previewView_);

  dateLabel_->setFont(fontNamed("Helvetica", 11));
  dateLabel_->setTextColor(documentDateColor());
  dateLabel_->setTextAlignment(NSTextAlignment::Left);
  dateLabel_->setNumberOfLines(1);
  dateLabel_->setBackgroundColor(UIColor::clearColor());
  nameLabel_->setFont(fontNamed("OpenSans-Semibold", 14));
  nameLabel_->setTextColor(documentTitleColor());
  nameLabel_->setTextAlignment(NSTextAlignment::Left);
  nameLabel_->setNumberOfLines(1);
  nameTap_ = std::make_shared<UITapGestureRecognizer>();
  // The cell owns the recogniser, so the action captures a plain this; a shared pointer stored
  // here would make the cell keep itself alive.
  nameTap_->addAction([this](UIGestureRecognizer&) { userClickedNameLabel(); });
  nameLabel_->addGestureRecognizer(nameTap_);

  containerView_->setBackgroundColor(UIColor::clearColor());
  labelContainerView_->setBackgroundColor(UIColor::clearColor());
  contentView()->addSubview(containerView_);
  labelContainerView_->addSubview(dateLabel_);
  labelContainerView_->addSubview(nameLabel_);
  containerView_->addSubview(labelContainerView_);

  cloudIconView_->setContentMode(UIViewContentModeCenter);
  cloudIconView_->setUserInteractionEnabled(true);
  cloudIconView_->setHidden(true);
  iconTap_ = std::make_shared<UITapGestureRecognizer>();
  iconTap_->addAction([this](UIGestureRecognizer&) { userClickedCloudIcon(); });
  cloudIconView_->addGestureRecognizer(iconTap_);
  contentView()->addSubview(cloudIconView_);

  // Goes through the setter, not just the field, because the setter also switches on taps for the
  // name.
  setGridLayout(true);
  showCloudIcon_ = false;
}

CGSize SVDocumentItemCell::cellSizeForGridLayout(bool gridLayout) {
  if (gridLayout) return isPad() ? CGSizeMake(200, 330) : CGSizeMake(120, 200);
  return isPad() ? CGSizeMake(728, 120) : CGSizeMake(310, 70);
}

CGSize SVDocumentItemCell::previewSizeForGridLayout(bool gridLayout) {
  if (gridLayout) return isPad() ? CGSizeMake(200, 258) : CGSizeMake(120, 154.8);
  return isPad() ? CGSizeMake(77.52, 100) : CGSizeMake(46.512, 60);
}

void SVDocumentItemCell::setName(std::string name) {
  name_ = std::move(name);
  nameLabel_->setText(name_);
}

// Without a date the label is emptied, so a reused cell does not go on showing the previous
// document's date.
void SVDocumentItemCell::setModified(std::optional<NSDate> date) {
  modified_ = date;
  dateLabel_->setText(date ? sharedDateFormatter().stringFromDate(*date) : std::string());
}

// Counts of 0 and 1 hide both badge and number. The label then keeps its old text, which is
// unseen, and the next count of 2 or more overwrites it before use.
void SVDocumentItemCell::setNumPages(unsigned long long count) {
  numPages_ = count;
  const bool show = count >= 2;
  cornerView_->setHidden(!show);
  pageCountLabel_->setHidden(!show);
  if (show) pageCountLabel_->setText(std::to_string(count));
}

// The one place that chooses between lock and preview. The preview stays in preview_ while the
// lock is shown, so removing the protection brings it back without another setPreview. The tint is
// set in both branches because the same image view serves both.
void SVDocumentItemCell::showPreviewOrLock() {
  if (passwordProtected_) {
    previewView_->setImage(HXCommonResources::imageNamed("lock-in"));
    previewView_->setTintColor(documentPreviewLockColor());
  } else {
    previewView_->setImage(preview_);
    previewView_->setTintColor(UIColor::clearColor());
  }
}

void SVDocumentItemCell::setPasswordProtected(bool value) {
  passwordProtected_ = value;
  showPreviewOrLock();
}

// For a protected document the image is only stored; it appears once setPasswordProtected(false)
// runs.
void SVDocumentItemCell::setPreview(UIImagePtr image) {
  preview_ = std::move(image);
  if (!passwordProtected_) showPreviewOrLock();
}

// Stores the layout and updates tap handling but moves nothing and requests no layout, so frames
// follow at the next layoutSubviews.
void SVDocumentItemCell::setGridLayout(bool value) {
  gridLayout_ = value;
  nameLabel_->setUserInteractionEnabled(value);
  cloudIconView_->setUserInteractionEnabled(true);
}

// Works from the status passed in and neither reads nor changes uploadStatus_. Sharing wins only
// while the cloud icon flag is off: for a shared document with status 3, the flag off gives
// "cloud" and the flag on gives "connection-error". A later layout pass decides visibility again
// from the stored flags.
void SVDocumentItemCell::updateUploadStatusImage(int status) {
  std::string image;
  UIColor tint = UIColor::clearColor();
  if (!showCloudIcon_ && isShared_) {
    image = "cloud";
    tint = UIColor_System::systemBlueColor();
  } else {
    switch (status) {
      case 1: image = "upload-success", tint = UIColor::greenColor(); break;
      case 2: image = "upload-pending", tint = kOrange; break;
      case 3: image = "connection-error", tint = UIColor::redColor(); break;
      case 4:
      case 5: image = "account-error", tint = UIColor::redColor(); break;
      default: break;
    }
  }
  cloudIconImageName_ = image;
  if (image.empty()) {
    cloudIconView_->setHidden(true);
    cloudIconView_->setImage(nullptr);
    return;
  }
  cloudIconView_->setHidden(false);
  cloudIconView_->setImage(HXCommonResources::imageNamed(image));
  cloudIconView_->setTintColor(tint);
}

// Made on first request and kept. The border starts around the preview of the current layout, and
// layoutSubviews resizes it when the layout changes.
UIView* SVDocumentItemCell::selectedView() {
  if (!selectedView_) {
    selectedView_ = std::make_shared<UIView>(frame());
    selectedView_->setBackgroundColor(UIColor::clearColor());
    const CGSize preview = previewSizeForGridLayout(gridLayout_);
    auto border = std::make_shared<UIView>(CGRectMake(-4, -4, preview.width + 8, preview.height + 8));
    border->setTag(kSelectionFrameTag);
    border->setBackgroundColor(UIColor::clearColor());
    border->layer()->setBorderWidth(2);
    border->layer()->setBorderColor(pageSelectColor());
    selectedView_->addSubview(border);
  }
  return selectedView_.get();
}

void SVDocumentItemCell::setSelected(bool selected) {
  UICollectionViewCell::setSelected(selected);
  if (selected) {
    // Called for its side effect: it makes sure selectedView_ exists before the pointer is handed
    // over.
    selectedView();
    setSelectedBackgroundView(selectedView_);
  } else {
    setSelectedBackgroundView(nullptr);
  }
}

// The arithmetic of the constraint sets, applied as frames: in grid layout the labels sit under
// the preview across the whole width and the icon over the preview's top-left corner; in list
// layout the labels run from the icon (or 10 points in) to the preview at the right.
void SVDocumentItemCell::layoutSubviews() {
  UICollectionViewCell::layoutSubviews();
  const CGSize cell = cellSizeForGridLayout(gridLayout_);
  const CGSize preview = previewSizeForGridLayout(gridLayout_);
  if (gridLayout_) {
    setBackgroundColor(UIColor::clearColor());
    previewView_->setBounds(CGRectMake(0, 0, preview.width, preview.height));
    previewView_->setCenter(CGPointMake(cell.width / 2, preview.height / 2));
    cornerView_->setBounds(CGRectMake(0, 0, kBadgeSide, kBadgeSide));
  } else {
    setBackgroundColor(documentCellBackgroundColor());
    previewView_->setBounds(CGRectMake(0, 0, preview.width, preview.height));
    // On a 310 × 70 row the preview's centre is x = 310 - 23.256 - 10 = 276.744, so its left edge
    // is at 253.488, with 5 points free above and below.
    previewView_->setCenter(CGPointMake(cell.width - preview.width / 2 - kListPreviewMargin, cell.height / 2));
  }
  const CGRect badge = cornerView_->bounds();
  cornerView_->setCenter(CGPointMake(preview.width - badge.size.width / 2, badge.size.height / 2));
  const CGRect count = pageCountLabel_->bounds();
  pageCountLabel_->setCenter(CGPointMake(preview.width - count.size.width / 2 - 2, count.size.height / 2));

  // This overrides the visibility left by updateUploadStatusImage. A shared document keeps its
  // icon space whatever the status; otherwise a non-zero status and the flag are both needed.
  const bool iconVisible = (uploadStatus_ != 0 && showCloudIcon_) || isShared_;
  cloudIconView_->setHidden(!iconVisible);
  const CGRect content = contentView()->bounds();
  const CGRect previewFrame = previewView_->frame();
  CGRect container;
  double labelsLeft;
  if (gridLayout_) {
    cloudIconView_->setFrame(CGRectMake(0, 0, kIconSide, kIconSide));
    const double top = previewFrame.origin.y + previewFrame.size.height;
    container = CGRectMake(0, top, content.size.width, std::max(0.0, content.size.height - top));
    labelsLeft = 0;
  } else {
    cloudIconView_->setFrame(
        CGRectMake(kListIconInset, content.size.height / 2 - kIconSide / 2, kIconSide, kIconSide));
    // With the icon on a 310-point row, left is 4 + 32 = 36 and the container is 253.488 - 36 =
    // 217.488 wide; without it, left is 10 and the width 243.488.
    const double left = iconVisible ? kListIconInset + kIconSide : kListLabelsInset;
    container = CGRectMake(left, 0, previewFrame.origin.x - left, content.size.height);
    labelsLeft = kLabelsInset;
  }
  containerView_->setFrame(container);
  const double dateHeight = labelHeight(*dateLabel_);
  const double nameHeight = labelHeight(*nameLabel_);
  const double labelsHeight = dateHeight + nameHeight;
  const double labelsWidth = std::max(0.0, container.size.width - labelsLeft);
  // Centres date and name as one block. The block's height is the sum of both text heights, so the
  // labels must have their texts and fonts before this pass.
  labelContainerView_->setFrame(
      CGRectMake(labelsLeft, container.size.height / 2 - labelsHeight / 2, labelsWidth, labelsHeight));
  // Clamped at zero so that a very narrow container cannot give the labels a negative width.
  const double textWidth = std::max(0.0, labelsWidth - kLabelsInset);
  dateLabel_->setFrame(CGRectMake(0, 0, textWidth, dateHeight));
  nameLabel_->setFrame(CGRectMake(0, dateHeight, textWidth, nameHeight));

  if (selectedView_) {
    if (UIView* border = selectedView_->viewWithTag(kSelectionFrameTag)) {
      // In the grid the frame surrounds the preview, in a list the whole row: a 310 × 70 row gets
      // a border of 318 × 78 starting at (-4, -4).
      const CGSize framed = gridLayout_ ? preview : cell;
      border->setFrame(CGRectMake(-4, -4, framed.width + 8, framed.height + 8));
    }
  }
}

// Only the link to the entry is dropped here, so work finishing late for the old entry no longer
// matches this cell. Name, image and flags keep their values until they are set again.
void SVDocumentItemCell::prepareForReuse() {
  UICollectionViewCell::prepareForReuse();
  representedObject_.reset();
}

// Reaches the target through the direct superview, its delegate and the cell's index path, and
// returns false as soon as one is missing. True means the action was passed on, not that it
// succeeded.
bool SVDocumentItemCell::performMenuAction(SVDocumentItemAction action) {
  auto* collectionView = dynamic_cast<UICollectionView*>(superviewRaw());
  if (!collectionView) return false;
  auto target = std::dynamic_pointer_cast<SVDocumentItemMenuTarget>(collectionView->collectionDelegate().lock());
  if (!target) return false;
  auto indexPath = collectionView->indexPathForCell(this);
  if (!indexPath) return false;
  target->collectionViewPerformActionForItemAtIndexPath(action, *indexPath);
  return true;
}

void SVDocumentItemCell::userClickedCloudIcon() {
  // The locked pointer keeps the delegate alive for the length of the call.
  if (auto delegate = delegate_.lock()) delegate->documentItemCellDidClickCloudIcon(*this);
}

void SVDocumentItemCell::userClickedNameLabel() {
  if (auto delegate = delegate_.lock()) delegate->documentItemCellDidClickName(*this);
}

// Refuses in list layout, where setGridLayout(false) has switched off the name's interaction.
bool SVDocumentItemCell::simulateTapOnName() {
  if (!nameLabel_->isUserInteractionEnabled()) return false;
  userClickedNameLabel();
  return true;
}

// A hidden icon cannot be tapped, so the result depends on whichever of updateUploadStatusImage
// and layoutSubviews last set its visibility.
bool SVDocumentItemCell::simulateTapOnCloudIcon() {
  if (!cloudIconView_->isUserInteractionEnabled() || cloudIconView_->isHidden()) return false;
  userClickedCloudIcon();
  return true;
}
