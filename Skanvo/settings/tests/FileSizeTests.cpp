// The scan file-size presets: what is stored under "FileSize", what readers and the scanner get
// from it, and the picker that changes it.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <optional>

#include "Skanvo/browser/SVRootDocumentController.h"
#include "Skanvo/settings/HXFileSizeSelectController.h"
#include "platform/dispatch/MainRunLoop.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/testing/TempHome.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UITableViewCell.h"
#include "platform/uikit/UIWindow.h"

namespace {

// Stores the bytes of the text as they are, without parsing them, so a case can also store
// something that is no archive at all.
void storeArchive(const std::string& json) {
  NSUserDefaults::standardUserDefaults()->setObjectForKey(PlistData(json.begin(), json.end()), kHXFileSizeDefaultsKey);
}

// ppi and quality are pasted in as raw JSON, not as numbers: "150.0" stays a real and "\"high\""
// becomes a JSON string, which is how the cases below get fields of the wrong type.
std::string archive(const std::string& name, const std::string& ppi, const std::string& quality) {
  return R"({"$class":"HXFileSizeSelectItem","name":")" + name + R"(","ppi":)" + ppi + R"(,"jpegQuality":)" + quality + "}";
}

class Picker : public ::testing::Test, public HXFileSizeSelectControllerDelegate {
 protected:
  void fileSizeSelectControllerDidSelectItem(HXFileSizeSelectController&, const HXFileSizeSelectItemPtr& item) override {
    // Each report is kept, repeats included, so a test can count them or show that there was none.
    chosen.push_back(item);
    HXFileSizeSelectItem::storeCurrentItem(*item);  // as the settings screen answers
  }
  // The picker as the settings screen opens it: the stored preset's name, this as delegate.
  HXFileSizeSelectControllerPtr open() {
    picker = std::make_shared<HXFileSizeSelectController>(UITableViewStylePlain);
    picker->setSelectedName(HXFileSizeSelectItem::currentItem()->name());
    picker->setDelegate(std::static_pointer_cast<HXFileSizeSelectControllerDelegate>(self));
    window->setRootViewController(UINavigationController::initWithRootViewController(picker));
    window->makeKeyAndVisible();
    picker->tableView()->layoutIfNeeded();
    MainRunLoop::drainUntilIdle(1);
    return picker;
  }
  // Collects all marked rows instead of stopping at the first, so comparing with a single row also
  // proves that the old mark is gone.
  std::vector<long> markedRows() {
    // Lay out first: a table has cells only for rows it has laid out, and a row without a cell
    // would count as unmarked here.
    picker->tableView()->layoutIfNeeded();
    std::vector<long> rows;
    for (long row = 0; row < 4; ++row) {
      auto cell = picker->tableView()->cellForRowAtIndexPath(NSIndexPath::indexPathForRowInSection(row, 0));
      if (cell && cell->accessoryType() == UITableViewCellAccessoryCheckmark) rows.push_back(row);
    }
    return rows;
  }
  void tap(long row) {
    // A refused tap ends only this helper, since a fatal gtest assertion returns from the function
    // it stands in; the calling test goes on.
    ASSERT_TRUE(picker->tableView()->simulateTapRowAtIndexPath(NSIndexPath::indexPathForRowInSection(row, 0)));
    MainRunLoop::drainUntilIdle(1);
  }

  // Declared first and so destroyed last, after the window, the picker and the presets.
  TempHome home;
  // gtest owns the fixture, so the deleter does nothing. The pointer only lets the fixture be
  // passed as a shared delegate, and as a member it lasts as long as the fixture.
  std::shared_ptr<Picker> self = std::shared_ptr<Picker>(this, [](Picker*) {});
  std::shared_ptr<UIWindow> window = std::make_shared<UIWindow>();
  HXFileSizeSelectControllerPtr picker;
  std::vector<HXFileSizeSelectItemPtr> chosen;
};

// In these cases one bad field rejects the whole archive instead of being replaced alone: ppi 150
// with quality 1.5 gives 180 and 0.6, not 150 and 0.6. An unknown name is no such error, so
// "Custom" with 240 and 0.45 comes back as stored.
TEST(FileSizePreset, StoredArchivesAndWhatReadersGet) {
  TempHome home;
  struct Case {
    const char* what;
    std::optional<std::string> stored;
    std::string name;
    std::int64_t ppi;
    double quality;
  } cases[] = {
      {"nothing stored", std::nullopt, "Medium", 180, 0.6},
      {"a preset", archive("Large", "200", "0.8"), "Large", 200, 0.8},
      {"none of the four, used unchanged", archive("Custom", "240", "0.45"), "Custom", 240, 0.45},
      {"a name of another language", archive("Groß", "200", "0.8"), "Groß", 200, 0.8},
      {"ppi written as a whole real", archive("Small", "150.0", "0.3"), "Small", 150, 0.3},
      {"ppi zero", archive("Bad", "0", "0.5"), "Medium", 180, 0.6},
      {"ppi negative", archive("Bad", "-100", "0.5"), "Medium", 180, 0.6},
      {"ppi beyond any photo", archive("Bad", "100000", "0.5"), "Medium", 180, 0.6},
      {"ppi not whole", archive("Bad", "150.5", "0.5"), "Medium", 180, 0.6},
      {"ppi not a number", archive("Bad", "\"high\"", "0.5"), "Medium", 180, 0.6},
      {"quality above 1", archive("Bad", "150", "1.5"), "Medium", 180, 0.6},
      {"quality below 0", archive("Bad", "150", "-0.1"), "Medium", 180, 0.6},
      {"quality missing", R"({"$class":"HXFileSizeSelectItem","name":"Bad","ppi":150})", "Medium", 180, 0.6},
      {"not an archive", "garbage", "Medium", 180, 0.6},
  };
  for (const auto& c : cases) {
    // Removes the archive of the case before, so that a case without one finds nothing stored
    // wherever it stands in the table.
    NSUserDefaults::standardUserDefaults()->removeObjectForKey(kHXFileSizeDefaultsKey);
    if (c.stored) storeArchive(*c.stored);
    auto item = HXFileSizeSelectItem::currentItem();
    EXPECT_EQ(item->name(), c.name) << c.what;
    EXPECT_EQ(item->ppi(), c.ppi) << c.what;
    EXPECT_DOUBLE_EQ(item->jpegQuality(), c.quality) << c.what;
    // The scanner renders and compresses with the same values.
    auto settings = SVRootDocumentController::scannerSettingsForSourceType(0);
    // The preset's ppi is an integer and the scanner's a double; whole numbers of this size
    // convert exactly, so plain equality is enough.
    EXPECT_EQ(settings.ppi, static_cast<double>(c.ppi)) << c.what;
    EXPECT_DOUBLE_EQ(settings.jpegQuality, c.quality) << c.what;
  }
}

TEST(FileSizePreset, ArchiveHoldsTheThreeKeysWithPpiAsAnInteger) {
  auto data = NSKeyedArchiver::archivedDataWithRootObject(HXFileSizeSelectItem("Large", 200, 0.8));
  auto json = nlohmann::json::parse(data.begin(), data.end());
  EXPECT_EQ(json, nlohmann::json::parse(R"({"$class":"HXFileSizeSelectItem","name":"Large","ppi":200,"jpegQuality":0.8})"));
  // Needed besides the comparison above, because nlohmann compares numbers by value: 200.0 would
  // equal 200 there and pass.
  EXPECT_TRUE(json["ppi"].is_number_integer());
}

TEST_F(Picker, FreshInstallMarksMedium) {
  open();
  EXPECT_EQ(picker->title(), "Select File Size");
  ASSERT_EQ(picker->tableView()->numberOfRowsInSection(0), 4);
  const char* names[] = {"Smallest", "Small", "Medium", "Large"};
  for (long row = 0; row < 4; ++row) EXPECT_EQ(picker->presetAtRow(row)->name(), names[row]);
  EXPECT_EQ(markedRows(), std::vector<long>{2});
}

TEST_F(Picker, ChoosingMovesTheMarkAndStoresThePreset) {
  storeArchive(archive("Large", "200", "0.8"));
  open();
  EXPECT_EQ(markedRows(), std::vector<long>{3});
  tap(1);
  EXPECT_EQ(markedRows(), std::vector<long>{1});
  ASSERT_EQ(picker->selectPath(), NSIndexPath::indexPathForRowInSection(1, 0));
  // Read back from the defaults, where the fixture's delegate has put the preset it was given.
  auto stored = HXFileSizeSelectItem::currentItem();
  EXPECT_EQ(stored->name(), "Small");
  EXPECT_EQ(stored->ppi(), 150);
  EXPECT_DOUBLE_EQ(stored->jpegQuality(), 0.3);
  // The marked row again: reported and stored again, the mark stays.
  tap(1);
  EXPECT_EQ(chosen.size(), 2u);
  EXPECT_EQ(markedRows(), std::vector<long>{1});
}

// The mark goes by name, not by values: this archive has the numbers of the "Large" one above, yet
// row 2 is marked and not row 3. Opening must report nothing, or the delegate would store Medium
// over the user's 200 ppi.
TEST_F(Picker, AForeignNameMarksMediumAndKeepsTheStoredValuesUntilAChoice) {
  storeArchive(archive("Groß", "200", "0.8"));
  open();
  EXPECT_EQ(markedRows(), std::vector<long>{2});
  EXPECT_TRUE(chosen.empty());
  EXPECT_EQ(HXFileSizeSelectItem::currentItem()->name(), "Groß");
  EXPECT_EQ(HXFileSizeSelectItem::currentItem()->ppi(), 200);
}

}  // namespace
