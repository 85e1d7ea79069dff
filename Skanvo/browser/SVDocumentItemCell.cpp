#include "Skanvo/browser/SVDocumentItemCell.h"

#include <algorithm>

#include "platform/locale/NSDateFormatter.h"

namespace {

constexpr double kMarkSize = 22;
constexpr double kLabelHeight = 18;

UIColor statusColor(int code) {
  switch (code) {
    case 1: return UIColor::colorWithRedGreenBlueAlpha(0.2, 0.7, 0.3, 1);
    case 2: return UIColor::colorWithRedGreenBlueAlpha(0.0, 0.48, 1.0, 1);
    case 4:
    case 5: return UIColor::colorWithRedGreenBlueAlpha(0.9, 0.2, 0.2, 1);
    default: return UIColor::lightGrayColor();
  }
}

}  // namespace

SVDocumentItemCell::SVDocumentItemCell(CGRect frame)
    : UICollectionViewCell(frame),
      previewView_(std::make_shared<UIImageView>()),
      pagesLabel_(std::make_shared<UILabel>()),
      modifiedLabel_(std::make_shared<UILabel>()),
      lockView_(std::make_shared<UIView>()),
      sharedView_(std::make_shared<UIView>()),
      cloudView_(std::make_shared<UIView>()) {
  previewView_->setContentMode(UIViewContentModeScaleAspectFit);
  pagesLabel_->setTextAlignment(NSTextAlignment::Right);
  for (const UILabelPtr& label : {pagesLabel_, modifiedLabel_}) label->setFont(UIFont::systemFontOfSize(12));
  for (const UIViewPtr& view : {UIViewPtr(previewView_), UIViewPtr(pagesLabel_), UIViewPtr(modifiedLabel_), lockView_,
                                sharedView_, cloudView_})
    contentView()->addSubview(view);
  lockView_->setHidden(true);
  sharedView_->setHidden(true);
  cloudView_->setHidden(true);
  updateUploadStatusImage(0);
}

void SVDocumentItemCell::setPreview(UIImagePtr image) { previewView_->setImage(std::move(image)); }

void SVDocumentItemCell::setNumPages(long count) {
  numPages_ = count;
  pagesLabel_->setText(std::to_string(count));
}

void SVDocumentItemCell::setPasswordProtected(bool value) {
  passwordProtected_ = value;
  lockView_->setHidden(!value);
}

void SVDocumentItemCell::setIsShared(bool value) {
  isShared_ = value;
  sharedView_->setHidden(!value);
}

void SVDocumentItemCell::setShowCloudIcon(bool value) {
  showCloudIcon_ = value;
  cloudView_->setHidden(!value);
}

void SVDocumentItemCell::setModified(std::optional<NSDate> date) {
  modified_ = date;
  if (!date) {
    modifiedLabel_->setText("");
    return;
  }
  NSDateFormatter formatter;
  formatter.setDateStyle(NSDateFormatterStyle::MediumStyle);
  formatter.setTimeStyle(NSDateFormatterStyle::NoStyle);
  modifiedLabel_->setText(formatter.stringFromDate(*date));
}

void SVDocumentItemCell::updateUploadStatusImage(int code) {
  uploadStatus_ = (code == 1 || code == 2 || code == 4 || code == 5) ? code : 0;
  cloudView_->setTintColor(statusColor(uploadStatus_));
}

void SVDocumentItemCell::prepareForReuse() {
  UICollectionViewCell::prepareForReuse();
  representedObject_.reset();
  setPreview(nullptr);
  setNumPages(0);
  setPasswordProtected(false);
  setIsShared(false);
  setShowCloudIcon(false);
  setModified(std::nullopt);
  updateUploadStatusImage(0);
}

void SVDocumentItemCell::layoutSubviews() {
  UICollectionViewCell::layoutSubviews();
  CGRect bounds = contentView()->bounds();
  double side = std::max(0.0, std::min(bounds.size.width, bounds.size.height - kLabelHeight));
  previewView_->setFrame(CGRectMake((bounds.size.width - side) / 2, 0, side, side));
  double labelsY = side;
  modifiedLabel_->setFrame(CGRectMake(0, labelsY, bounds.size.width * 0.7, kLabelHeight));
  pagesLabel_->setFrame(CGRectMake(bounds.size.width * 0.7, labelsY, bounds.size.width * 0.3, kLabelHeight));
  CGRect preview = previewView_->frame();
  double right = preview.origin.x + preview.size.width - kMarkSize;
  lockView_->setFrame(CGRectMake(preview.origin.x, preview.origin.y, kMarkSize, kMarkSize));
  sharedView_->setFrame(CGRectMake(preview.origin.x, preview.origin.y + side - kMarkSize, kMarkSize, kMarkSize));
  cloudView_->setFrame(CGRectMake(right, preview.origin.y, kMarkSize, kMarkSize));
}
