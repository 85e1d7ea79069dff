// The option words: every word names its setting's number, numbers still work, and a wrong value
// is refused with the accepted words.
#include <gtest/gtest.h>

#include "Skanvo/commands/SVOptionWords.h"

namespace {

// A missing vocabulary becomes an error with code 0, which the refusal test cannot mistake for a
// refused value, since it expects code 2.
Result<int> parse(const std::string& option, const std::string& text) {
  const SVOptionVocabulary* vocabulary = SVVocabularyForOption(option);
  if (!vocabulary) return NSError("test", 0, "no vocabulary for " + option);
  return SVParseOptionValue(*vocabulary, text);
}

}  // namespace

TEST(OptionWords, WordsAndNumbersNameTheSettings) {
  // Covers both ends of the paper size numbers, 0 and 8, and capitals, which must give the same
  // value as small letters.
  struct Case {
    const char* option;
    const char* text;
    int value;
  } cases[] = {
      {"--enhancement", "document", 0}, {"--enhancement", "photo", 1},      {"--enhancement", "bw", 2},
      {"--enhancement", "whiteboard", 3}, {"--enhancement", "blackboard", 4}, {"--enhancement", "none", 5},
      {"--enhancement", "color", 6},    {"--enhancement", "BW", 2},         {"--enhancement", "6", 6},
      {"--paper-size", "auto", 0},      {"--paper-size", "letter", 1},      {"--paper-size", "a4", 2},
      {"--paper-size", "A4", 2},        {"--paper-size", "legal", 3},       {"--paper-size", "a5", 4},
      {"--paper-size", "a3", 5},        {"--paper-size", "business-card", 6}, {"--paper-size", "receipt-narrow", 7},
      {"--paper-size", "receipt-wide", 8}, {"--paper-size", "0", 0},        {"--paper-size", "8", 8},
      {"--quick-action", "opencamera", 0}, {"--quick-action", "openalbum", 1},
  };
  for (const auto& c : cases) {
    auto value = parse(c.option, c.text);
    // Has to stop the test on failure, because the next line reads the value.
    ASSERT_TRUE(value) << c.option << " " << c.text << ": " << value.error().message;
    EXPECT_EQ(*value, c.value) << c.option << " " << c.text;
  }
}

TEST(OptionWords, WrongValuesListTheAcceptedWords) {
  // A number counts only in its plain form. A sign, a leading space or padding zeros are refused,
  // though a lenient number parser would read "+1" and " 1" as 1. The 9 is one past the last paper
  // size. Quick actions take words only, so even 0 is refused.
  struct Case {
    const char* option;
    const char* text;
    const char* message;
  } cases[] = {
      {"--enhancement", "sepia",
       "--enhancement: unknown enhancement 'sepia'; use one of: document, photo, bw, whiteboard, blackboard, none, "
       "color (or 0-6)"},
      {"--paper-size", "9",
       "--paper-size: unknown paper size '9'; use one of: auto, letter, a4, legal, a5, a3, business-card, "
       "receipt-narrow, receipt-wide (or 0-8)"},
      {"--enhancement", "-1", "unknown enhancement '-1'"},  // "unset" is the app's own, never the user's
      {"--enhancement", "+1", "unknown enhancement '+1'"},
      {"--enhancement", " 1", "unknown enhancement ' 1'"},
      {"--enhancement", "", "unknown enhancement ''"},
      {"--paper-size", "00000000000000000002", "unknown paper size"},
      {"--paper-size", "a4x", "unknown paper size 'a4x'"},
      {"--quick-action", "0", "unknown quick action '0'; use one of: opencamera, openalbum"},
  };
  for (const auto& c : cases) {
    auto value = parse(c.option, c.text);
    // The value is read only when the assertion fails, which is when there is one.
    ASSERT_FALSE(value) << c.option << " '" << c.text << "' gave " << *value;
    EXPECT_EQ(value.error().code, 2);
    EXPECT_NE(value.error().message.find(c.message), std::string::npos) << value.error().message;
  }
  // The message must not offer a number range for an option that takes no numbers.
  EXPECT_EQ(parse("--quick-action", "nothing").error().message.find("(or"), std::string::npos);
}

// Walks the whole table, so a newly added vocabulary is checked without a change here.
TEST(OptionWords, EachVocabularyHasOneWordPerValueWithoutGaps) {
  for (const auto& vocabulary : SVOptionVocabularies()) {
    ASSERT_FALSE(vocabulary.words.empty()) << vocabulary.option;
    // Compares addresses, so the lookup must return the table's own entry, and two entries for the
    // same option would fail. The loop variable has to stay a reference for this to hold.
    EXPECT_EQ(SVVocabularyForOption(vocabulary.option), &vocabulary);
    // Values must rise by one in list order. Enhancement starts with document at 0, so color at
    // index 6 must be 6. A gap would leave a number inside the range shown to the user, such as
    // 0-6, without a word.
    for (size_t i = 0; i < vocabulary.words.size(); ++i)
      EXPECT_EQ(vocabulary.words[i].value, vocabulary.words[0].value + static_cast<int>(i)) << vocabulary.words[i].word;
  }
  // An option without a vocabulary gives null, which the parse helper above relies on.
  EXPECT_EQ(SVVocabularyForOption("--pdf"), nullptr);
}
