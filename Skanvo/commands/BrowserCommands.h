// Skanvo/commands/BrowserCommands.h — the commands that act on whole documents from the browser:
// delete, duplicate, import, rename and update (documents of older versions). Each runs with the
// arguments after its name, on the main thread, and returns the exit status.
#pragma once

#include <string>
#include <vector>

// delete DOCUMENT... — edit mode, the documents selected, Delete confirmed. 0 all deleted, 1 one
// or more could not be (the others are), 2 bad arguments or a DOCUMENT that names nothing.
int SVDeleteCommandMain(const std::vector<std::string>& args);
// duplicate DOCUMENT — the tile menu's Duplicate; prints the copy's path. 0, 1 failed, 2 bad
// arguments.
int SVDuplicateCommandMain(const std::vector<std::string>& args);
// import FILE... — the files handed to the app; prints each new document's path. 0 all imported,
// 1 one or more refused (the rest are imported), 2 bad arguments.
int SVImportCommandMain(const std::vector<std::string>& args);
// rename DOCUMENT NEWNAME — the rename overlay; prints the new path. 0, 1 refused or failed, 2
// bad arguments.
int SVRenameCommandMain(const std::vector<std::string>& args);
// update [DOCUMENT...] — the update prompt's "Update now" for each named document of an older
// version (all of them when none is named); prints each new document's path. 0, 1 a conversion
// failed, 2 bad arguments.
int SVUpdateCommandMain(const std::vector<std::string>& args);
// share DOCUMENT... --to TARGET [--format F] [--pages LIST] [--output PATH] [--my-address EMAIL],
// share --backup --to shared-folder|save — the share screen's targets; prints what was made or
// sent. 0 shared, 1 the share failed, 2 bad arguments or a DOCUMENT that names nothing.
int SVShareCommandMain(const std::vector<std::string>& args);
// fax — the browser's fax item. 0, 1 the screen could not be shown, 2 bad arguments.
int SVFaxCommandMain(const std::vector<std::string>& args);

