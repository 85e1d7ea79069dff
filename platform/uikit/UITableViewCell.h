// platform/uikit/UITableViewCell.h — a row of a table view: content view, labels and image view
// by style, accessory, selection and editing state, and reuse.
#pragma once

#include <string>

#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UIView.h"

class UITableViewCell;
using UITableViewCellPtr = std::shared_ptr<UITableViewCell>;

enum class UITableViewCellStyle { Default = 0, Value1 = 1, Value2 = 2, Subtitle = 3 };
inline constexpr UITableViewCellStyle UITableViewCellStyleDefault = UITableViewCellStyle::Default;
inline constexpr UITableViewCellStyle UITableViewCellStyleValue1 = UITableViewCellStyle::Value1;
inline constexpr UITableViewCellStyle UITableViewCellStyleValue2 = UITableViewCellStyle::Value2;
inline constexpr UITableViewCellStyle UITableViewCellStyleSubtitle = UITableViewCellStyle::Subtitle;

enum UITableViewCellAccessoryType : int {
  UITableViewCellAccessoryNone = 0,
  UITableViewCellAccessoryDisclosureIndicator = 1,
  UITableViewCellAccessoryDetailDisclosureButton = 2,
  UITableViewCellAccessoryCheckmark = 3,
  UITableViewCellAccessoryDetailButton = 4,
};

enum UITableViewCellSelectionStyle : int {
  UITableViewCellSelectionStyleNone = 0,
  UITableViewCellSelectionStyleBlue = 1,
  UITableViewCellSelectionStyleGray = 2,
  UITableViewCellSelectionStyleDefault = 3,
};

enum UITableViewCellEditingStyle : int {
  UITableViewCellEditingStyleNone = 0,
  UITableViewCellEditingStyleDelete = 1,
  UITableViewCellEditingStyleInsert = 2,
};

class UITableViewCell : public UIView {
 public:
  UITableViewCell(UITableViewCellStyle style, std::string reuseIdentifier);
  explicit UITableViewCell(CGRect frame = CGRectZero) : UITableViewCell(UITableViewCellStyle::Default, {}) { setFrame(frame); }

  UITableViewCellStyle style() const { return style_; }
  const std::string& reuseIdentifier() const { return reuseIdentifier_; }

  // The view that holds the cell's content (labels, image view, custom subviews); it spans the
  // cell except the accessory area.
  UIView* contentView() const { return contentView_.get(); }
  UILabel* textLabel() const { return textLabel_.get(); }
  // nullptr in the default style, as on the platform.
  UILabel* detailTextLabel() const { return detailTextLabel_.get(); }
  UIImageView* imageView() const { return imageView_.get(); }

  UITableViewCellAccessoryType accessoryType() const { return accessoryType_; }
  void setAccessoryType(UITableViewCellAccessoryType t);
  // A view shown in place of the standard accessory.
  UIViewPtr accessoryView() const { return accessoryView_; }
  void setAccessoryView(UIViewPtr v);
  UITableViewCellAccessoryType editingAccessoryType() const { return editingAccessoryType_; }
  void setEditingAccessoryType(UITableViewCellAccessoryType t) { editingAccessoryType_ = t; }
  UITableViewCellSelectionStyle selectionStyle() const { return selectionStyle_; }
  void setSelectionStyle(UITableViewCellSelectionStyle s) { selectionStyle_ = s; }
  UIViewPtr backgroundView() const { return backgroundView_; }
  void setBackgroundView(UIViewPtr v) { backgroundView_ = std::move(v); }
  UIViewPtr selectedBackgroundView() const { return selectedBackgroundView_; }
  void setSelectedBackgroundView(UIViewPtr v) { selectedBackgroundView_ = std::move(v); }
  UIEdgeInsets separatorInset() const { return separatorInset_; }
  void setSeparatorInset(UIEdgeInsets i) { separatorInset_ = i; }
  long indentationLevel() const { return indentationLevel_; }
  void setIndentationLevel(long l) { indentationLevel_ = l; }
  bool showsReorderControl() const { return showsReorderControl_; }
  void setShowsReorderControl(bool v) { showsReorderControl_ = v; }

  bool isSelected() const { return selected_; }
  virtual void setSelectedAnimated(bool selected, bool animated);
  void setSelected(bool selected) { setSelectedAnimated(selected, false); }
  bool isHighlighted() const { return highlighted_; }
  virtual void setHighlightedAnimated(bool highlighted, bool animated);
  void setHighlighted(bool highlighted) { setHighlightedAnimated(highlighted, false); }
  bool isEditing() const { return editing_; }
  virtual void setEditingAnimated(bool editing, bool animated);

  // Called by the table just before a reused cell is handed out again; subclasses reset their
  // state here (calling the base, which clears selection and highlight).
  virtual void prepareForReuse();
  // Places the content view, image view and labels by style (16-point margins).
  void layoutSubviews() override;

 private:
  UITableViewCellStyle style_;
  std::string reuseIdentifier_;
  UIViewPtr contentView_;
  UILabelPtr textLabel_;
  UILabelPtr detailTextLabel_;
  UIImageViewPtr imageView_;
  UITableViewCellAccessoryType accessoryType_ = UITableViewCellAccessoryNone;
  UITableViewCellAccessoryType editingAccessoryType_ = UITableViewCellAccessoryNone;
  UIViewPtr accessoryView_;
  UITableViewCellSelectionStyle selectionStyle_ = UITableViewCellSelectionStyleDefault;
  UIViewPtr backgroundView_;
  UIViewPtr selectedBackgroundView_;
  UIEdgeInsets separatorInset_ = {0, 16, 0, 0};
  long indentationLevel_ = 0;
  bool showsReorderControl_ = false;
  bool selected_ = false;
  bool highlighted_ = false;
  bool editing_ = false;
};
