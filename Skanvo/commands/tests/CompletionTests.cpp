// Completion: the candidates come from the command table, the usage text and the option words, so
// commands added to the table complete without edits.
#include <gtest/gtest.h>

#include <algorithm>

#include "Skanvo/commands/SVCommands.h"
#include "Skanvo/commands/SVCompletion.h"
#include "Skanvo/commands/SVOptionWords.h"

namespace {

using Words = std::vector<std::string>;

bool has(const Words& list, const std::string& word) { return std::find(list.begin(), list.end(), word) != list.end(); }

}  // namespace

// Seven lines of the sample mention an option at or near their start, or in prose, yet four
// options result. The wrapped "--pdf this is a flag" and the second "--pdf OUT" add nothing, and
// "--verbose" inside a sentence is not a listing. "-h, --help" is reported under its long name. A
// value name directly after the option, as in "--pdf OUT", sets takesValue; a description set
// apart by a wider gap does not.
TEST(Completion, OptionsAreReadFromHelpLines) {
  const std::string help =
      "Does things.\n"
      "\n"
      "options:\n"
      "  --pdf OUT            write the PDF to OUT\n"
      "  -h, --help           print this text\n"
      "  --quiet              say nothing; unlike\n"
      "                       --pdf this is a flag\n"
      "    --corners X1,Y1    corners\n"
      "  --pdf OUT            listed twice\n"
      "Run with --verbose for more.\n";
  auto options = SVOptionsListedIn(help);
  ASSERT_EQ(options.size(), 4u);
  EXPECT_EQ(options[0].name, "--pdf");
  EXPECT_TRUE(options[0].takesValue);
  EXPECT_EQ(options[1].name, "--help");
  EXPECT_FALSE(options[1].takesValue);
  EXPECT_EQ(options[2].name, "--quiet");
  EXPECT_FALSE(options[2].takesValue);
  EXPECT_EQ(options[3].name, "--corners");
  EXPECT_TRUE(options[3].takesValue);
}

// The last typed word is the one being completed, and an empty one stands for a word not yet
// begun. So "receipt" after --paper-size keeps only the two words starting with it, while "" after
// --enhancement offers the whole list.
TEST(Completion, CandidatesForEachPlace) {
  const Words commands = [] {
    Words names;
    for (const auto& c : SVCommands()) names.push_back(c.name);
    return names;
  }();
  // The lists are compared exactly, so order counts: "help" first, then the commands in table
  // order.
  Words firstWords = {"help"};
  firstWords.insert(firstWords.end(), commands.begin(), commands.end());
  struct Case {
    Words typed;
    Words expected;
  } cases[] = {
      {{""}, firstWords},
      {{}, firstWords},
      {{"-"}, {"--open", "--quick-action", "--version", "--help", "--passcode-file", "--verbose"}},
      {{"--quick-action", ""}, {"opencamera", "openalbum"}},
      {{"--open", ""}, {}},  // a file name
      {{"help", ""}, commands},
      {{"help", "scan", ""}, {}},
      {{"scan", "--enhancement", ""}, {"document", "photo", "bw", "whiteboard", "blackboard", "none", "color"}},
      {{"scan", "a.jpg", "--paper-size", "receipt"}, {"receipt-narrow", "receipt-wide"}},
      {{"scan", "--paper-size", "zz"}, {}},
      {{"scan", "--pdf", ""}, {}},
      {{"scan", ""}, {}},  // the files to scan
      {{"scan", "--e"}, {"--enhancement"}},
      {{"scan", "--", "-"}, {}},
      {{"no-such-command", "-"}, {}},
  };
  for (const auto& c : cases) {
    std::string line;
    // Brackets keep an empty word visible in a failure message: {"--open", ""} prints as
    // [--open][].
    for (const auto& w : c.typed) line += "[" + w + "]";
    EXPECT_EQ(SVCompletions(c.typed), c.expected) << line;
  }
  // Checks membership only, so new scan options do not break this test.
  const Words scanOptions = SVCompletions({"scan", "-"});
  for (const char* option : {"--paper-size", "--enhancement", "--pdf", "--corners", "--help"})
    EXPECT_TRUE(has(scanOptions, option)) << option;
}

// A help text that names an option with words must show all of them, so the help and the parser
// cannot drift apart.
TEST(Completion, EveryHelpListsTheWordsOfItsOptions) {
  auto check = [](const std::string& name, const std::string& help) {
    for (const auto& option : SVOptionsListedIn(help)) {
      const SVOptionVocabulary* vocabulary = SVVocabularyForOption(option.name);
      // Options without a fixed word list, such as those taking a file name, have nothing to
      // compare.
      if (!vocabulary) continue;
      EXPECT_TRUE(option.takesValue) << name << " " << option.name;
      for (const auto& w : vocabulary->words)
        EXPECT_NE(help.find(w.word), std::string::npos) << name << " " << option.name << " lacks " << w.word;
    }
  };
  // The usage text is not a table entry, so the loop below would not reach it.
  check("usage", SVUsageText());
  for (const auto& c : SVCommands()) check(c.name, c.help);
}
