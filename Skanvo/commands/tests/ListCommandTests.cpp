/*
 * Runs the list command inside the test process, on packages written to a temporary home, and
 * checks its JSON output. A helper captures standard output and parses it line by line, so the
 * checks compare fields instead of text. The packages differ in date, tags, page count and
 * password, which lets one set serve the default order, sorting by name, searching and the refused
 * arguments.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "Skanvo/browser/tests/BrowserFixture.h"
#include "Skanvo/commands/ListCommand.h"
#include "Skanvo/core/SVDocumentHelper.h"
#include "platform/locale/NSLocale.h"

namespace {

using namespace browser_fixture;

std::vector<nlohmann::json> listJSON(const std::vector<std::string>& args, int* status = nullptr) {
  testing::internal::CaptureStdout();
  std::vector<std::string> all = args;
  all.push_back("--json");
  const int code = SVListCommandMain(all);
  if (status) *status = code;
  std::string out = testing::internal::GetCapturedStdout();
  std::vector<nlohmann::json> lines;
  size_t start = 0;
  // Expects one object per line, each ended by a newline. For "{}\n" the newline is at 2, so start
  // becomes 3, the size, and the loop ends without parsing an empty tail.
  while (start < out.size()) {
    size_t end = out.find('\n', start);
    lines.push_back(nlohmann::json::parse(out.substr(start, end - start)));
    start = end + 1;
  }
  return lines;
}

// `skanvo list` through the real browser, over packages saved by the document class.
TEST(ListCommand, ListsWhatTheTilesShowInTheBrowsersOrder) {
  TempHome home;
  // Fixes the locale so the machine's own setting cannot change the results; the last line of the
  // test clears it again for later tests in this process.
  NSLocale::setCurrentLocaleIdentifierForTesting("en_US");
  makePackage({"Tax return", 3, {"steuer", "2025"}, "secret", 1000}, home.scratch());
  makePackage({"Äpfel", 1, {}, "", 3000}, home.scratch());
  makePackage({"receipt", 2, {"café"}, "", 2000}, home.scratch());

  int status = -1;
  auto all = listJSON({}, &status);
  EXPECT_EQ(status, 0);
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0]["name"], "Äpfel") << "newest first by default";
  EXPECT_EQ(all[2]["name"], "Tax return");
  EXPECT_EQ(all[2]["pages"], 3);
  EXPECT_EQ(all[2]["locked"], true);
  EXPECT_EQ(all[2]["tags"], "steuer 2025");
  // The package was made with time 1000, and 1000 seconds after the epoch is 16 minutes 40
  // seconds.
  EXPECT_EQ(all[2]["modified"], "1970-01-01T00:16:40Z");
  EXPECT_EQ(all[2]["upload"], "none");
  EXPECT_EQ(all[1]["pages"], 2);
  EXPECT_TRUE(all[1]["path"].get<std::string>().ends_with("/receipt.skanvo"));

  auto byName = listJSON({"--sort", "name"});
  ASSERT_EQ(byName.size(), 3u);
  // Plain byte order would put "Äpfel" last and "Tax return" before "receipt".
  EXPECT_EQ(byName[0]["name"], "Äpfel");
  EXPECT_EQ(byName[1]["name"], "receipt");

  auto found = listJSON({"--search", "CAFE"});
  ASSERT_EQ(found.size(), 1u) << "a tag-only match, ignoring case and accents";
  EXPECT_EQ(found[0]["name"], "receipt");

  EXPECT_EQ(SVListCommandMain({"--sort", "sideways"}), 2);
  EXPECT_EQ(SVListCommandMain({"--search"}), 2);
  NSLocale::setCurrentLocaleIdentifierForTesting(std::nullopt);
}

}  // namespace
