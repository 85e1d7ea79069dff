// The print sheet and the spooler's recording folder: what a job carries, and that a sheet
// answers once per showing.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <fstream>

#include "platform/base/PlistValue.h"
#include "platform/dispatch/MainRunLoop.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/print/UIPrintInteractionController.h"
#include "platform/testing/TempHome.h"

namespace {

PlistData bytes(const std::string& s) { return PlistData(s.begin(), s.end()); }

TEST(PrintSheet, TakesOnlyPDFData) {
  // The bare "%PDF-" is refused for its length, the last case because its marker is not at the
  // start.
  struct Case { const char* data; bool printable; } cases[] = {
      {"%PDF-1.7\n...", true}, {"%PDF-", false}, {"\xff\xd8\xff\xe0 JFIF", false}, {"", false}, {"PDF-1.4 %", false}};
  for (const auto& c : cases) EXPECT_EQ(UIPrintInteractionController::canPrintData(bytes(c.data)), c.printable) << c.data;
}

TEST(PrintSheet, PrintRecordsTheJobWithItsNameAndSidesAndAnswersOnce) {
  TempHome home;
  // The variable has to be set before the sheet is asked for, since sharedPrintController() looks
  // for a destination and would otherwise turn to CUPS, making the result depend on the machine.
  const auto spool = home.scratch() / "spool";
  ::setenv("SKANVO_PRINT_SPOOL", spool.c_str(), 1);
  auto sheet = UIPrintInteractionController::sharedPrintController();
  ASSERT_NE(sheet, nullptr) << "the recording folder is a destination";
  UIPrintInfo info;
  info.jobName = "Invoice March.pdf";
  info.duplex = UIPrintInfoDuplexLongEdge;
  sheet->setPrintInfo(info);
  const PlistData pdf = bytes("%PDF-1.4\n%test\n");
  sheet->setPrintingItem(pdf);
  // The handler captures this by reference, so it must live until the answer has arrived.
  std::vector<std::pair<bool, std::optional<NSError>>> answers;
  ASSERT_TRUE(sheet->presentFromBarButtonItemAnimatedCompletionHandler(
      nullptr, true, [&](UIPrintInteractionController&, bool done, const std::optional<NSError>& e) { answers.push_back({done, e}); }));
  // The refused call passes a null completion; had it replaced the first one, no answer would come
  // and the wait below would run out.
  EXPECT_FALSE(sheet->presentFromBarButtonItemAnimatedCompletionHandler(nullptr, true, nullptr)) << "shown already";
  ASSERT_TRUE(sheet->print());
  // print() answers through the main queue, so the loop has to run here for the handler to be
  // called.
  ASSERT_TRUE(MainRunLoop::runUntil([&] { return !answers.empty(); }, 10));
  EXPECT_TRUE(answers[0].first);
  EXPECT_FALSE(answers[0].second.has_value());
  EXPECT_EQ(NSFileManager::contentsAtPath(spool / "job-1.pdf").value(), pdf);
  const auto json = NSFileManager::contentsAtPath(spool / "job-1.json").value();
  auto meta = PlistValue::fromJSONString(std::string(json.begin(), json.end()));
  ASSERT_TRUE(meta);
  EXPECT_EQ(*(*meta)["title"].asString(), "Invoice March.pdf");
  EXPECT_EQ(*(*meta)["sides"].asString(), "two-sided-long-edge");
  // The sheet is already down, so this should do nothing; draining the loop afterwards gives a
  // wrong second answer the chance to show up before the count is checked.
  sheet->dismissAnimated(true);
  MainRunLoop::drainUntilIdle(1);
  EXPECT_EQ(answers.size(), 1u) << "a sheet that printed does not answer again";
  ::unsetenv("SKANVO_PRINT_SPOOL");
}

}  // namespace
