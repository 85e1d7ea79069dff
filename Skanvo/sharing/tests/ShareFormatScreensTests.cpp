// The "Select Format" and "Select Page" screens: their rows, ticks and answers.
#include <gtest/gtest.h>

#include "Skanvo/sharing/HXSharingFormatViewController.h"
#include "Skanvo/sharing/SVPageOrDocumentSelectController.h"
#include "platform/uikit/UILabel.h"

namespace {

// Stands in as the delegate of both screens and keeps each answer in the order it came, so a test
// can check repeats and order as well as the last choice.
struct Answers : HXSharingFormatViewControllerDelegate, SVPageOrDocumentSelectControllerDelegate {
  std::vector<long> formats, options;
  int cancels = 0;
  void sharingFormatControllerDidSelectFormat(HXSharingFormatViewController&, long format) override {
    formats.push_back(format);
  }
  void pageOrDocumentSelectControllerDidSelectOption(SVPageOrDocumentSelectController&, long option) override {
    options.push_back(option);
  }
  void pageOrDocumentSelectControllerDidCancel(SVPageOrDocumentSelectController&) override { ++cancels; }
};

// Reads the items rather than the table's cells, giving one bool per row in row order.
std::vector<bool> ticks(const HXSharingFormatViewController& screen) {
  std::vector<bool> ticked;
  for (const auto& item : screen.items()) ticked.push_back(item->accessoryType() == UITableViewCellAccessoryCheckmark);
  return ticked;
}

TEST(SharingFormatScreen, LabelsOfTheFormats) {
  struct Case {
    // Formats 0 to 2 have names. 3 and -1 sit just outside that range on either side and must give
    // a label instead of indexing past the names.
    long format;
    const char* label;
  } cases[] = {{0, "Skanvo"}, {1, "PDF"}, {2, "JPEG"}, {3, "Invalid Format"}, {-1, "Invalid Format"}};
  for (const auto& c : cases) EXPECT_EQ(HXSharingFormatViewController::labelForFormat(c.format), c.label) << c.format;
  HXSharingFormatViewController screen;
  ASSERT_EQ(screen.items().size(), 3u);
  EXPECT_EQ(screen.items()[2]->text(), "JPEG");
  EXPECT_EQ(screen.title(), std::optional<std::string>("Select Format"));
}

TEST(SharingFormatScreen, TheSelectedFormatIsTickedAndATapMovesTheTickAndAnswersEveryTime) {
  auto screen = std::make_shared<HXSharingFormatViewController>();
  auto answers = std::make_shared<Answers>();
  screen->setDelegate(answers);
  screen->loadViewIfNeeded();
  screen->setSelectedFormat(1);
  EXPECT_EQ(ticks(*screen), (std::vector<bool>{false, true, false}));
  // 5 matches no row, so the tick left on row 1 has to go and none takes its place.
  screen->setSelectedFormat(5);
  EXPECT_EQ(ticks(*screen), (std::vector<bool>{false, false, false}));

  screen->setSelectedFormat(1);
  // Row 2 is tapped twice in a row. The second tap moves no tick but must still reach the
  // delegate, hence {2, 2, 0}.
  for (long row : {2, 2, 0}) screen->tableView()->simulateTapRowAtIndexPath(NSIndexPath::indexPathForRowInSection(row, 0));
  EXPECT_EQ(answers->formats, (std::vector<long>{2, 2, 0}));
  EXPECT_EQ(ticks(*screen), (std::vector<bool>{true, false, false}));
  // The tick is now on row 0, yet selectedFormat() still gives the 1 set above. Whoever owns the
  // screen has to take the new choice from the delegate call.
  EXPECT_EQ(screen->selectedFormat(), 1) << "the screen stores nothing";
  // The checks above looked at the items; this one makes sure the tick and the label reach the
  // cell that the table shows.
  auto cell = screen->tableView()->cellForRowAtIndexPath(NSIndexPath::indexPathForRowInSection(0, 0));
  ASSERT_TRUE(cell);
  EXPECT_EQ(cell->accessoryType(), UITableViewCellAccessoryCheckmark);
  EXPECT_EQ(cell->textLabel()->text(), "Skanvo");
}

TEST(PageChoiceScreen, TwoRowsTheirOptionsAndCancelOnlyWhenAsked) {
  auto screen = std::make_shared<SVPageOrDocumentSelectController>();
  auto answers = std::make_shared<Answers>();
  screen->setDelegate(answers);
  EXPECT_EQ(screen->title(), std::optional<std::string>("Select Page"));
  ASSERT_EQ(screen->items().size(), 2u);
  EXPECT_EQ(screen->items()[0].title, "All Pages");
  EXPECT_EQ(screen->items()[1].title, "Current Page Only");
  screen->loadViewIfNeeded();
  // The Cancel button is looked for only after viewWillAppear, so the test calls it by hand, once
  // before and once after setShowsCancel(true).
  screen->viewWillAppear(false);
  EXPECT_FALSE(screen->navigationItem().leftBarButtonItem()) << "no Cancel unless asked";
  for (long row : {0, 1}) screen->tableView()->simulateTapRowAtIndexPath(NSIndexPath::indexPathForRowInSection(row, 0));
  EXPECT_EQ(answers->options, (std::vector<long>{SVPageOrDocumentOptionAllPages, SVPageOrDocumentOptionSelectedPages}));

  screen->setShowsCancel(true);
  screen->viewWillAppear(false);
  ASSERT_EQ(screen->navigationItem().leftBarButtonItem(), screen->cancel());
  screen->cancel()->simulateTap();
  EXPECT_EQ(answers->cancels, 1);
}

}  // namespace
