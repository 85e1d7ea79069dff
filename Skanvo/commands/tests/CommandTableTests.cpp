// The command table and the program's dispatch: every command documents itself, and the program
// answers help and unknown words with the right status.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Skanvo/commands/SVCommands.h"
#include "Skanvo/commands/tests/ProgramRun.h"

// The strict less-than between neighbours checks order and uniqueness at once: two equal names
// fail it just as a misplaced one does.
TEST(CommandTable, NamesAreSortedUniqueAndEachHelpStatesExitStatus) {
  const auto& commands = SVCommands();
  ASSERT_FALSE(commands.empty());
  for (size_t i = 0; i < commands.size(); ++i) {
    const auto& c = commands[i];
    if (i > 0) {
      EXPECT_LT(std::string(commands[i - 1].name), std::string(c.name)) << c.name;
    }
    // Compares addresses, not contents: the lookup must return the entry inside the table that
    // SVCommands() refers to, so a copy of the entry would fail here.
    EXPECT_EQ(SVFindCommand(c.name), &c);
    EXPECT_NE(std::string(c.help).find("exit status"), std::string::npos) << c.name;
    // rfind with position 0 can match only at the start, so this means the synopsis begins with
    // the command's name.
    EXPECT_EQ(std::string(c.synopsis).rfind(c.name, 0), 0u) << c.name;
  }
  EXPECT_EQ(SVFindCommand("no-such-command"), nullptr);
}

// After "--" every word is an operand, so the same "--help" that asks for help in the first case
// is plain data in the third.
TEST(CommandTable, WantsHelpStopsAtDoubleDash) {
  EXPECT_TRUE(SVWantsHelp({"a.jpg", "--help"}));
  EXPECT_TRUE(SVWantsHelp({"-h"}));
  EXPECT_FALSE(SVWantsHelp({"--", "--help"}));
  EXPECT_FALSE(SVWantsHelp({"a.jpg"}));
}

// Each row runs the program once and looks for one piece of text, which is why "help" appears
// twice. Help and version requests exit 0, unknown words 2.
TEST(ProgramDispatch, HelpAndUnknownWords) {
  struct Case {
    std::string arguments;
    int status;
    std::string shows;
  } cases[] = {
      {"help", 0, "commands:"},
      {"--help", 0, "commands:"},
      {"help scan", 0, "Usage: skanvo scan"},
      {"help", 0, "exit status"},
      {"--version", 0, "skanvo " SKANVO_PROJECT_VERSION "\n"},
      {"--quick-action nothing", 2, "unknown quick action 'nothing'; use one of: opencamera, openalbum"},
      {"scan --help", 0, "--paper-size"},
      {"help no-such-command", 2, "no command 'no-such-command'"},
      {"no-such-command", 2, "unknown command 'no-such-command'"},
      {"--no-such-option", 2, "unknown option '--no-such-option'"},
  };
  for (const auto& c : cases) {
    ProgramRun run = runSkanvo(c.arguments);
    EXPECT_EQ(run.status, c.status) << c.arguments << "\n" << run.out;
    EXPECT_NE(run.out.find(c.shows), std::string::npos) << c.arguments << "\n" << run.out;
  }
}
