// Skanvo/commands/SVCompletion.h — what may follow the words typed so far on a `skanvo` command
// line, for the shell's completion. Everything comes from the command table, the usage text and
// the option words, so a command added to the table completes without any edit here or in the
// shell script (completion/skanvo.bash asks the program through `skanvo --complete WORD...`).
#pragma once

#include <string>
#include <vector>

struct SVListedOption {
  std::string name;         // "--pdf"
  bool takesValue = false;  // the help writes a placeholder after it ("--pdf OUT")
};

// The options listed in a help text: lines that start with two to four spaces and "--name" (or
// "-x, --name"), with an upper-case placeholder after the name when the option takes a value.
// In order of appearance, each name once.
std::vector<SVListedOption> SVOptionsListedIn(const std::string& help);

// The candidates for the last of `words` (the words after "skanvo"; the last one is the word
// being completed and may be empty), each starting with that word, one per entry:
//   - first word: "help", the command names and the program's own options;
//   - after "help": the command names;
//   - after an option that takes words (Skanvo/commands/SVOptionWords.h): its words;
//   - a word starting with "-", or any word of a command that takes no operands: the options of
//     the command's help, and "--help".
// Empty where a file name or free text belongs (after "--open", "--pdf", "--", or an operand of
// a command whose synopsis names one), so the shell completes file names there.
std::vector<std::string> SVCompletions(const std::vector<std::string>& words);
