/*
 * Checks the view helpers for edges and first responders, then the form items that fill table
 * cells. A test usually sets up an item, passes a cell to its configureCell and reads the cell
 * back; one test instead runs the whole path, from a table through its data source to the dequeued
 * cells. User actions are imitated with simulateTap, pressButton or by moving the first responder.
 * Each test builds its own objects, so their order does not matter.
 */
#include <gtest/gtest.h>

#include "Skanvo/core/HXBasicItem.h"
#include "Skanvo/core/HXButtonAccessoryItem.h"
#include "Skanvo/core/HXButtonItem.h"
#include "Skanvo/core/HXRightDetailItem.h"
#include "Skanvo/core/HXSectionItem.h"
#include "Skanvo/core/HXSwitchItem.h"
#include "Skanvo/core/HXTextFormItem.h"
#include "Skanvo/core/HXTextViewItem.h"
#include "Skanvo/core/UITableView+HXBase.h"
#include "Skanvo/core/UIView+HXBase.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UITextField.h"

namespace {

// A form table as the screens build one: sections of items, cells dequeued by the name of the
// item's cell class.
class FormSource : public UITableViewDataSource {
 public:
  // Must be filled before the table reloads: the counts and the cells are read from here by index,
  // without a range check.
  std::vector<HXSectionItemPtr> sections;
  long numberOfSectionsInTableView(UITableView&) override { return static_cast<long>(sections.size()); }
  long tableViewNumberOfRowsInSection(UITableView&, long section) override {
    return static_cast<long>(sections[section]->items().size());
  }
  // The item's cell class name doubles as the reuse identifier, so that name has to be registered
  // with the table before a reload reaches this row.
  UITableViewCellPtr tableViewCellForRowAtIndexPath(UITableView& table, const NSIndexPath& ip) override {
    auto item = sections[ip.section]->items()[ip.row];
    auto cell = table.dequeueReusableCellWithIdentifierForIndexPath(item->cellClassForThisItem(), ip);
    item->configureCell(*cell);
    return cell;
  }
};

}  // namespace

TEST(UIViewHXBase, EdgesMoveTheCentreAndWidthKeepsIt) {
  // The centre starts at x 50, y 20. Moving the left edge from 0 to 10 shifts the centre to x 60
  // and leaves the width at 100.
  UIView view(CGRectMake(0, 0, 100, 40));
  UIView_HXBase::setLeft(view, 10);
  EXPECT_DOUBLE_EQ(view.center().x, 60);
  // Resizing works around the centre: 50 wide about x 60 gives edges at 35 and 85.
  UIView_HXBase::setWidth(view, 50);
  EXPECT_DOUBLE_EQ(view.center().x, 60);
  EXPECT_DOUBLE_EQ(UIView_HXBase::left(view), 35);
  EXPECT_DOUBLE_EQ(UIView_HXBase::right(view), 85);
  // With a height of 40, a bottom of 100 puts the top at 60 and the centre at y 80; a height of 10
  // about 80 then puts the top at 75.
  UIView_HXBase::setBottom(view, 100);
  EXPECT_DOUBLE_EQ(UIView_HXBase::top(view), 60);
  UIView_HXBase::setHeight(view, 10);
  EXPECT_DOUBLE_EQ(UIView_HXBase::top(view), 75);
  // Under a transform the edges still follow bounds and centre, not the rotated frame.
  view.setTransform(CGAffineTransform{0, 1, -1, 0, 0, 0});
  // A quarter turn makes the frame 10 wide, while the bounds are still 50 wide.
  EXPECT_DOUBLE_EQ(UIView_HXBase::width(view), 50);
}

TEST(UIViewHXBase, FindsTheFirstResponderThreeLevelsDown) {
  auto root = std::make_shared<UIView>(CGRectMake(0, 0, 300, 300));
  auto a = std::make_shared<UIView>();
  auto b = std::make_shared<UIView>();
  auto field = std::make_shared<UITextField>();
  // An empty sibling comes first, so the search has to go on after a branch that holds nothing.
  root->addSubview(std::make_shared<UIView>());
  root->addSubview(a);
  a->addSubview(b);
  b->addSubview(field);
  // Nothing has focus yet, so false here shows that the later true comes from the field.
  EXPECT_FALSE(UIView_HXBase::findAndResignFirstResponder(*root));
  ASSERT_TRUE(field->becomeFirstResponder());
  EXPECT_TRUE(UIView_HXBase::findAndResignFirstResponder(*root));
  EXPECT_FALSE(field->isFirstResponder());
}

TEST(FormItemKit, TableBuildsRowsByCellClassName) {
  auto table = std::make_shared<UITableView>(CGRectMake(0, 0, 320, 600), UITableViewStyleGrouped);
  // Registers the cell classes the rows below ask for; the data source dequeues by these names.
  for (const auto& name : {HXBasicItem::cellClassForItem(), HXRightDetailItem::cellClassForItem(),
                           HXSwitchItem::cellClassForItem(), HXTextFormItem::cellClassForItem()}) {
    EXPECT_TRUE(UITableView_HXBase::registerClass(*table, name)) << name;
  }
  auto source = std::make_shared<FormSource>();
  auto detail = std::make_shared<HXRightDetailItem>("Format");
  detail->setSubtitle("PDF");
  // Row order matters: the checks below address the cells by position, 0 Mail, 1 Format, 2 Auto, 3
  // Name.
  source->sections.push_back(std::make_shared<HXSectionItem>(
      "Share", std::vector<HXBasicItemPtr>{std::make_shared<HXBasicItem>("Mail"), detail,
                                           std::make_shared<HXSwitchItem>("Auto", true, std::weak_ptr<HXSwitchCellDelegate>()),
                                           std::make_shared<HXTextFormItem>("Name", "name", "Anna", UIReturnKeyNext,
                                                                            std::weak_ptr<UITextFieldDelegate>())}));
  table->setDataSource(source);
  table->reloadData();
  auto cells = table->visibleCells();
  ASSERT_EQ(cells.size(), 4u);
  EXPECT_EQ(NSStringFromClass(*cells[1]), "HXRightDetailCell");
  EXPECT_EQ(cells[1]->detailTextLabel()->text(), "PDF");
  // The static casts here and below are unchecked and rely on that row order.
  EXPECT_TRUE(static_cast<HXSwitchCell&>(*cells[2]).sw()->isOn());
  auto& form = static_cast<HXTextFormCell&>(*cells[3]);
  EXPECT_EQ(form.textField()->text(), "Anna");
  EXPECT_EQ(form.textField()->returnKeyType(), UIReturnKeyNext);
  EXPECT_EQ(cells[0]->textLabel()->font().pointSize(), 16);
  EXPECT_EQ(cells[0]->separatorInset(), UIEdgeInsetsZero);
}

TEST(FormItemKit, RightDetailCellIsValueOneAndKeepsColourUnlessSet) {
  // The cell is asked for the default style on purpose: its constructor has to choose the
  // value-one style itself, which is what provides a detail label.
  HXRightDetailCell cell(UITableViewCellStyleDefault, "x");
  ASSERT_NE(cell.detailTextLabel(), nullptr);
  EXPECT_EQ(cell.style(), UITableViewCellStyleValue1);
  // Taken before configuring, so the test does not depend on what the platform's default colour
  // is.
  UIColor before = cell.detailTextLabel()->textColor();
  HXRightDetailItem item("Size");
  item.setSubtitle("Medium");
  item.configureCell(cell);
  EXPECT_EQ(cell.detailTextLabel()->textColor(), before);
  EXPECT_EQ(cell.detailTextLabel()->font().pointSize(), 14);
  item.setSubtitleColor(UIColor::redColor());
  item.configureCell(cell);
  EXPECT_EQ(cell.detailTextLabel()->textColor(), UIColor::redColor());
}

TEST(FormItemKit, ReusedCellLosesTheAccessoryOfAnEarlierRow) {
  // One cell configured by two items in turn stands for a cell the table reuses.
  UITableViewCell cell(UITableViewCellStyleDefault, "UITableViewCell");
  HXBasicItem withAccessory("A");
  withAccessory.setCustomAccessory(std::make_shared<UIView>());
  withAccessory.configureCell(cell);
  EXPECT_NE(cell.accessoryView(), nullptr);
  HXBasicItem plain("B");
  // An item without an accessory has to clear the cell's accessory view, or the view from row A
  // would stay on row B.
  plain.configureCell(cell);
  EXPECT_EQ(cell.accessoryView(), nullptr);

  // A switch cell keeps its own switch as the accessory.
  HXSwitchCell switchCell(UITableViewCellStyleDefault, "HXSwitchCell");
  HXSwitchItem toggle("C", false, std::weak_ptr<HXSwitchCellDelegate>());
  toggle.setCustomAccessory(std::make_shared<UIView>());
  toggle.configureCell(switchCell);
  EXPECT_EQ(switchCell.accessoryView(), switchCell.switchView());
}

TEST(FormItemKit, SwitchTellsItsDelegateAndToleratesOneWithoutTheMethod) {
  struct Listener : HXSwitchCellDelegate {
    int toggles = 0;
    void switchCellDidToggle(HXSwitchCell&) override { ++toggles; }
  };
  auto listener = std::make_shared<Listener>();
  HXSwitchCell cell(UITableViewCellStyleDefault, "HXSwitchCell");
  HXSwitchItem item("Auto upload", false, listener);
  // Configuring also hands the item's delegate to the cell, which is how the tap below reaches the
  // listener.
  item.configureCell(cell);
  EXPECT_TRUE(cell.sw()->simulateTap());
  EXPECT_EQ(listener->toggles, 1);
  // The plain base class can be created because its method has a default body; a tap must get
  // through it without effect.
  auto silent = std::make_shared<HXSwitchCellDelegate>();
  cell.setDelegate(silent);
  EXPECT_TRUE(cell.sw()->simulateTap());
  listener.reset();
  EXPECT_TRUE(cell.sw()->simulateTap());
}

TEST(FormItemKit, TextViewShowsPlaceholderUntilEditing) {
  HXTextViewCell cell(UITableViewCellStyleDefault, "HXTextViewCell");
  HXTextViewItem item("Note");
  item.setPlaceholderText("Your message");
  item.configureCell(cell);
  // The placeholder is put into the view's real text, so only the colour tells it from typed text.
  EXPECT_EQ(cell.textView()->text(), "Your message");
  EXPECT_EQ(cell.textView()->textColor(), UIColor::lightGrayColor());
  ASSERT_TRUE(cell.textView()->becomeFirstResponder());
  EXPECT_EQ(cell.textView()->text(), "");
  EXPECT_EQ(cell.textView()->textColor(), UIColor::blackColor());
  ASSERT_TRUE(cell.textView()->resignFirstResponder());
  // Nothing was typed, so the end of editing brings the placeholder and its grey back.
  EXPECT_EQ(cell.textView()->text(), "Your message");
  EXPECT_EQ(cell.textView()->textColor(), UIColor::lightGrayColor());
}

TEST(FormItemKit, ButtonItemDoesNothingOnceItsTargetIsGone) {
  auto item = std::make_shared<HXButtonItem>("Sign out");
  int presses = 0;
  // Only the lifetime of this object matters, not its value. The item may hold it weakly only; a
  // strong hold would survive the reset and let the second press count.
  auto target = std::make_shared<int>(0);
  item->setTarget(target);
  item->setSelector([&presses](HXButtonItem&) { ++presses; });
  item->pressButton();
  target.reset();
  item->pressButton();
  EXPECT_EQ(presses, 1);
}

TEST(FormItemKit, AccessoryButtonReportsItsItem) {
  struct Buyer : HXButtonAccessoryItemDelegate {
    std::string clicked;
    void buttonAccessoryItemUserClickedButton(HXButtonAccessoryItem& item) override { clicked = item.text(); }
  };
  auto buyer = std::make_shared<Buyer>();
  auto item = std::make_shared<HXButtonAccessoryItem>("Pro");
  item->setButtonTitle("Buy");
  item->setDelegate(buyer);
  HXButtonAccessoryCell cell(UITableViewCellStyleDefault, "HXButtonAccessoryCell");
  item->configureCell(cell);
  // A checked cast: it gives null if the accessory is something other than a button.
  auto button = std::dynamic_pointer_cast<UIButton>(cell.accessoryView());
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(button->bounds().size.width, 100);
  EXPECT_EQ(button->titleForState(UIControlStateNormal), "Buy");
  button->simulateTap();
  // The delegate gets the item, so it reads the row text "Pro" and not the button title "Buy".
  EXPECT_EQ(buyer->clicked, "Pro");
}
