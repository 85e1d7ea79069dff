/*
 * Tests that table and collection views recycle cells and keep them in step with their data
 * through updates. Rows and Items own the model and hand out dequeued cells, and each test changes
 * that model, reports the change to the view, then checks cells, index paths and selection. The
 * model and the reported change have to agree, as the death test shows. Cell identity is compared
 * by address, to tell a moved or reused cell from a new one.
 */
#include <gtest/gtest.h>

#include "platform/dispatch/Dispatch.h"
#include "platform/uikit/UICollectionView.h"
#include "platform/uikit/UITableView.h"

// Counts its trips through the reuse pool: a newly made cell has 0, and a cell handed out a second
// time has 1.
class CountingCell : public UITableViewCell {
 public:
  using UITableViewCell::UITableViewCell;
  int reuses = 0;
  void prepareForReuse() override {
    UITableViewCell::prepareForReuse();
    ++reuses;
  }
};
UIKIT_REGISTER_TABLE_CELL_CLASS(CountingCell);

namespace {

// Starts with one empty section, so makeRows can fill section 0 directly. Taps are recorded by row
// text rather than by index, which shows the row that was meant even after rows move.
class Rows : public UITableViewDataSource, public UITableViewDelegate {
 public:
  std::vector<std::vector<std::string>> sections{{}};
  std::vector<std::string> selections;
  long tableViewNumberOfRowsInSection(UITableView&, long s) override { return long(sections[size_t(s)].size()); }
  long numberOfSectionsInTableView(UITableView&) override { return long(sections.size()); }
  UITableViewCellPtr tableViewCellForRowAtIndexPath(UITableView& tv, const NSIndexPath& ip) override {
    auto cell = tv.dequeueReusableCellWithIdentifierForIndexPath("CountingCell", ip);
    // Set on each request, because a reused cell still carries the text of its former row.
    cell->textLabel()->setText(sections[size_t(ip.section)][size_t(ip.row)]);
    return cell;
  }
  void tableViewDidSelectRowAtIndexPath(UITableView&, const NSIndexPath& ip) override {
    selections.push_back(sections[size_t(ip.section)][size_t(ip.row)]);
  }
};

std::shared_ptr<Rows> makeRows(int n) {
  auto rows = std::make_shared<Rows>();
  for (int i = 0; i < n; ++i) rows->sections[0].push_back("row " + std::to_string(i));
  return rows;
}
}  // namespace

TEST(UITableViewReuse, CellsLeavingTheBoundsAreHandedOutAgain) {
  auto table = std::make_shared<UITableView>(CGRectMake(0, 0, 320, 440));  // 10 rows of 44
  ASSERT_TRUE(table->registerClassForCellReuseIdentifier("CountingCell", "CountingCell"));
  auto rows = makeRows(100);
  table->setDataSource(rows);
  table->setDelegate(rows);
  auto first = table->visibleCells();
  ASSERT_EQ(first.size(), 10u);
  // 100 rows of 44 make 4400.
  EXPECT_EQ(table->contentSize().height, 4400);
  UITableViewCellPtr top = table->cellForRowAtIndexPath({0, 0});
  ASSERT_TRUE(top);

  // 440 / 44 = 10, so rows 10 to 19 are now in view and rows 0 to 9 have left.
  table->setContentOffset({0, 440});  // the next ten rows
  auto second = table->visibleCells();
  ASSERT_EQ(second.size(), 10u);
  EXPECT_EQ(table->cellForRowAtIndexPath({0, 0}), nullptr);
  std::set<UITableViewCell*> before;
  // first keeps the old cells alive, so a new cell cannot be given the address of a freed one and
  // pass as reused.
  for (auto& c : first) before.insert(c.get());
  for (auto& c : second) EXPECT_TRUE(before.count(c.get())) << "a new cell was made instead of reusing one";
  EXPECT_EQ(static_cast<CountingCell&>(*second[0]).reuses, 1);
  EXPECT_EQ(second[0]->textLabel()->text(), "row 10");
  // The visible list starts at row 10, so its entry 3 is row 13.
  EXPECT_EQ(table->indexPathForCell(second[3].get()), (NSIndexPath{0, 13}));

  // After a reload the same cells come back from the pool.
  table->reloadData();
  auto third = table->visibleCells();
  for (auto& c : third) EXPECT_TRUE(before.count(c.get()));
}

TEST(UITableViewUpdates, DeleteAndInsertMoveCellsAndSelection) {
  auto table = std::make_shared<UITableView>(CGRectMake(0, 0, 320, 440));
  table->registerClassForCellReuseIdentifier<CountingCell>("CountingCell");
  auto rows = makeRows(5);
  table->setDataSource(rows);
  table->setDelegate(rows);
  auto row3 = table->cellForRowAtIndexPath({0, 3});
  ASSERT_EQ(table->simulateTapRowAtIndexPath({0, 3}), (NSIndexPath{0, 3}));
  EXPECT_EQ(rows->selections, std::vector<std::string>{"row 3"});

  // The model changes before the table is told. Rows 0 1 2 3 4 become 0 2 3 4, then new 0 2 3 4.
  // The deletion names index 1 in the old numbering, the insertion index 0 in the new one, and the
  // begin and end calls make them a single update.
  rows->sections[0].erase(rows->sections[0].begin() + 1);
  rows->sections[0].insert(rows->sections[0].begin(), "new");
  table->beginUpdates();
  table->deleteRowsAtIndexPathsWithRowAnimation({{0, 1}}, UITableViewRowAnimationAutomatic);
  table->insertRowsAtIndexPathsWithRowAnimation({{0, 0}}, UITableViewRowAnimationAutomatic);
  table->endUpdates();
  EXPECT_EQ(table->numberOfRowsInSection(0), 5);
  EXPECT_EQ(table->cellForRowAtIndexPath({0, 3}), row3);  // row 3 is still at 3 (one deleted above, one inserted)
  EXPECT_EQ(table->indexPathForSelectedRow(), (NSIndexPath{0, 3}));
  EXPECT_EQ(table->cellForRowAtIndexPath({0, 0})->textLabel()->text(), "new");

  rows->sections[0].pop_back();
  // A single change needs no begin and end pair, but the counts must still agree: 5 - 1 = 4.
  table->deleteRowsAtIndexPathsWithRowAnimation({{0, 4}}, UITableViewRowAnimationNone);
  EXPECT_EQ(table->visibleCells().size(), 4u);
}

TEST(UITableViewDeath, CountsThatDoNotMatchTheUpdateAbort) {
  // In this style the child process starts the test program afresh instead of continuing from a
  // fork, which matters once other threads may be running.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The table expects 5 - 1 = 4 rows and the data source still answers 5, so the process must die
  // with a message containing "Invalid update".
  EXPECT_DEATH(
      {
        auto table = std::make_shared<UITableView>(CGRectMake(0, 0, 320, 440));
        table->registerClassForCellReuseIdentifier<CountingCell>("CountingCell");
        auto rows = makeRows(5);
        table->setDataSource(rows);
        table->visibleCells();
        table->deleteRowsAtIndexPathsWithRowAnimation({{0, 1}}, UITableViewRowAnimationNone);  // still 5 rows
      },
      "Invalid update");
}

namespace {
class Tile : public UICollectionViewCell {
 public:
  using UICollectionViewCell::UICollectionViewCell;
};

// Keeps one flat list and answers the same count for whatever section is asked. The cell's tag
// carries the item's value, so a test can tell which item a cell shows.
class Items : public UICollectionViewDataSource, public UICollectionViewDelegate {
 public:
  std::vector<int> items;
  long collectionViewNumberOfItemsInSection(UICollectionView&, long) override { return long(items.size()); }
  UICollectionViewCellPtr collectionViewCellForItemAtIndexPath(UICollectionView& cv, const NSIndexPath& ip) override {
    auto cell = cv.dequeueReusableCellWithReuseIdentifierForIndexPath("Tile", ip);
    cell->setTag(items[size_t(ip.row)]);
    return cell;
  }
  bool implementsMoveItemAtIndexPath() const override { return true; }
  void collectionViewMoveItemAtIndexPathToIndexPath(UICollectionView&, const NSIndexPath& from,
                                                    const NSIndexPath& to) override {
    // The value is taken out before it is put back, so the target index counts in the shortened
    // list: moving 0 to 2 turns 0 1 2 into 1 2, then 1 2 0.
    int v = items[size_t(from.row)];
    items.erase(items.begin() + from.row);
    items.insert(items.begin() + to.row, v);
  }
};
}  // namespace

TEST(UICollectionViewFlow, PlacesItemsInRowsAndReusesCells) {
  auto layout = std::make_shared<UICollectionViewFlowLayout>();
  layout->setItemSize({100, 100});
  layout->setMinimumInteritemSpacing(10);
  layout->setMinimumLineSpacing(10);
  layout->setSectionInset({10, 10, 10, 10});
  auto cv = std::make_shared<UICollectionView>(CGRectMake(0, 0, 340, 330), layout);
  cv->registerClassForCellWithReuseIdentifier<Tile>("Tile");
  auto items = std::make_shared<Items>();
  for (int i = 0; i < 30; ++i) items->items.push_back(i);
  cv->setDataSource(items);
  cv->setDelegate(items);

  // 340 wide: three per row (10 + 100 + 10 + 100 + 10 + 100 + 10 = 340).
  auto attrs = cv->layoutAttributesForItemAtIndexPath({0, 4});
  ASSERT_TRUE(attrs);
  // Item 4 is the second in the second line: x = 10 + 100 + 10 = 120, and y is the same sum.
  EXPECT_EQ(attrs->frame, CGRectMake(120, 120, 100, 100));
  // 30 items at three per line make 10 lines with 9 gaps, plus the top and bottom insets: 1110.
  EXPECT_EQ(cv->contentSize().height, 10 + 10 * 100 + 9 * 10 + 10);
  auto first = cv->visibleCells();
  // Lines start at 10, 120 and 230, and the third ends at 330, the view's height: 3 lines of 3.
  EXPECT_EQ(first.size(), 9u);

  cv->setContentOffset({0, 1200});
  std::set<UICollectionViewCell*> before;
  for (auto& c : first) before.insert(c.get());
  for (auto& c : cv->visibleCells()) EXPECT_TRUE(before.count(c.get()));

  // Interactive move: item 0 dragged onto item 2's place.
  cv->setContentOffset({0, 0});
  ASSERT_TRUE(cv->beginInteractiveMovementForItemAtIndexPath({0, 0}));
  // Item 2 spans x 230 to 330 and y 10 to 110, so this point falls inside it.
  cv->updateInteractiveMovementTargetPosition({250, 50});
  EXPECT_EQ(cv->interactiveMovementTarget(), (NSIndexPath{0, 2}));
  cv->endInteractiveMovement();
  EXPECT_EQ((std::vector<int>(items->items.begin(), items->items.begin() + 3)), (std::vector<int>{1, 2, 0}));
  EXPECT_EQ(cv->cellForItemAtIndexPath({0, 2})->tag(), 0);

  bool done = false;
  // The model is edited inside the block, together with the deletion it reports. The count is 30 -
  // 1 = 29 as soon as the call returns, while the completion is waited for on the main loop.
  cv->performBatchUpdatesCompletion(
      [&] {
        items->items.erase(items->items.begin());
        cv->deleteItemsAtIndexPaths({{0, 0}});
      },
      [&](bool finished) { done = finished; });
  EXPECT_EQ(cv->numberOfItemsInSection(0), 29);
  ASSERT_TRUE(MainRunLoop::runUntil([&] { return done; }, 5));
  EXPECT_TRUE(cv->simulateTapItemAtIndexPath({0, 1}));
  EXPECT_EQ(cv->indexPathsForSelectedItems(), std::vector<NSIndexPath>{(NSIndexPath{0, 1})});
}
