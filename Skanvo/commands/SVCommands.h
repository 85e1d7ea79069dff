// Skanvo/commands/SVCommands.h — the program's sub-commands. The command line stands in for the
// touch screen: each command is one user action carried out through the controllers a tap would
// reach. One table names them all; `skanvo help` and each command's own help are printed from it.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

struct SVCommand {
  const char* name;      // the word after `skanvo`
  const char* synopsis;  // the arguments, as in "scan [OPTIONS] FILE..."
  const char* summary;   // one line for the list of commands
  // The whole text of `skanvo help NAME`: options, output, exit statuses. Each option is a line of
  // its own that starts with two spaces and "--name", followed by an upper-case placeholder
  // ("  --pdf OUT") when it takes a value; completion and the manual page read the options from
  // these lines, and offer the words of Skanvo/commands/SVOptionWords.h for options named there.
  const char* help;
  // Runs the command with the arguments after its name, on the main thread; returns the exit status.
  int (*run)(const std::vector<std::string>& args);
};

// Every command, in alphabetical order of name.
const std::vector<SVCommand>& SVCommands();

// The command named `name`, or nullptr.
const SVCommand* SVFindCommand(const std::string& name);

// The program's usage with its options, the list of commands and the exit statuses; its option
// lines follow the same form as a command's help.
std::string SVUsageText();

// Prints SVUsageText() to `out`.
void SVPrintUsage(FILE* out);

// Prints `command`'s whole help to `out`.
void SVPrintCommandHelp(const SVCommand& command, FILE* out);

// True when `args` asks for the command's help (`--help` or `-h` anywhere before a `--`).
bool SVWantsHelp(const std::vector<std::string>& args);
