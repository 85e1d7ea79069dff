// Skanvo/commands/SVOptionWords.h — the words the command line takes for the scanner's numbered
// settings (paper size, enhancement). An option name means the same thing in every command: each
// vocabulary belongs to one option name, every command that takes that option parses its value
// here, and completion offers the same words. The numbers of the settings are still accepted, so
// scripts written against them keep working.
#pragma once

#include <string>
#include <vector>

#include "platform/base/Error.h"

struct SVOptionWord {
  const char* word;  // lower case, as typed: "business-card"
  int value;         // the setting's number
};

struct SVOptionVocabulary {
  const char* option;               // the option that takes these words: "--paper-size"
  const char* what;                 // what a value names, for messages: "paper size"
  std::vector<SVOptionWord> words;  // in order of value, one word per value, no gaps
  bool numbered;                    // the values may also be written as their numbers
};

// Every vocabulary: "--paper-size" (auto, letter, a4, legal, a5, a3, business-card,
// receipt-narrow, receipt-wide = 0…8, numbered), "--enhancement" (document, photo, bw,
// whiteboard, blackboard, none, color = 0…6, numbered), "--quick-action" (opencamera = 0,
// openalbum = 1; words only) and "--style" (text = 0, digits = 1; words only).
const std::vector<SVOptionVocabulary>& SVOptionVocabularies();

// The vocabulary of `option` ("--paper-size"), or nullptr when the option takes no words.
const SVOptionVocabulary* SVVocabularyForOption(const std::string& option);

// The value `text` names: one of the words (ASCII case ignored) or, for a numbered vocabulary, a
// number of its range written in decimal. Anything else fails (domain "SVOptionWords", code 2) with a message
// naming the option, the text and every accepted word:
//   --paper-size: unknown paper size 'b5'; use one of: auto, letter, …, receipt-wide (or 0-8)
// (the numbers in brackets only for a numbered vocabulary).
Result<int> SVParseOptionValue(const SVOptionVocabulary& vocabulary, const std::string& text);

// "auto, letter, a4, …" — the words in order, for help texts and messages.
std::string SVOptionWordList(const SVOptionVocabulary& vocabulary);
