/*
 * Shows one page image inside a scroll view, with the badge, page number and text overlay placed
 * above it. New images and page numbers request a layout pass, which works out where the image is
 * really drawn and hangs the badge, number, selection border and text view on that rectangle. The
 * collection view's layout attributes switch the badge and zooming. Zoom and wobble setters act
 * only on a change, because they pair a stored flag with view state that must stay in step.
 */
#include "Skanvo/browser/SVDocumentPageItemCell.h"

#include <random>

#include "Skanvo/browser/SVPageCellLayoutAttributes.h"
#include "Skanvo/core/UIColor+SVColors.h"
#include "platform/graphics/UIFont.h"
#include "platform/uikit/CALayer.h"
#include "platform/uikit/UIDevice.h"

namespace {
// Negative insets enlarge the rectangle: for a width of 100, dx = 10 gives 80 and dx = -2 gives
// 104.
CGRect insetRect(CGRect r, double dx, double dy) {
  return CGRectMake(r.origin.x + dx, r.origin.y + dy, r.size.width - 2 * dx, r.size.height - 2 * dy);
}
}  // namespace

CGRect SVAspectFitRect(CGSize aspect, CGRect bounds) {
  // An image without area would cause a division by zero below, so the whole bounds are returned
  // instead.
  if (aspect.width <= 0 || aspect.height <= 0) return bounds;
  // The smaller ratio makes both sides fit. An image of 100 × 200 in 300 × 300 has ratios 3 and
  // 1.5, so it becomes 150 × 300, starting 75 points in from the left.
  const double scale = std::min(bounds.size.width / aspect.width, bounds.size.height / aspect.height);
  const CGSize size = CGSizeMake(aspect.width * scale, aspect.height * scale);
  return CGRectMake(bounds.origin.x + (bounds.size.width - size.width) / 2,
                    bounds.origin.y + (bounds.size.height - size.height) / 2, size.width, size.height);
}

SVDocumentPageItemCell::SVDocumentPageItemCell(CGRect frame) : UICollectionViewCell(frame) {
  setBackgroundColor(UIColor::clearColor());
  scrollView_ = std::make_shared<UIScrollView>(CGRectZero);
  scrollView_->setClipsToBounds(true);
  // Must agree with allowsZoom_ starting as false, since setAllowsZoom returns early when the flag
  // does not change.
  scrollView_->setUserInteractionEnabled(false);
  scrollView_->setMinimumZoomScale(1);
  scrollView_->setMaximumZoomScale(2.5);
  contentView()->addSubview(scrollView_);

  previewView_ = std::make_shared<UIImageView>(nullptr);
  previewView_->setContentMode(UIViewContentModeScaleAspectFit);
  previewView_->setClipsToBounds(true);
  previewView_->setUserInteractionEnabled(true);
  previewView_->setAutoresizingMask(static_cast<UIViewAutoresizing>(UIViewAutoresizingFlexibleWidth |
                                                                     UIViewAutoresizingFlexibleHeight));
  scrollView_->addSubview(previewView_);

  cornerView_ = std::make_shared<SVCornerBadge>();
  cornerView_->setBadgeColor(UIColor_SVColors::badgeColor());
  // Badge and number belong to the content view and not to the scroll view, so they keep their
  // size while the page is zoomed.
  contentView()->addSubview(cornerView_);

  pageCountLabel_ = std::make_shared<UILabel>();
  if (auto font = UIFont::fontWithNameSize("OpenSans-Semibold", 10)) pageCountLabel_->setFont(*font);
  else pageCountLabel_->setFont(UIFont::systemFontOfSize(10));
  pageCountLabel_->setTextColor(UIColor::whiteColor());
  pageCountLabel_->setTextAlignment(NSTextAlignment::Center);
  pageCountLabel_->setNumberOfLines(1);
  pageCountLabel_->setBackgroundColor(UIColor::clearColor());
  pageCountLabel_->setHidden(false);
  contentView()->addSubview(pageCountLabel_);

  ocrView_ = std::make_shared<UITextView>();
  ocrView_->setText("OCR'd text (placeholder)");
  ocrView_->setEditable(false);
  ocrView_->setHidden(true);
  contentView()->addSubview(ocrView_);

  // Not added to the view tree here; setSelected installs it as the selected background view and
  // takes it out again.
  borderHighlightView_ = std::make_shared<UIView>();
  borderHighlightView_->setBackgroundColor(UIColor::clearColor());
  borderHighlightView_->layer()->setBorderWidth(2);
  borderHighlightView_->layer()->setBorderColor(UIColor_SVColors::pageSelectColor());
}

CGSize SVDocumentPageItemCell::padding() {
  return UIDevice::currentDevice().userInterfaceIdiom() == UIUserInterfaceIdiomPad ? CGSizeMake(25, 25)
                                                                                  : CGSizeMake(10, 10);
}

void SVDocumentPageItemCell::setPreview(UIImagePtr preview) {
  // Compares pointers, so an image changed in place counts as the same one and triggers no update.
  if (preview == preview_) return;
  preview_ = std::move(preview);
  previewView_->setImage(preview_);
  setNeedsLayout();
}

void SVDocumentPageItemCell::setPageNumber(unsigned long pageNumber) {
  // The number starts at 0, so setting 0 on a new cell writes no text to the label.
  if (pageNumber == pageNumber_) return;
  pageNumber_ = pageNumber;
  pageCountLabel_->setText(std::to_string(pageNumber));
  setNeedsLayout();
}

void SVDocumentPageItemCell::setAllowsZoom(bool allowsZoom) {
  if (allowsZoom == allowsZoom_) return;
  allowsZoom_ = allowsZoom;
  scrollView_->setUserInteractionEnabled(allowsZoom);
  if (!allowsZoom) scrollView_->setZoomScale(1);
}

void SVDocumentPageItemCell::setSelected(bool selected) {
  UICollectionViewCell::setSelected(selected);
  setSelectedBackgroundView(selected ? borderHighlightView_ : nullptr);
}

void SVDocumentPageItemCell::setWobbling(bool wobbling) {
  if (wobbling == wobbling_) return;
  wobbling_ = wobbling;
  if (wobbling) {
    // Saved before the tilt. The early return above stops a second start from saving the tilted
    // transform as the one to restore.
    transformBeforeWobble_ = transform();
    setTransform(CGAffineTransformMakeRotation(-kWobbleAngle));
    static std::mt19937 random{std::random_device{}()};
    // Picks a step from 0 to 999 and scales it to under half a second: 500 gives 0.25 s. Different
    // delays keep neighbouring cells from swinging in unison.
    const double delay = static_cast<double>(std::uniform_int_distribution<int>(0, 999)(random)) / 1000.0 * 0.5;
    // The animation holds the cell weakly, so it does not keep a discarded cell alive.
    std::weak_ptr<UIView> weak = sharedAs<UIView>();
    UIView::animateWithDurationDelayOptionsAnimationsCompletion(
        0.2, delay,
        static_cast<UIViewAnimationOptions>(UIViewAnimationOptionAllowUserInteraction | UIViewAnimationOptionRepeat |
                                            UIViewAnimationOptionAutoreverse),
        [weak] {
          if (auto self = weak.lock()) self->setTransform(CGAffineTransformMakeRotation(kWobbleAngle));
        },
        nullptr);
  } else {
    // The animation repeats without end, so it has to be removed for the restored transform to be
    // what is shown.
    layer()->removeAllAnimations();
    setTransform(transformBeforeWobble_);
  }
}

void SVDocumentPageItemCell::applyLayoutAttributes(const UICollectionViewLayoutAttributes& attributes) {
  const auto page = SVPageCellLayoutAttributes::fromAttributes(attributes);
  pageCountLabel_->setHidden(!page.showPageBadge);
  cornerView_->setHidden(!page.showPageBadge);
  setAllowsZoom(page.allowsZoom);
}

void SVDocumentPageItemCell::layoutSubviews() {
  UICollectionViewCell::layoutSubviews();
  // The cell is its scroll view's delegate; made here because a view is shared only once built.
  if (!scrollView_->delegate().lock()) scrollView_->setDelegate(sharedAs<SVDocumentPageItemCell>());
  const CGSize p = padding();
  const CGRect b = bounds();
  scrollView_->setFrame(b);
  // Zooming works through a transform on the image view, so the scale goes back to 1 before that
  // view's frame is set. Any layout pass therefore ends a zoom in progress.
  scrollView_->setZoomScale(1);
  previewView_->setFrame(insetRect(b, p.width, p.height));
  scrollView_->setContentSize(scrollView_->bounds().size);
  // The scroll view fills the cell, so this rectangle also serves the views outside it. In a 220 ×
  // 320 cell with padding 10, a square image gets r = (10, 60, 200, 200).
  const CGRect r = preview_ ? SVAspectFitRect(preview_->size(), previewView_->frame()) : previewView_->frame();
  cornerView_->setBounds(CGRectMake(0, 0, 30, 30));
  // For that r the badge centre is (195, 75), flush with the image corner, and the number's centre
  // below is (200.5, 69.5), 2 points in from both edges.
  cornerView_->setCenter(CGPointMake(CGRectGetMaxX(r) - 15, CGRectGetMinY(r) + 15));
  pageCountLabel_->setBounds(CGRectMake(0, 0, 15, 15));
  pageCountLabel_->setCenter(CGPointMake(CGRectGetMaxX(r) - 7.5 - 2, CGRectGetMinY(r) + 7.5 + 2));
  // Grows the rectangle by 2 points on each side, the width of the border, so the line surrounds
  // the page instead of covering its edge.
  borderHighlightView_->setFrame(insetRect(r, -2, -2));
  ocrView_->setFrame(r);
}

// Only the view returned here is scaled by the scroll view, both for pinches and for setZoomScale.
UIView* SVDocumentPageItemCell::viewForZoomingInScrollView(UIScrollView&) { return previewView_.get(); }
