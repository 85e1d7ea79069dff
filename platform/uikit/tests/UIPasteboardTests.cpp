// One pasteboard shared by several runs of the program: each object below stands in for a run
// holding the pasteboard while another run changes it.
#include "platform/uikit/UIPasteboard.h"

#include <gtest/gtest.h>

#include "platform/testing/TempHome.h"

namespace {

UIPasteboard::Item textItem(const std::string& text) {
  return {{UIPasteboardTypePlainText, PlistData(text.begin(), text.end())}};
}

}  // namespace

TEST(UIPasteboardShared, EveryRunReadsTheContentTheLastRunSet) {
  TempHome home;
  auto first = UIPasteboard::pasteboardWithNameCreate("pages", true);
  auto second = UIPasteboard::pasteboardWithNameCreate("pages", false);
  ASSERT_TRUE(first && second);
  ASSERT_TRUE(first->setStrings({"from the first run"}));
  EXPECT_EQ(second->strings(), (std::vector<std::string>{"from the first run"}));
  ASSERT_TRUE(second->setStrings({"from the second run"}));
  EXPECT_EQ(first->strings(), (std::vector<std::string>{"from the second run"})) << "a set replaces the content";

  // Making a pasteboard that another run has already filled keeps its content.
  auto third = UIPasteboard::pasteboardWithNameCreate("pages", true);
  ASSERT_TRUE(third);
  EXPECT_EQ(third->strings(), (std::vector<std::string>{"from the second run"}));
}

TEST(UIPasteboardShared, ReplacingWhatARunReadChangesNothingWhenAnotherRunSetSomethingElse) {
  TempHome home;
  auto pasting = UIPasteboard::pasteboardWithNameCreate("pages", true);
  auto copying = UIPasteboard::pasteboardWithNameCreate("pages", false);
  ASSERT_TRUE(pasting && copying);
  ASSERT_TRUE(pasting->setItems({textItem("pages 1-2")}));
  const auto pasted = pasting->items();

  ASSERT_TRUE(copying->setItems({textItem("pages 5-6")}));  // copied while the paste ran
  auto usedUp = pasting->replaceItemsIfHolding(pasted, {});
  ASSERT_TRUE(usedUp);
  EXPECT_FALSE(*usedUp);
  EXPECT_EQ(copying->items(), (std::vector<UIPasteboard::Item>{textItem("pages 5-6")})) << "the later copy stays";

  usedUp = pasting->replaceItemsIfHolding(copying->items(), {});
  ASSERT_TRUE(usedUp);
  EXPECT_TRUE(*usedUp);
  EXPECT_TRUE(copying->items().empty());
}
