// Skanvo/browser/SVDocumentPageItemCell.h — one page of the document screen: the page image
// (zoomable in the full-page layout), the page number on a corner badge that follows the page's
// real top-right corner, the recognised-text overlay, the selection frame and the edit grid's
// wobble.
#pragma once

#include <memory>

#include "Skanvo/browser/SVCornerBadge.h"
#include "platform/graphics/UIImage.h"
#include "platform/uikit/UICollectionViewCell.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UIScrollView.h"
#include "platform/uikit/UITextView.h"

class SVDocumentPageItemCell;
using SVDocumentPageItemCellPtr = std::shared_ptr<SVDocumentPageItemCell>;

// The rectangle of an image of `aspect` size shown aspect-fit (centred) in `bounds`.
CGRect SVAspectFitRect(CGSize aspect, CGRect bounds);

class SVDocumentPageItemCell : public UICollectionViewCell, public UIScrollViewDelegate {
 public:
  explicit SVDocumentPageItemCell(CGRect frame = CGRectZero);

  // The space between the cell's bounds and the page image: 25 × 25 on iPad, 10 × 10 otherwise.
  static CGSize padding();
  // The wobble's half angle: 0.4 degrees.
  static constexpr double kWobbleAngle = 0.006981317;

  bool wobbling() const { return wobbling_; }
  // On: remembers the transform, tilts by −0.4° and starts the repeating, autoreversing 0.2 s
  // animation to +0.4° after a random delay of up to 0.5 s. Off: removes the layer's animations
  // and restores the remembered transform. Only a change does anything.
  void setWobbling(bool wobbling);
  bool allowsZoom() const { return allowsZoom_; }
  // Zooming follows the flag; switching it off puts the scale back to 1.
  void setAllowsZoom(bool allowsZoom);
  UIImagePtr preview() const { return preview_; }
  // Only a different image is taken (and asks for layout).
  void setPreview(UIImagePtr preview);
  unsigned long pageNumber() const { return pageNumber_; }
  // Only a different number is taken: the badge label shows it (and layout is asked for).
  void setPageNumber(unsigned long pageNumber);

  UIImageView* previewView() const { return previewView_.get(); }
  UITextView* ocrView() const { return ocrView_.get(); }
  UIScrollView* scrollView() const { return scrollView_.get(); }
  SVCornerBadge* cornerView() const { return cornerView_.get(); }
  UILabel* pageCountLabel() const { return pageCountLabel_.get(); }
  UIView* borderHighlightView() const { return borderHighlightView_.get(); }

  // The selected cell frames its page with the highlight view.
  void setSelected(bool selected) override;
  // Badge visibility and zoom from the layout's switches (the base is not called).
  void applyLayoutAttributes(const UICollectionViewLayoutAttributes& attributes) override;
  void layoutSubviews() override;
  UIView* viewForZoomingInScrollView(UIScrollView& scrollView) override;

 private:
  bool wobbling_ = false;
  bool allowsZoom_ = false;
  UIImagePtr preview_;
  unsigned long pageNumber_ = 0;
  CGAffineTransform transformBeforeWobble_ = CGAffineTransformIdentity;
  std::shared_ptr<UIScrollView> scrollView_;
  std::shared_ptr<UIImageView> previewView_;
  SVCornerBadgePtr cornerView_;
  std::shared_ptr<UILabel> pageCountLabel_;
  std::shared_ptr<UITextView> ocrView_;
  UIViewPtr borderHighlightView_;
};
