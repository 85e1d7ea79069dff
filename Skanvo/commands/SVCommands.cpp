/*
 * Holds the table that ties each command's name to its help and to the function that runs it, and
 * turns that table into the texts a user sees. A command line is looked up here by name, and the
 * entry found supplies both the function to call and the usage to print. The general help is built
 * from the same entries, so a new command appears there without further work. The table is
 * constant and lives as long as the program, which is why pointers and references into it can be
 * handed out freely. The `help` command is not an entry and is added to the listing separately.
 */
#include "Skanvo/commands/SVCommands.h"

#include <algorithm>
#include <cstring>

#include "Skanvo/commands/AccountsCommand.h"
#include "Skanvo/commands/BrowserCommands.h"
#include "Skanvo/commands/CameraCommand.h"
#include "Skanvo/commands/DocumentCommands.h"
#include "Skanvo/commands/ListCommand.h"
#include "Skanvo/commands/LockCommand.h"
#include "Skanvo/commands/ScanCommand.h"
#include "Skanvo/commands/ServeCommand.h"
#include "Skanvo/commands/SettingsCommand.h"
#include "Skanvo/commands/UploadCommand.h"

namespace {

// Paragraphs that several commands' help shares, as literals so that each help text stays one
// string.
// The option of every command that opens a document, for a locked one's password.
#define SV_HELP_PASSWORD_FILE                                                                   \
  "  --password-file FILE  the document's password, from the first line of FILE (without it,\n" \
  "                         a locked document asks for it on the terminal, not echoed)\n"
// The exit statuses of the commands that change or read one document.
#define SV_HELP_DOCUMENT_COMMAND_EXIT                                                              \
  "exit status: 0 done, 1 the action failed (the document is as it was), 2 bad arguments, no\n" \
  "such document or page, 3 the password was not given or is wrong.\n"

// Keep the entries in alphabetical order of name: commands are added by different changes, and
// each goes in its own place.
const std::vector<SVCommand> kCommands = {
    {"accounts", "accounts [list [--json] | link SERVICE [--replace] |\n"
     "                 link webdav --url URL --user NAME [--password-file FILE] [--label TEXT]\n"
     "                             [--no-verify-certificate] | unlink SERVICE EMAIL |\n"
     "                 set SERVICE EMAIL [--auto-upload on|off] [--wifi-only on|off] |\n"
     "                 folders SERVICE EMAIL [PATH] [--json] | folder SERVICE EMAIL PATH]",
     "list, link and unlink cloud accounts, switch their automatic upload, choose its folder",
     "The linked cloud accounts, as the Cloud Services screen shows them.\n"
     "\n"
     "  list [--json]        each linked account: service, name, automatic upload, Wi-Fi only,\n"
     "                       upload folder and error (the default action)\n"
     "  link SERVICE         sign in to SERVICE (google_drive, dropbox, one_drive, one_note, box,\n"
     "                       evernote): the sign-in page opens in the web browser and its address\n"
     "                       is printed; the account is linked when the browser comes back.\n"
     "                       OneDrive and Evernote keep one account: --replace unlinks it first\n"
     "  link webdav          a WebDAV server account, through the WebDAV form: the server is asked\n"
     "                       with the user's password (first line of --password-file FILE, else\n"
     "                       typed on the terminal) before anything is kept; the password goes to\n"
     "                       the keychain only. An http:// address is taken only for this machine.\n"
     "                       --no-verify-certificate: do not check the server's certificate\n"
     "  unlink SERVICE EMAIL unlink the account (EMAIL as `skanvo accounts` lists it)\n"
     "  set SERVICE EMAIL    --auto-upload on|off, --wifi-only on|off\n"
     "  folders SERVICE EMAIL [PATH]\n"
     "                       the account's folders at the top or inside PATH (\"/Scans/2024\"), one\n"
     "                       per line; --json: one {\"name\", \"path\"} object per line\n"
     "  folder SERVICE EMAIL PATH\n"
     "                       make PATH the automatic-upload folder, chosen in the folder picker as on\n"
     "                       the account's settings (OneNote: NOTEBOOK/SECTION; Evernote: NOTEBOOK);\n"
     "                       the choice is also kept with the service. When the account uploads\n"
     "                       automatically, the copies already uploaded are moved to the new folder\n"
     "                       before the command ends\n"
     "\n"
     "The services' credentials and addresses are configuration values (see the README).\n"
     "\n"
     "exit status: 0 done, 1 the sign-in, the listing or the change failed or was cancelled,\n"
     "2 bad arguments, 3 the account's service is not available in this build (set, folders,\n"
     "folder).\n",
     SVAccountsCommandMain},
    {"camera", "camera", "scan pages with the camera",
     "Opens the camera screen in the terminal. One status line, updated in place, tells whether a\n"
     "page outline is seen, the batch switch and the number of photos taken, the flash and the\n"
     "auto-crop switch.\n"
     "\n"
     "keys:\n"
     "  Enter   take a photo (with batch mode off, the photo goes on to the scan at once)\n"
     "  b       switch batch mode (switching it off asks before dropping the photos taken)\n"
     "  f       step the flash through the modes the camera offers\n"
     "  a       switch auto-crop\n"
     "  q       finish: the photos taken go on to the corner editor, the results and saving, as\n"
     "          `skanvo scan` does; with none taken, leave the camera\n"
     "\n"
     "The camera is the configuration value camera.device (a device such as /dev/video2, or its\n"
     "number), else the first video device; camera.file (a video file, or an image-sequence\n"
     "pattern such as frames/%03d.png) is played as the camera instead.\n"
     "\n"
     "Prints the new document's path on standard output.\n"
     "\n"
     "exit status: 0 done, 1 the scan or the save failed, or the camera was left without a\n"
     "photo, 2 bad arguments, 3 no camera (or, for the photo album, no photo) can be used.\n",
     SVCameraCommandMain},
    {"copy-pages", "copy-pages [OPTIONS] DOCUMENT PAGE...", "copy pages for pasting into a document",
     "Copies the pages (in page order, whatever order they are given in) to the app's pasteboard of\n"
     "pages; `skanvo paste-pages` adds them to a document once.\n"
     "DOCUMENT is the name `skanvo list` shows or the path of a .skanvo package; pages count from 1.\n"
     "\n"
     "options:\n"
     SV_HELP_PASSWORD_FILE
     "\n"
     SV_HELP_DOCUMENT_COMMAND_EXIT,
     SVCopyPagesCommandMain},
    {"delete", "delete DOCUMENT...", "delete documents",
     "Deletes the documents as the browser's Select and trash do: each document's package, its\n"
     "cached list entry and preview, and its upload records (so a later document of the same name\n"
     "does not inherit them). A document of an older version is deleted from the older store.\n"
     "DOCUMENT is the name `skanvo list` shows, or the path of the document's package.\n"
     "\n"
     "exit status: 0 all deleted, 1 one or more could not be deleted (the others are; each is named\n"
     "on standard error), 2 bad arguments or a DOCUMENT that names no document (nothing is deleted).\n",
     SVDeleteCommandMain},
    {"delete-pages", "delete-pages [OPTIONS] DOCUMENT PAGE...", "delete pages of a document",
     "Deletes the pages (\"2,5\" or \"2 5\") and saves the document. Deleting every page is refused:\n"
     "delete the document instead.\n"
     "DOCUMENT is the name `skanvo list` shows or the path of a .skanvo package; pages count from 1.\n"
     "\n"
     "options:\n"
     SV_HELP_PASSWORD_FILE
     "\n"
     SV_HELP_DOCUMENT_COMMAND_EXIT,
     SVDeletePagesCommandMain},
    {"duplicate", "duplicate DOCUMENT", "copy a document under the next free name",
     "Copies the document as the browser's Duplicate does: the whole package under the next free\n"
     "name (\"Report\" gives \"Report (2)\", then \"Report (3)\"), without its upload records. A\n"
     "document whose name an earlier version let through (not UTF-8, control characters) must\n"
     "be renamed first.\n"
     "DOCUMENT is the name `skanvo list` shows, or the path of the document's package.\n"
     "Prints the copy's path.\n"
     "\n"
     "exit status: 0 copied, 1 the copy failed (nothing is left behind), 2 bad arguments, a DOCUMENT\n"
     "that names nothing, or a document of an older version (update it first).\n",
     SVDuplicateCommandMain},
    {"export", "export [OPTIONS] DOCUMENT... --format skv|pdf|jpeg [--pages LIST] --output PATH [--force]",
     "write documents as PDF, JPEG or .skv files",
     "Writes each DOCUMENT as the share screens make it: --format pdf a PDF (protected by the\n"
     "document's password when it has one), jpeg the page's JPEG for a one-page document and a zip\n"
     "of the page JPEGs otherwise, skv the Skanvo archive that `skanvo import` takes back (not\n"
     "protected by the document's password). --pages LIST (\"1,3-4\", one document only) sends\n"
     "those pages in that order. PATH is a file for one document, or a folder where each file gets\n"
     "its document's name (NAME.pdf, NAME-pages.pdf, NAME-page-2.jpg, NAME-jpegs.zip, NAME.skv).\n"
     "An existing file is replaced only with --force. Prints each file's path.\n"
     "DOCUMENT is the name `skanvo list` shows or the path of a .skanvo package; pages count from 1.\n"
     "\n"
     "options:\n"
     "  --format FORMAT       skv, pdf or jpeg\n"
     "  --pages LIST          the pages to send, in this order (\"2\", \"1,3-4\", \"4-2\")\n"
     "  --output PATH         the file to write, or the folder to write into\n"
     "  --force               replace a file that exists at PATH\n"
     SV_HELP_PASSWORD_FILE
     "\n"
     "exit status: 0 written, 1 the export failed (nothing is written at PATH), 2 bad arguments, no\n"
     "such document or page, a file at PATH without --force, 3 the password was not given or is\n"
     "wrong.\n",
     SVExportCommandMain},
    {"export-page", "export-page [OPTIONS] [--kind KIND] DOCUMENT PAGE OUT", "write a page's image to a file",
     "Writes the page's image (JPEG) to OUT and prints OUT's path. KIND is enhanced (the default),\n"
     "original, display or preview.\n"
     "DOCUMENT is the name `skanvo list` shows or the path of a .skanvo package; pages count from 1.\n"
     "\n"
     "options:\n"
     SV_HELP_PASSWORD_FILE
     "\n"
     SV_HELP_DOCUMENT_COMMAND_EXIT,
     SVExportPageCommandMain},
    {"fax", "fax", "start the fax app, or tell about it",
     "The browser's fax item: opens the fax companion app \"Skanvo Fax\" when it is installed;\n"
     "otherwise shows its information screen, prints its texts and the app's store address\n"
     "(the configuration value fax.app_store_id), and closes it. `skanvo share DOCUMENT --to fax`\n"
     "hands a document to the fax app.\n"
     "\n"
     "exit status: 0 done, 1 the screen could not be shown, 2 bad arguments.\n",
     SVFaxCommandMain},
    {"import", "import FILE... | import --shared-folder [NAME...]", "import .skv documents and .bskv backups",
     "Imports Skanvo documents (.skv) and backups (.bskv, several documents) as when the files are\n"
     "handed to the app. Every entry of an archive is checked before anything is written (no\n"
     "absolute paths, no \"..\", no links or device files, nothing that is not part of a document,\n"
     "within the configured import.maxEntries and import.maxUnpackedBytes, which count all a backup\n"
     "unpacks) and every document as opening it would be (also within import.maxPages and\n"
     "import.maxIndexBytes); a refused archive or backup leaves nothing behind. Each document gets\n"
     "a free name (\"Name (2)\" when its name is taken); a name rename would refuse is refused\n"
     "here too. Prints each new document's path.\n"
     "\n"
     "options:\n"
     "  --shared-folder      followed by no FILE: through the settings' Import Files screen, list\n"
     "                       the .skv and .bskv files of the shared folder (Documents/ of the app\n"
     "                       home, or the configuration value import.sharedFolder); followed by\n"
     "                       names of such files: import those\n"
     "\n"
     "exit status: 0 all imported, 1 one or more files were refused (each is named with the reason\n"
     "on standard error; the others are imported), 2 bad arguments or unreadable files.\n",
     SVImportCommandMain},
    {"info", "info [OPTIONS] [--json] DOCUMENT", "show a document's information screen",
     "Opens the document's information screen (the gear button) and prints its rows: the name,\n"
     "the tags, whether a password is set (On or Off) and the size of the first page's thumbnail.\n"
     "--json prints {\"name\", \"tags\", \"password\": true|false, \"thumbnail\"}.\n"
     "DOCUMENT is the name `skanvo list` shows or the path of a .skanvo package.\n"
     "\n"
     "options:\n"
     SV_HELP_PASSWORD_FILE
     "\n"
     "exit status: 0 done, 1 the action failed, 2 bad arguments or no such document, 3 the\n"
     "password was not given or is wrong.\n",
     SVInfoCommandMain},
    {"list", "list [--sort newest|oldest|name|name-reverse] [--search TEXT] [--json]",
     "list the documents as the browser shows them",
     "Lists every document of the app home, as the browser's tiles show them: name, page count,\n"
     "modification date, tags, lock, shared mark and upload status, in the browser's order.\n"
     "Documents of older versions of the app are listed too (marked as such) while the setting\n"
     "ShowsLegacyFiles is on. The name shown is how other commands name the document (a package's\n"
     "path works as well). A folder among the documents that cannot be opened as one is listed as\n"
     "damaged, with the reason, in place of its page count.\n"
     "\n"
     "options:\n"
     "  --sort ORDER         newest (newest first), oldest, name (A to Z) or name-reverse (Z to A);\n"
     "                       default: the order last chosen in the browser\n"
     "  --search TEXT        only documents whose name or tags contain TEXT, ignoring letter case\n"
     "                       and accents; when none does, \"no documents match\" on standard error\n"
     "  --json               one JSON object per line: name, path (null for an older-version\n"
     "                       document), pages (null when damaged), modified (UTC, ISO 8601), tags,\n"
     "                       locked, shared, upload (none, uploaded, pending, connection-error,\n"
     "                       account-error, error), older, and damaged (the reason) for a folder\n"
     "                       that cannot be opened\n"
     "\n"
     "exit status: 0 listed (also when there are no documents), 1 the list could not be built,\n"
     "2 bad arguments.\n",
     SVListCommandMain},
    {"lock", "lock [status | on [--style digits|text] | change | off] [--passcode-file FILE]",
     "turn the app lock on or off, change its passcode",
     "The settings' Password Lock screen. With the lock on, every start of the program asks for\n"
     "the passcode before any command runs (typed without echo, or --passcode-file FILE).\n"
     "\n"
     "  status               whether the lock is on, its style and the fingerprint unlock (the\n"
     "                       default action)\n"
     "  on                   set a passcode, typed twice; --style digits (four digits, the\n"
     "                       default) or text (any text but an empty one); the style can be\n"
     "                       chosen only while the lock is off\n"
     "  change               the current passcode first, then the new one twice\n"
     "  off                  the current passcode first; the lock is removed\n"
     "\n"
     "options:\n"
     "  --style STYLE         digits or text (with on)\n"
     "  --passcode-file FILE  the passcodes from FILE instead of the terminal: its first line is\n"
     "                        the current passcode (at start, for change and off) or the new one\n"
     "                        (for on); for change the second line is the new passcode. The same\n"
     "                        option answers the lock at the start of any command\n"
     "\n"
     "After five wrong passcodes in a row each further try waits, 30 seconds first and twice as\n"
     "long after every further wrong one (at most an hour); a right passcode ends the wait.\n"
     "The fingerprint reader (fprintd) unlocks the app at start when a finger is enrolled and the\n"
     "fingerprint switch is on.\n"
     "\n"
     "exit status: 0 done, 1 the passcode could not be kept in the keychain or was not taken (the\n"
     "lock is as it was), 2 bad arguments or no passcode given, 3 the passcode is wrong or tries\n"
     "must wait.\n",
     SVLockCommandMain},
    {"move-page", "move-page [OPTIONS] DOCUMENT FROM TO", "move a page to another place",
     "Drags page FROM to place TO (the pages between move up or down by one) and saves once.\n"
     "DOCUMENT is the name `skanvo list` shows or the path of a .skanvo package; pages count from 1.\n"
     "\n"
     "options:\n"
     SV_HELP_PASSWORD_FILE
     "\n"
     SV_HELP_DOCUMENT_COMMAND_EXIT,
     SVMovePageCommandMain},
    {"ocr", "ocr [OPTIONS] DOCUMENT", "recognise the text of a document's pages",
     "Recognises the text of every page (or of one page with --page N) on this machine and prints\n"
     "it in page order, pages separated by a form feed. A page that cannot be read gives \"An Error\n"
     "Occurred\" in its place while the others are still read (exit status 1).\n"
     "DOCUMENT is the name `skanvo list` shows or the path of a .skanvo package; pages count from 1.\n"
     "\n"
     "options:\n"
     "  --page N              only page N\n"
     "  --output FILE         write the text to FILE instead of standard output\n"
     "  --json                print [{\"page\": N, \"text\": ...}, ...]\n"
     SV_HELP_PASSWORD_FILE
     "\n"
     SV_HELP_DOCUMENT_COMMAND_EXIT,
     SVOcrCommandMain},
    {"password", "password [OPTIONS] DOCUMENT set|remove", "set or remove a document's password",
     "Sets or turns off the document's password through its information screen. set: the new\n"
     "password is typed twice on the terminal (not echoed), as the password screen asks, or read\n"
     "from the first line of --password-file; a document that has a password must have it removed\n"
     "first. remove: the document is unlocked with its password (typed, or from --password-file),\n"
     "which the password screen then takes again to turn it off. The password is kept in the\n"
     "document; it is never printed or logged.\n"
     "DOCUMENT is the name `skanvo list` shows or the path of a .skanvo package.\n"
     "\n"
     "options:\n"
     "  --password-file FILE  the password (the new one for set, the current one for remove)\n"
     "\n"
     "exit status: 0 done, 1 the two entries differ or the save failed (the document is as it\n"
     "was), 2 bad arguments, no such document, an empty password, set on a document that has a\n"
     "password or remove on one that has none, 3 the password was not given or is wrong.\n",
     SVPasswordCommandMain},
    {"paste-pages", "paste-pages [OPTIONS] DOCUMENT", "add the copied pages at the end of a document",
     "Adds the pages copied by `skanvo copy-pages` at the end of the document and saves it; the\n"
     "copied pages are used up only by a paste that was saved.\n"
     "DOCUMENT is the name `skanvo list` shows or the path of a .skanvo package; pages count from 1.\n"
     "\n"
     "options:\n"
     SV_HELP_PASSWORD_FILE
     "\n"
     SV_HELP_DOCUMENT_COMMAND_EXIT,
     SVPastePagesCommandMain},
    {"rename", "rename DOCUMENT NEWNAME", "rename a document",
     "Renames the document as the browser's rename field does: the package moves, its list entry\n"
     "and upload records follow. A name with any of ; / ? : @ & = + , [ ] # ! ' *, control\n"
     "characters, bytes that are not UTF-8, a leading dot, \".creating-\" or \".copy-\" (the names\n"
     "of unfinished work), too long for the file system, or the name of another document is\n"
     "refused with \"Cannot use this name. Please choose a different one.\" and the reason.\n"
     "DOCUMENT is the name `skanvo list` shows, or the path of the document's package.\n"
     "Prints the new path.\n"
     "\n"
     "exit status: 0 renamed (or the name is unchanged), 1 the name was refused or the move failed\n"
     "(nothing changed), 2 bad arguments, a DOCUMENT that names nothing, or a document of an older\n"
     "version (update it first).\n",
     SVRenameCommandMain},
    {"rescan", "rescan [OPTIONS] [--corners X1,Y1,X2,Y2,X3,Y3,X4,Y4] DOCUMENT PAGE [FILE]",
     "make a page again from its original or a new photo",
     "Makes the page again as the document screen's Enhance does: without FILE the page is cropped\n"
     "again from its original photo, starting from its stored corners (a page without an original\n"
     "starts from its enhanced image, which then becomes its original); with FILE the page is made\n"
     "from that photo (JPEG or PNG), which becomes its original. The page is straightened and\n"
     "enhanced as `skanvo scan` does and saved in its place.\n"
     "DOCUMENT is the name `skanvo list` shows or the path of a .skanvo package; pages count from 1.\n"
     "\n"
     "options:\n"
     "  --corners X1,Y1,X2,Y2,X3,Y3,X4,Y4\n"
     "                         the page's new corners in unit coordinates of the upright picture\n"
     "                         (top-left first, clockwise); without it the stored corners are kept\n"
     "                         (or, for a new photo, the page's edges are found)\n"
     SV_HELP_PASSWORD_FILE
     "\n"
     "exit status: 0 done, 1 the action failed (the document is as it was), 2 bad arguments, no\n"
     "such document or page, an unreadable FILE, 3 the password was not given or is wrong.\n",
     SVRescanCommandMain},
    {"rotate-page", "rotate-page [OPTIONS] DOCUMENT PAGE", "turn a page a quarter clockwise",
     "Turns the page's images a quarter turn clockwise and saves the document.\n"
     "DOCUMENT is the name `skanvo list` shows or the path of a .skanvo package; pages count from 1.\n"
     "\n"
     "options:\n"
     SV_HELP_PASSWORD_FILE
     "\n"
     SV_HELP_DOCUMENT_COMMAND_EXIT,
     SVRotatePageCommandMain},
    {"scan", "scan [OPTIONS] FILE... | scan --into DOCUMENT [--after PAGE] [OPTIONS] FILE...",
     "scan image files into a new or an existing document",
     "Scans image files (JPEG or PNG), one page each, into a new document: the page edges are\n"
     "found (or given), each page is straightened and enhanced, and the pages are saved as a new\n"
     "document in the app home.\n"
     "With --into the pages are added to an existing document as its screen's Scan does: after\n"
     "the last page, or with --after PAGE after that page (the page shown full size); the\n"
     "original photos are kept only when the setting \"SavesOriginalImages\" is on.\n"
     "\n"
     "options:\n"
     "  --paper-size SIZE    the paper size: auto, letter, a4, legal, a5, a3, business-card,\n"
     "                       receipt-narrow or receipt-wide (or its number 0-8); default: the\n"
     "                       user's setting\n"
     "  --enhancement MODE   the enhancement: document, photo, bw (black and white),\n"
     "                       whiteboard, blackboard, none or color (or its number 0-6); default:\n"
     "                       the user's setting\n"
     "  --pdf OUT            also write the new document's PDF to OUT (its folder must exist)\n"
     "  --corners X1,Y1,X2,Y2,X3,Y3,X4,Y4\n"
     "                       the page's corners in unit coordinates of the upright image (top-left\n"
     "                       first, clockwise) for the FILE that follows; other files get their\n"
     "                       corners detected; they must go round a convex outline\n"
     "  --into DOCUMENT      add the pages to DOCUMENT (the name `skanvo list` shows or the path\n"
     "                       of a .skanvo package)\n"
     "  --after PAGE         with --into: the new pages follow page PAGE (from 1)\n"
     "  --password-file FILE with --into: the document's password, from the first line of FILE\n"
     "                       (without it, a locked document asks for it on the terminal, not echoed)\n"
     "\n"
     "Prints the new (or the changed) document's path (and the PDF's) on standard output.\n"
     "\n"
     "exit status: 0 done, 1 the scan or the save failed (no document is left behind; with --into\n"
     "the document is as it was, or some pages could not be made and the others were added),\n"
     "2 bad arguments, unreadable files, no such document or page, 3 (--into) the password was\n"
     "not given or is wrong.\n",
     SVScanCommandMain},
    {"separate-pages", "separate-pages [OPTIONS] DOCUMENT PAGE...", "make a new document of some pages",
     "Makes a new document of copies of the pages (in page order) and prints its path; the\n"
     "document itself is not changed.\n"
     "DOCUMENT is the name `skanvo list` shows or the path of a .skanvo package; pages count from 1.\n"
     "\n"
     "options:\n"
     SV_HELP_PASSWORD_FILE
     "\n"
     SV_HELP_DOCUMENT_COMMAND_EXIT,
     SVSeparatePagesCommandMain},
    {"serve", "serve [--bind ADDRESS] [--port N]", "serve the documents to web browsers on the local network",
     "The browser's Wi-Fi button: a web page at http://ADDRESS:N/ lists every document, each to\n"
     "download as a PDF (protected by the document's password when it has one) or as a .skv\n"
     "archive (refused for documents with a password). Prints the alert's addresses, serves\n"
     "until Enter, q, Ctrl-C or SIGTERM, then stops the server. It is advertised over Bonjour\n"
     "(_http._tcp) where an Avahi daemon runs; without one it says so and serves unadvertised.\n"
     "\n"
     "options:\n"
     "  --bind ADDRESS       the numeric address to listen on (setting WiFiSharingAddress,\n"
     "                       default 0.0.0.0: every IPv4 interface; 127.0.0.1: this machine only)\n"
     "  --port N             the port (setting WiFiSharingPort, default 8080; 0: any free port)\n"
     "\n"
     "exit status: 0 after the server stopped, 1 it could not start (the port is taken), 2 bad\n"
     "arguments.\n",
     SVServeCommandMain},
    {"settings", "settings tags [--add TAG]... [--remove TAG]... [--json] |\n"
     "                        file-size [smallest|small|medium|large] [--json] |\n"
     "                        help [N] [--json] | more-apps [N] [--json] |\n"
     "                        tell-a-friend [--to TARGET] [--json]",
     "the tag list, the scan file size, the FAQ, other apps, tell a friend",
     "The small screens of the settings.\n"
     "\n"
     "  tags                 the app's tag list, one a line; --add adds a name (the list stays\n"
     "                       sorted, ignoring case), --remove deletes one. Documents keep their tags\n"
     "  file-size [SIZE]     the four scan sizes, the chosen one marked with *; SIZE (smallest 100 ppi,\n"
     "                       small 150, medium 180, large 200) chooses the size the next scans use\n"
     "  help [N]             the FAQ, read from the help server (configuration help.serverURL);\n"
     "                       N opens entry N in the web browser (https addresses only)\n"
     "  more-apps [N]        the maker's other apps (configuration moreApps.appRelayBaseURL,\n"
     "                       moreApps.lookupBaseURL, appStore.appID); N opens row N's store page in\n"
     "                       the web browser (https addresses only)\n"
     "  tell-a-friend        the services the recommendation can go to; --to TARGET prints what\n"
     "                       TARGET (facebook, twitter, weibo, tencent-weibo, mail, message, or\n"
     "                       another app's activity type) is handed: text, link (configuration\n"
     "                       tellAFriend.linkBaseURL) and icon. Nothing is sent: the share sheet has\n"
     "                       no service behind it here\n"
     "\n"
     "options:\n"
     "  --add TAG            (tags) add TAG to the list; may be repeated\n"
     "  --remove TAG         (tags) delete TAG from the list; may be repeated\n"
     "  --to TARGET          (tell-a-friend) the service to share with\n"
     "  --json               print the screen's rows as JSON\n"
     "\n"
     "Network reads give up after 30 seconds (the FAQ) or 20 seconds a request (other apps).\n"
     "\n"
     "exit status: 0 done, 1 the list could not be read, the address was refused or no web browser\n"
     "opened it, 2 bad arguments, an unknown size, tag or row.\n",
     SVSettingsCommandMain},
    {"share", "share [OPTIONS] DOCUMENT... --to TARGET [--format skv|pdf|jpeg] [--pages LIST] [--output PATH]\n"
     "                 [--recipient EMAIL]... [--my-address EMAIL] |\n"
     "                 share --backup --to shared-folder|save [--output PATH]",
     "send documents by mail, to a program, a folder, the printer, the photos or the fax app",
     "Shares documents through the \"Share and Print\" screen, in the share format chosen there\n"
     "(--format; without it the one chosen last). Several documents go out as one zip. With\n"
     "--pages LIST (\"1,3-4\", one document) those pages are selected on the document's screen\n"
     "and shared from it. --backup shares every document as one backup (.bskv) through the\n"
     "\"Backup Options\" screen.\n"
     "DOCUMENT is the name `skanvo list` shows, or the path of the document's package.\n"
     "\n"
     "targets (--to):\n"
     "  mail           a message with the file to each --recipient, put in the outbox\n"
     "                 (<app home>/Library/Outbox); prints the message's file\n"
     "  mail-self      the same, to your own address (asked once: give it with --my-address EMAIL)\n"
     "  open           the file opened with the desktop's program for it; prints the file\n"
     "  save           the file stored at --output (a folder, or the file to write); prints it\n"
     "  print          printed as a PDF on both sides on the default printer (or the\n"
     "                 configuration value print.printer); prints PRINTER-JOB\n"
     "  photos         each page's image saved to the photo library folder\n"
     "  shared-folder  the file put in the app's shared Documents folder; prints its path\n"
     "  fax            the PDF handed to the fax app's folder; prints its path\n"
     "\n"
     "options:\n"
     "  --to TARGET           where the documents go (above)\n"
     "  --format FORMAT       skv, pdf or jpeg\n"
     "  --pages LIST          the pages to send, in this order (\"2\", \"1,3-4\")\n"
     "  --output PATH         where save stores the file\n"
     "  --recipient EMAIL     an address typed into the mail's To field (again for more)\n"
     "  --my-address EMAIL    your own address, when mail-self asks for it\n"
     "  --backup              every document as one backup\n"
     SV_HELP_PASSWORD_FILE
     "\n"
     "exit status: 0 shared, 1 the share failed (the message says why), 2 bad arguments, no such\n"
     "document or page, 3 the password was not given or is wrong.\n",
     SVShareCommandMain},
    {"show", "show [OPTIONS] [--json] DOCUMENT", "show a document's pages, tags and lock",
     "Shows the document's name and path, whether it is password-protected, its tags, and for each\n"
     "page its paper size, orientation and which images it has (original, enhanced, display,\n"
     "preview). --json prints the same as one JSON object.\n"
     "DOCUMENT is the name `skanvo list` shows or the path of a .skanvo package; pages count from 1.\n"
     "\n"
     "options:\n"
     SV_HELP_PASSWORD_FILE
     "\n"
     SV_HELP_DOCUMENT_COMMAND_EXIT,
     SVShowCommandMain},
    {"tags", "tags [OPTIONS] [--json] DOCUMENT [--add TAG]... [--remove TAG]...", "show or change a document's tags",
     "Prints the document's tags, one a line. --add and --remove change them through the tag picker\n"
     "of the document's information screen: a tag of the app's tag list is ticked or unticked, a\n"
     "new name is added to the list (kept sorted, shared by all documents) and ticked; then the\n"
     "document is saved and its tags printed. Tags are exact texts (case and blanks count).\n"
     "DOCUMENT is the name `skanvo list` shows or the path of a .skanvo package.\n"
     "\n"
     "options:\n"
     "  --add TAG             tick TAG (added to the tag list when new); may be repeated\n"
     "  --remove TAG          untick TAG, a tag the document has; may be repeated\n"
     "  --json                print the tags as a JSON array\n"
     SV_HELP_PASSWORD_FILE
     "\n"
     "exit status: 0 done, 1 the action or the save failed (the document is as it was), 2 bad\n"
     "arguments, no such document, an empty tag or removing a tag the document does not have, 3\n"
     "the password was not given or is wrong.\n",
     SVTagsCommandMain},
    {"update", "update [DOCUMENT...]", "convert documents of older versions",
     "Converts documents made by older versions of Skanvo (listed by `skanvo list` as \"older\n"
     "version\") into current documents, as the browser's \"Update now\" does; all of them when no\n"
     "DOCUMENT is named. The older document stays in its store. Pages whose enhanced image was\n"
     "missing get their original image, with a warning. Prints each new document's path.\n"
     "\n"
     "exit status: 0 converted (or nothing to convert), 1 a conversion failed, 2 bad arguments or a\n"
     "DOCUMENT that is not a document of an older version.\n",
     SVUpdateCommandMain},
    {"upload", "upload [--json] [DOCUMENT...]", "upload documents to the accounts that upload automatically",
     "Uploads the documents as PDF files to every linked account whose automatic upload is on, as\n"
     "the app does, and waits for the services' answers. Without DOCUMENT, every document that\n"
     "needs it: never uploaded, or failed for a reason a new try can mend (an account waiting for a\n"
     "new sign-in or an upload folder is left alone until then). A named DOCUMENT is uploaded anew\n"
     "even when it was uploaded before (a copy already there with the same content is not sent\n"
     "again). Starting also uploads the other documents that need it, as the app's start does.\n"
     "A Wi-Fi-only account uploads only over Wi-Fi.\n"
     "\n"
     "Prints one line per document and account: the document, the service and account, and\n"
     "uploaded, failed (with the reason), pending (no answer in time) or not uploaded.\n"
     "`skanvo list` shows each document's upload state afterwards.\n"
     "\n"
     "options:\n"
     "  --json   one JSON object per line: document, service, account, status (uploaded, error,\n"
     "           pending, none) and error\n"
     "\n"
     "exit status: 0 every document is uploaded to every account, 1 an upload failed or is still\n"
     "pending, 2 bad arguments or a DOCUMENT that names no document, 3 no linked account uploads\n"
     "automatically (`skanvo accounts` links accounts and switches their automatic upload).\n",
     SVUploadCommandMain},
};

}  // namespace

// Hands out the table itself, not a copy, in the order in which the general help lists it. Each
// entry gives name, synopsis, summary, help and function in that order. The first four are all
// plain strings, so swapping two of them still compiles and shows only in the printed help. The
// table is filled during the program's start-up, so this must not be called from the initializer
// of a global in another source file, which might run earlier.
const std::vector<SVCommand>& SVCommands() { return kCommands; }

// Returns the entry whose name equals `name` exactly, or nullptr. Letter case counts and
// beginnings of names are not accepted: "export" finds that command and not "export-page", while
// "exp" finds nothing. "help" also gives nullptr, because it has no entry, so a caller has to deal
// with it separately. The pointer stays valid for the rest of the run and must not be deleted.
const SVCommand* SVFindCommand(const std::string& name) {
  // Goes through the entries one by one, so the alphabetical order matters to readers of the table
  // and not to the search. If a name were entered twice, the first entry would be used. Comparing
  // a std::string with the entry's C string compares the characters, not the addresses.
  auto found = std::find_if(kCommands.begin(), kCommands.end(),
                            [&](const SVCommand& c) { return name == c.name; });
  // Turns the iterator into a plain pointer to the element in the table. The end iterator refers
  // to no element and must not be dereferenced, hence the test first.
  return found == kCommands.end() ? nullptr : &*found;
}

// Builds the text anew on each call from three parts: a fixed head with the program's own options,
// one row for each command, and a fixed tail with the exit statuses. Only the middle part follows
// the table. A change to a program option or to a general exit status has to be made in the
// literals by hand.
std::string SVUsageText() {
  // The literals join into one string, so each line needs its own "\n". The option explanations
  // begin after 23 characters: "--open FILE" takes 2 + 11 and is padded with 10 blanks, and
  // "--passcode-file FILE" takes 2 + 20 and just fits with 1. "--quick-action ACTION" would leave
  // no blank, so its explanation goes on the next line. This column is typed by hand and does not
  // depend on the width worked out for the command rows.
  std::string text =
      "Usage: skanvo [-v] [--open FILE | --quick-action ACTION]\n"
      "  or:  skanvo [-v] COMMAND [ARGUMENTS]\n"
      "  or:  skanvo help [COMMAND]\n"
      "Without a command, Skanvo starts up (settings, app lock, cloud set-up), opens FILE\n"
      "(a .skv document or .bskv backup, imported into the documents) or runs the quick\n"
      "action, finishes what the start-up queued, and stops.\n"
      "\n"
      "options:\n"
      "  --open FILE          import FILE, a Skanvo document (.skv) or backup (.bskv)\n"
      "  --quick-action ACTION\n"
      "                       run the quick action opencamera or openalbum\n"
      "  --version            print the program's version and stop\n"
      "  -h, --help           print this text and stop\n"
      "  --passcode-file FILE answer the app lock with the first line of FILE instead of the\n"
      "                       terminal (before any command; see `skanvo help lock`)\n"
      "  -v, --verbose        show information on the terminal too (-vv: debugging detail);\n"
      "                       without it only warnings and errors, or the configuration's\n"
      "                       log.level (SKANVO_LOG_LEVEL)\n"
      "\n"
      "commands:\n";
  // Starts at the length of "help", which gets a row but is not in the table. This keeps the
  // column wide enough for that row whatever the table holds, even nothing.
  size_t width = 4;
  // Finds the longest name, at present "separate-pages" with 14 characters. A longer name added to
  // the table widens the column for all rows by itself. Lengths are in bytes, which match the
  // columns on screen as long as names are plain ASCII.
  for (const auto& c : kCommands) width = std::max(width, std::strlen(c.name));
  // Appends to `text` and reads `width` by reference, so it may be called only after the loop
  // above has found the final width. A name given to it must not be longer than `width`: the
  // subtraction is unsigned and would wrap round to a huge count of blanks instead of going below
  // zero.
  auto row = [&](const char* name, const char* summary) {
    // Two blanks stand before the name and at least two after it. With a width of 14, "help" is
    // followed by 14 - 4 + 2 = 12 blanks and "separate-pages" by 2, so both summaries begin after
    // 18 characters. The name is made a std::string because two C strings cannot be added.
    // Summaries are not wrapped, so they should be short enough for one terminal line.
    text += "  " + std::string(name) + std::string(width - std::strlen(name) + 2, ' ') + summary + "\n";
  };
  // Added by hand and put first, outside the alphabetical order of the rows that follow.
  row("help", "show this text, or a command's help");
  // Rows come out in table order without sorting, so an entry put in the wrong place in the table
  // also shows in the wrong place here. Only the name and the summary are used; synopsis and full
  // help are left to the help of the single command.
  for (const auto& c : kCommands) row(c.name, c.summary);
  // These statuses are for a start without a command and for failures before a command runs, such
  // as a lock that was not answered. A command may give the same numbers a meaning of its own, for
  // example 3 when no camera can be used, which is why the text points to each command's help. The
  // text ends with a line end, which the printing function relies on.
  text +=
      "\n"
      "`skanvo help COMMAND` or `skanvo COMMAND --help` shows a command's options.\n"
      "\n"
      "exit status: 0 done, 1 the file could not be opened or the quick action failed,\n"
      "2 unknown command or bad arguments, 3 the app is locked and the passcode was not given or is\n"
      "wrong; each command's own statuses are in its help.\n";
  return text;
}

// Writes to the stream the caller picks, so the same text can serve as requested output or as part
// of an error. fputs adds no line end, and the text already has one. It also takes the text as it
// is, so a percent sign in a summary would need no escaping. The temporary string lives until the
// call is over, which makes passing its c_str() valid.
void SVPrintUsage(FILE* out) { std::fputs(SVUsageText().c_str(), out); }

// Prints the usage line, the summary, a blank line and then the full help. For rotate-page this
// begins with "Usage: skanvo rotate-page [OPTIONS] DOCUMENT PAGE", followed by "turn a page a
// quarter clockwise". It takes the entry itself, so a name has to be looked up first and a null
// result dealt with before the call.
void SVPrintCommandHelp(const SVCommand& command, FILE* out) {
  // The format adds only the program's name, because each synopsis begins with the command's own
  // name. A synopsis of several lines brings its own line breaks and indentation. The format has
  // no line end after the help, since each help text ends with one. The texts are passed as
  // arguments and never as the format: the camera help contains "%03d", which would otherwise be
  // read as a conversion and take an argument that is not there. All three strings must be
  // non-null.
  std::fprintf(out, "Usage: skanvo %s\n%s\n\n%s", command.synopsis, command.summary, command.help);
}

// Looks only for the two spellings of the help option and knows nothing of a command's other
// options. It can therefore run before the command parses its arguments, and help is given even
// when the rest of them would be refused. An empty list gives false.
bool SVWantsHelp(const std::vector<std::string>& args) {
  // Goes from left to right, because the place of a "--" relative to the help option decides the
  // answer: {"--help", "--"} gives true and {"--", "--help"} gives false.
  for (const auto& a : args) {
    // Stops the search at once, since what follows "--" is a plain argument. This is how a
    // document named "-h" can be given: with {"--", "-h"} the command runs instead of printing its
    // help.
    if (a == "--") return false;
    // The whole argument has to match. Joined short options such as "-vh" and shortened forms such
    // as "--hel" are not taken as a request for help and stay for the command's own parser to
    // judge.
    if (a == "--help" || a == "-h") return true;
  }
  // Reached when the list ends with neither a help option nor a "--", the usual case for a command
  // that is to run.
  return false;
}
