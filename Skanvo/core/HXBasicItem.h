// Skanvo/core/HXBasicItem.h — the row items from which the app's plain grouped tables are built
// (share targets, share formats, account forms, import, scan-size presets, parts of the
// settings). An item names the cell class that shows it and fills such a cell; a screen
// registers the cell classes with UITableView_HXBase::registerClass, dequeues a cell by the
// name of the row item's cell class and lets the item configure it.
#pragma once

#include <any>
#include <memory>
#include <string>

#include "platform/graphics/UIFont.h"
#include "platform/graphics/UIImage.h"
#include "platform/uikit/UITableViewCell.h"

class HXBasicItem;
using HXBasicItemPtr = std::shared_ptr<HXBasicItem>;

// The title font of the kit's cells: "OpenSans-Semibold" at `size` (the system font when the
// face is not installed).
UIFont HXItemTitleFont(double size);

class HXBasicItem : public NSObject, public std::enable_shared_from_this<HXBasicItem> {
 public:
  // `text` as given, accessory type none, font size 16.
  explicit HXBasicItem(std::string text);
  ~HXBasicItem() override = default;

  // The class name of the cell that shows this kind of item (registered with UIClassRegistry):
  // the platform's default-style cell "UITableViewCell".
  static std::string cellClassForItem();
  // The same for this item's own class (what the class method of its class answers).
  virtual std::string cellClassForThisItem() const { return cellClassForItem(); }

  // Fills `cell`: the text label gets the title font at fontSize() and text(); the accessory
  // type becomes accessoryType(); the accessory view becomes customAccessory() — or none, so
  // that a view left by an earlier row on a reused cell goes; the separator inset becomes zero.
  // Subclasses call the base first and then add their own settings.
  virtual void configureCell(UITableViewCell& cell) const;

  const std::string& text() const { return text_; }
  void setText(std::string text) { text_ = std::move(text); }
  UITableViewCellAccessoryType accessoryType() const { return accessoryType_; }
  void setAccessoryType(UITableViewCellAccessoryType type) { accessoryType_ = type; }
  // A free value for the screen (the account or target the row stands for).
  const std::any& userInfo() const { return userInfo_; }
  void setUserInfo(std::any info) { userInfo_ = std::move(info); }
  UIViewPtr customAccessory() const { return customAccessory_; }
  void setCustomAccessory(UIViewPtr view) { customAccessory_ = std::move(view); }
  double fontSize() const { return fontSize_; }
  void setFontSize(double size) { fontSize_ = size; }

 private:
  std::string text_;
  UITableViewCellAccessoryType accessoryType_ = UITableViewCellAccessoryNone;
  std::any userInfo_;
  UIViewPtr customAccessory_;
  double fontSize_ = 16;
};

// A basic row with an image in the cell's image view.
class HXBasicImageItem : public HXBasicItem {
 public:
  using HXBasicItem::HXBasicItem;
  // Fills the cell as the base does, then puts image() into its image view.
  void configureCell(UITableViewCell& cell) const override;
  UIImagePtr image() const { return image_; }
  void setImage(UIImagePtr image) { image_ = std::move(image); }

 private:
  UIImagePtr image_;
};
