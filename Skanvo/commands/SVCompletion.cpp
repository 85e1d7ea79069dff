/*
 * Turns the words typed so far into completion candidates by reading the help texts themselves.
 * SVCompletions splits off the word being completed and uses the first finished word to choose
 * between the command names, the program's options and one command's options. SVOptionsListedIn
 * parses the chosen help text on each call, and withinOptions decides whether values, options or
 * nothing fit at that point. A final prefix filter is shared by all the branches, so they can add
 * candidates without looking at the typed prefix.
 */
#include "Skanvo/commands/SVCompletion.h"

#include <algorithm>
#include <regex>

#include "Skanvo/commands/SVCommands.h"
#include "Skanvo/commands/SVOptionWords.h"

namespace {

const SVListedOption* findListed(const std::vector<SVListedOption>& options, const std::string& name) {
  auto found = std::find_if(options.begin(), options.end(), [&](const SVListedOption& o) { return o.name == name; });
  // The pointer leads into `options` itself, so it must not be used once that vector grows or goes
  // away.
  return found == options.end() ? nullptr : &*found;
}

// True when the synopsis names an operand, an upper-case word other than OPTIONS outside an
// option's own placeholder ("scan [OPTIONS] FILE..." does; "list [OPTIONS]" does not).
bool takesOperands(const char* synopsis) {
  static const std::regex operand(R"((^|[\s\[])([A-Z][A-Z0-9_]*)(\.\.\.)?(\]|\s|$))");
  const std::string text = synopsis;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), operand); it != std::sregex_iterator(); ++it) {
    if ((*it)[2] != "OPTIONS") return true;
  }
  return false;
}

// Candidates after `before` within one set of options: the words of an option waiting for its
// value, else the options when `cur` looks like one or `operands` is false.
std::vector<std::string> withinOptions(const std::vector<SVListedOption>& options,
                                       const std::vector<std::string>& before, const std::string& cur,
                                       bool operands) {
  std::vector<std::string> out;
  if (std::find(before.begin(), before.end(), "--") != before.end()) return out;
  if (!before.empty()) {
    if (const SVListedOption* waiting = findListed(options, before.back()); waiting && waiting->takesValue) {
      if (const SVOptionVocabulary* vocabulary = SVVocabularyForOption(waiting->name))
        for (const auto& w : vocabulary->words) out.push_back(w.word);
      // Returns even without a vocabulary: the empty list leaves the value to the shell's file
      // names instead of offering options in its place.
      return out;
    }
  }
  if (cur.rfind("-", 0) == 0 || !operands) {
    for (const auto& o : options) out.push_back(o.name);
    if (!findListed(options, "--help")) out.push_back("--help");
  }
  return out;
}

}  // namespace

std::vector<SVListedOption> SVOptionsListedIn(const std::string& help) {
  // Group 2 needs an upper-case letter exactly one character after the name: "  --pdf OUT" gives
  // {"--pdf", true}, while two spaces before a description give false.
  static const std::regex line(R"(^ {2,4}(?:-[A-Za-z], )?(--[a-z0-9][a-z0-9-]*)([ =][A-Z])?)");
  std::vector<SVListedOption> options;
  size_t start = 0;
  while (start < help.size()) {
    size_t end = help.find('\n', start);
    if (end == std::string::npos) end = help.size();
    std::smatch m;
    const std::string text = help.substr(start, end - start);
    if (std::regex_search(text, m, line) && !findListed(options, m[1])) options.push_back({m[1], m[2].matched});
    // When the last line has no newline, `end` is the text's size, so this steps past it and ends
    // the loop.
    start = end + 1;
  }
  return options;
}

std::vector<std::string> SVCompletions(const std::vector<std::string>& words) {
  const std::string cur = words.empty() ? std::string() : words.back();
  // The test for empty `words` keeps `end() - 1` from being formed on an empty vector.
  const std::vector<std::string> before(words.begin(), words.empty() ? words.end() : words.end() - 1);
  std::vector<std::string> candidates;
  if (before.empty()) {
    candidates.push_back("help");
    for (const auto& c : SVCommands()) candidates.push_back(c.name);
    if (cur.rfind("-", 0) == 0) candidates = withinOptions(SVOptionsListedIn(SVUsageText()), before, cur, false);
  } else if (before[0] == "help") {
    if (before.size() == 1)
      for (const auto& c : SVCommands()) candidates.push_back(c.name);
  } else if (before[0].rfind("-", 0) == 0) {
    candidates = withinOptions(SVOptionsListedIn(SVUsageText()), before, cur, false);
  } else if (const SVCommand* command = SVFindCommand(before[0])) {
    // The command's name is dropped so that an empty `before` in withinOptions means nothing has
    // followed it yet.
    const std::vector<std::string> afterName(before.begin() + 1, before.end());
    candidates = withinOptions(SVOptionsListedIn(command->help), afterName, cur, takesOperands(command->synopsis));
  }
  // An empty `cur` is a prefix of everything, so it keeps the whole list.
  std::erase_if(candidates, [&](const std::string& c) { return c.rfind(cur, 0) != 0; });
  return candidates;
}
