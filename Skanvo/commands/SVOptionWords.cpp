/*
 * Turns the word or number given for an option into the setting's value, using one constant table
 * that also supplies the word lists for help and error messages. A caller finds the vocabulary by
 * option name and passes it to the parser, which tries the words first and then, where allowed, a
 * decimal number.
 */
#include "Skanvo/commands/SVOptionWords.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "HXScanner/HXPaperSize.h"
#include "HXScanner/HXProcessingOption.h"

namespace {

// The order within each list matters: the parser takes the first and last values as the bounds of
// the accepted numbers, so a new word belongs at its value's place.
const std::vector<SVOptionVocabulary> kVocabularies = {
    {"--paper-size",
     "paper size",
     {{"auto", HXPaperSizeAuto},
      {"letter", HXPaperSizeLetter},
      {"a4", HXPaperSizeA4},
      {"legal", HXPaperSizeLegal},
      {"a5", HXPaperSizeA5},
      {"a3", HXPaperSizeA3},
      {"business-card", HXPaperSizeBusinessCard},
      {"receipt-narrow", HXPaperSizeReceiptNarrow},
      {"receipt-wide", HXPaperSizeReceiptWide}},
     true},
    {"--enhancement",
     "enhancement",
     {{"document", HXProcessingOptionDocument},
      {"photo", HXProcessingOptionPhoto},
      {"bw", HXProcessingOptionBlackAndWhite},
      {"whiteboard", HXProcessingOptionWhiteboard},
      {"blackboard", HXProcessingOptionBlackboard},
      {"none", HXProcessingOptionNone},
      {"color", HXProcessingOptionColor}},
     true},
    {"--quick-action", "quick action", {{"opencamera", 0}, {"openalbum", 1}}, false},
    // The passcode screen's entry styles (HXShortPasswordStyleText, HXShortPasswordStyleDigits).
    {"--style", "passcode style", {{"text", 0}, {"digits", 1}}, false},
};

bool equalsIgnoringCase(const std::string& text, const char* word) {
  // Only `text` is lowered, so a table word with a capital would never match. Both ends are given,
  // so lengths must agree too: "a" is not "a4". The cast is needed because tolower is undefined
  // for negative char values.
  return std::equal(text.begin(), text.end(), word, word + std::char_traits<char>::length(word),
                    [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
}

}  // namespace

const std::vector<SVOptionVocabulary>& SVOptionVocabularies() { return kVocabularies; }

// The name must match exactly, dashes and case included. The pointer leads into the constant
// table, so it need not be freed.
const SVOptionVocabulary* SVVocabularyForOption(const std::string& option) {
  for (const auto& vocabulary : kVocabularies)
    if (option == vocabulary.option) return &vocabulary;
  return nullptr;
}

std::string SVOptionWordList(const SVOptionVocabulary& vocabulary) {
  std::string list;
  for (const auto& w : vocabulary.words) {
    if (!list.empty()) list += ", ";
    list += w.word;
  }
  return list;
}

Result<int> SVParseOptionValue(const SVOptionVocabulary& vocabulary, const std::string& text) {
  for (const auto& w : vocabulary.words)
    if (equalsIgnoringCase(text, w.word)) return w.value;
  // Requires at least one word, as front() and back() are undefined on an empty list.
  const int low = vocabulary.words.front().value;
  const int high = vocabulary.words.back().value;
  if (vocabulary.numbered && !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }) &&
      text.size() <= 4) {
    // Four digits at most, so atoi can't overflow. Leading zeros are fine: "0008" gives 8,
    // receipt-wide, for the paper size, while "9" is out of range and falls through to the error.
    const int n = std::atoi(text.c_str());
    if (n >= low && n <= high) return n;
  }
  return NSError("SVOptionWords", 2,
                 std::string(vocabulary.option) + ": unknown " + vocabulary.what + " '" + text +
                     "'; use one of: " + SVOptionWordList(vocabulary) +
                     (vocabulary.numbered ? " (or " + std::to_string(low) + "-" + std::to_string(high) + ")" : ""));
}
