// Skanvo/core/HXSectionItem.h — a titled group of row items: one section of a form table.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Skanvo/core/HXBasicItem.h"

// Groups a section's title with its ordered rows. The rows are shared pointers, so an item held
// elsewhere too is the same object, and changes to it are seen through the section. mutableItems()
// exposes the live vector, so edits made through it take effect at once.
class HXSectionItem;
using HXSectionItemPtr = std::shared_ptr<HXSectionItem>;

class HXSectionItem : public NSObject {
 public:
  HXSectionItem(std::string title, std::vector<HXBasicItemPtr> items)
      : title_(std::move(title)), items_(std::move(items)) {}

  const std::string& title() const { return title_; }
  void setTitle(std::string title) { title_ = std::move(title); }
  const std::vector<HXBasicItemPtr>& items() const { return items_; }
  std::vector<HXBasicItemPtr>& mutableItems() { return items_; }
  void setItems(std::vector<HXBasicItemPtr> items) { items_ = std::move(items); }

 private:
  std::string title_;
  std::vector<HXBasicItemPtr> items_;
};
