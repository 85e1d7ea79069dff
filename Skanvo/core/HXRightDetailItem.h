// Skanvo/core/HXRightDetailItem.h — a row with a detail text on the right of its title.
#pragma once

#include <optional>

#include "Skanvo/core/HXBasicItem.h"

// A cell always made in the "value 1" style (detail text right-aligned on the title's line),
// whatever style is asked for.
class HXRightDetailCell : public UITableViewCell {
 public:
  HXRightDetailCell(UITableViewCellStyle style, std::string reuseIdentifier);
};

class HXRightDetailItem : public HXBasicItem {
 public:
  using HXBasicItem::HXBasicItem;
  // "HXRightDetailCell".
  static std::string cellClassForItem();
  std::string cellClassForThisItem() const override { return cellClassForItem(); }
  // Fills the cell as the base does; the detail label gets "OpenSans-Semibold" 14 and
  // subtitle(), and subtitleColor() as its colour only when one is set.
  void configureCell(UITableViewCell& cell) const override;

  const std::string& subtitle() const { return subtitle_; }
  void setSubtitle(std::string subtitle) { subtitle_ = std::move(subtitle); }
  std::optional<UIColor> subtitleColor() const { return subtitleColor_; }
  void setSubtitleColor(std::optional<UIColor> color) { subtitleColor_ = color; }

 private:
  std::string subtitle_;
  std::optional<UIColor> subtitleColor_;
};

// A right-detail row with an image.
class HXRightDetailImageItem : public HXRightDetailItem {
 public:
  using HXRightDetailItem::HXRightDetailItem;
  // Fills the cell as its base does, then puts image() into the cell's image view.
  void configureCell(UITableViewCell& cell) const override;
  UIImagePtr image() const { return image_; }
  void setImage(UIImagePtr image) { image_ = std::move(image); }

 private:
  UIImagePtr image_;
};
