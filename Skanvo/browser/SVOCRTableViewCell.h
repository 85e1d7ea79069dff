// Skanvo/browser/SVOCRTableViewCell.h — one page's recognised text in the list of a document's
// texts ("OCRTextCell"): the text and a busy indicator while the pages are being read.
#pragma once

#include <memory>

#include "platform/uikit/UIActivityIndicatorView.h"
#include "platform/uikit/UITableViewCell.h"
#include "platform/uikit/UITextView.h"

class SVOCRTableViewCell : public UITableViewCell {
 public:
  SVOCRTableViewCell(UITableViewCellStyle style, std::string reuseIdentifier)
      : UITableViewCell(style, std::move(reuseIdentifier)),
        ocrView_(std::make_shared<UITextView>()),
        busyIndicator_(std::make_shared<UIActivityIndicatorView>()) {
    ocrView_->setEditable(false);
    ocrView_->setHidden(true);
    contentView()->addSubview(ocrView_);
    contentView()->addSubview(busyIndicator_);
    busyIndicator_->startAnimating();
  }
  UITextView* ocrView() const { return ocrView_.get(); }
  UIActivityIndicatorView* busyIndicator() const { return busyIndicator_.get(); }

 private:
  std::shared_ptr<UITextView> ocrView_;
  std::shared_ptr<UIActivityIndicatorView> busyIndicator_;
};
