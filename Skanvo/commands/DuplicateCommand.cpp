/*
 * Duplicates one document with the browser's own action and prints the path of the copy on
 * standard output, with messages on standard error. A name that matches nothing exits with 2, a
 * failed copy with 1.
 */
#include <cstdio>

#include "Skanvo/commands/BrowserCommands.h"
#include "Skanvo/commands/SVBrowserSession.h"
#include "Skanvo/core/SVTerminalText.h"

int SVDuplicateCommandMain(const std::vector<std::string>& args) {
  if (args.size() != 1) {
    std::fprintf(stderr, "skanvo duplicate: name one document (`skanvo list` shows them)\n");
    return 2;
  }
  SVBrowserSession session;
  auto entry = session.entryForArgument(args[0], false);
  if (!entry) {
    std::fprintf(stderr, "skanvo duplicate: %s\n", SVTerminalText(entry.error().message).c_str());
    return 2;
  }
  // Documents are the items of section 1, so the entry's row is paired with that section.
  auto copy = session.browser()->duplicateAction(NSIndexPath::indexPathForItemInSection(session.rowOfEntry(*entry), 1));
  if (!copy) {
    std::fprintf(stderr, "skanvo duplicate: %s\n", SVTerminalText(copy.error().message).c_str());
    return 1;
  }
  std::printf("%s\n", copy->path().c_str());
  return 0;
}
