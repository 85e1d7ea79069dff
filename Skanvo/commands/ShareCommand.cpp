// `skanvo share`: documents go out the way the share screen sends them. One document with
// --pages is shared from its document screen with those pages selected; other shares select the
// documents in the browser and tap its Action item; a backup is the settings' backup export.
// The target row is tapped on the "Share and Print" screen (the format chosen on its "Select
// Format" screen first), and the hand-off the engine makes is finished as the user would: the
// mail composer's Send, the open-in menu's program, the picker's folder, the print sheet's Print.
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "HXCommon/HXMailPresenter.h"
#include "Skanvo/commands/BrowserCommands.h"
#include "Skanvo/commands/DocumentCommands.h"
#include "Skanvo/commands/SVBrowserSession.h"
#include "Skanvo/commands/SVDocumentScreen.h"
#include "Skanvo/core/SVDocumentLock.h"
#include "Skanvo/sharing/HXShareSelectController.h"
#include "Skanvo/sharing/SVFaxInfoViewController.h"
#include "Skanvo/sharing/SVSharingManager.h"
#include "platform/dispatch/MainRunLoop.h"
#include "platform/messageui/MFMailComposeViewController.h"
#include "platform/uikit/UIAlertController.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UITextField.h"

namespace fs = std::filesystem;

namespace {

const std::string kCommand = "share";
// The longest wait in seconds, ten minutes, used once for the engine to go idle and again for the
// print sheet to close; the two waits do not share it.
constexpr double kStepTimeout = 600;

// Ties a --to word to the text by which its row is found on the share screen. The row is looked up
// by this text and not by position, so rows may move or be absent.
struct Target {
  const char* word;
  const char* row;  // the row's text on the share screen
};
// parse checks --to against this table and pickTarget takes the row text from it. A new word also
// needs a branch in finishHandOff: without one the share would end with SVExitOK and print
// nothing.
const Target kTargets[] = {
    {"mail", kHXShareEmailText},           {"mail-self", kHXShareEmailSelfText}, {"open", kHXShareOpenInText},
    {"save", kHXShareDocumentMenuText},    {"print", kHXSharePrintText},         {"photos", kHXSharePhotoLibraryText},
    {"shared-folder", kHXShareiTunesText}, {"fax", kHXShareFaxText},
};

// Follows the presented controllers to the last one. A controller that presents nothing is
// returned itself, and null stays null.
UIViewControllerPtr topOf(UIViewControllerPtr c) {
  while (c && c->presentedViewController()) c = c->presentedViewController();
  return c;
}

// The alert on top of `root`'s presentation chain, if any.
UIAlertControllerPtr alertOn(const UIViewControllerPtr& root) {
  // The cast gives null when the chain ends in some other kind of controller, so an alert is found
  // only while nothing is presented over it.
  return std::dynamic_pointer_cast<UIAlertController>(topOf(root));
}

// Joins title and message for an error line: "Print" and "No paper" give "Print: No paper". With
// no title the message stands alone, and with neither the text is empty.
std::string alertText(const UIAlertController& alert) {
  std::string text = alert.title().value_or("");
  if (alert.message() && !alert.message()->empty()) text += (text.empty() ? "" : ": ") + *alert.message();
  return text;
}

// Filled by parse, whose checks the later code relies on: save has a non-empty output, pages come
// with exactly one document, and a backup names no documents. The optionals keep "not given" apart
// from a given value.
struct Options {
  std::vector<std::string> documents;
  std::string target;
  std::optional<long> format;
  std::optional<std::string> pages, output, myAddress;
  std::vector<std::string> recipients;
  bool backup = false;
  SVDocumentCommandOptions documentOptions;
};

// Reads this command's own options first and checks how they combine only after the last argument,
// so their order does not matter. A repeated option keeps its last value, except --recipient,
// which collects them.
Result<Options> parse(const std::vector<std::string>& arguments) {
  Options o;
  std::vector<std::string> rest;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& a = arguments[i];
    // Moves i onto the value, and the loop's own step then passes it: for "--to mail" i goes from
    // 0 to 1 here and to 2 in the loop. The next argument is taken whatever it looks like, so
    // "--to --format" gives the target "--format", which the table check refuses.
    auto value = [&](const char* what) -> Result<std::string> {
      if (i + 1 >= arguments.size()) return SVCommandError(SVExitUsage, a + " needs " + what);
      return arguments[++i];
    };
    if (a == "--to") {
      auto v = value("a target: mail, mail-self, open, save, print, photos, shared-folder or fax");
      if (!v) return v.error();
      o.target = *v;
    } else if (a == "--format") {
      auto v = value("skv, pdf or jpeg");
      if (!v) return v.error();
      // Kept as a row number because chooseFormat taps that row and then compares it with the
      // screen's format. An unknown word gives no row.
      o.format = SVShareFormatRow(*v);
      if (!o.format) return SVCommandError(SVExitUsage, "--format needs skv, pdf or jpeg, not '" + *v + "'");
    } else if (a == "--pages") {
      auto v = value("page numbers, such as 1,3-4");
      if (!v) return v.error();
      o.pages = *v;
    } else if (a == "--output") {
      auto v = value("a folder or a file");
      if (!v) return v.error();
      o.output = *v;
    } else if (a == "--my-address") {
      auto v = value("an e-mail address");
      if (!v) return v.error();
      o.myAddress = *v;
    } else if (a == "--recipient") {
      auto v = value("an e-mail address");
      if (!v) return v.error();
      o.recipients.push_back(*v);
    } else if (a == "--backup") {
      o.backup = true;
    } else {
      rest.push_back(a);
    }
  }
  // Whatever this call leaves in rest becomes the document list, so it has to come before the
  // names are read.
  auto options = SVTakeDocumentOptions(rest, false);
  if (!options) return SVCommandError(SVExitUsage, options.error().message);
  o.documentOptions = *options;
  o.documents = rest;
  if (o.target.empty()) return SVCommandError(SVExitUsage, "give where to share with --to");
  bool known = false;
  for (const auto& t : kTargets) known = known || o.target == t.word;
  if (!known) return SVCommandError(SVExitUsage, "--to needs mail, mail-self, open, save, print, photos, shared-folder or fax, not '" + o.target + "'");
  // A backup takes the browser's whole list, so names, a format and pages are refused. The checks
  // after this block still apply to it: a backup to save needs --output too.
  if (o.backup) {
    if (!o.documents.empty()) return SVCommandError(SVExitUsage, "--backup shares every document: name none");
    if (o.target != "shared-folder" && o.target != "save") return SVCommandError(SVExitUsage, "a backup goes to shared-folder or save");
    if (o.format || o.pages) return SVCommandError(SVExitUsage, "a backup has no --format or --pages");
  } else if (o.documents.empty()) {
    return SVCommandError(SVExitUsage, "give at least one document");
  }
  if (o.pages && o.documents.size() != 1) return SVCommandError(SVExitUsage, "--pages chooses pages of one document only");
  if (o.target == "save" && (!o.output || o.output->empty())) return SVCommandError(SVExitUsage, "save needs --output FOLDER or FILE");
  if (o.target != "save" && o.output) return SVCommandError(SVExitUsage, "--output is for --to save only");
  // mail-self accepts recipients without needing any, because the composer may already carry the
  // user's own address; mail must have at least one.
  if (!o.recipients.empty() && o.target != "mail" && o.target != "mail-self")
    return SVCommandError(SVExitUsage, "--recipient is for --to mail and mail-self only");
  if (o.target == "mail" && o.recipients.empty()) return SVCommandError(SVExitUsage, "mail needs at least one --recipient EMAIL");
  if (o.myAddress && o.target != "mail-self") return SVCommandError(SVExitUsage, "--my-address is for --to mail-self only");
  return o;
}

// The "Share and Print" (or "Backup Options") screen `presenter` shows now.
HXShareSelectControllerPtr shareScreenOn(const UIViewControllerPtr& presenter) {
  // Looks at the first controller of the presented navigation stack, not the top one, so the share
  // screen is found even with another screen pushed over it. If an alert is presented instead, the
  // cast fails and the result is null. The presenter itself must not be null.
  auto navigation = std::dynamic_pointer_cast<UINavigationController>(presenter->presentedViewController());
  if (!navigation || navigation->viewControllers().empty()) return nullptr;
  return std::dynamic_pointer_cast<HXShareSelectController>(navigation->viewControllers().front());
}

bool tapRow(HXShareSelectController& screen, const std::string& text) {
  // Nothing is tapped when no row has the text; pickTarget reports that as a usage error.
  auto path = screen.indexPathOfRowWithText(text);
  if (!path) return false;
  screen.tableViewDidSelectRowAtIndexPath(*screen.tableView(), *path);
  return true;
}

// Chooses `format` on the screen's "Select Format" screen and goes back.
bool chooseFormat(HXShareSelectController& screen, long format) {
  auto navigation = screen.navigationController();
  if (!navigation) return false;
  // The first row of the first section leads to the format screen. The loop is drained afterwards
  // so that the push has taken place before topViewController is read.
  screen.tableViewDidSelectRowAtIndexPath(*screen.tableView(), NSIndexPath::indexPathForRowInSection(0, 0));
  MainRunLoop::drainUntilIdle(1);
  auto formats = std::dynamic_pointer_cast<HXSharingFormatViewController>(navigation->topViewController());
  if (!formats) return false;
  formats->loadViewIfNeeded();
  formats->tableViewDidSelectRowAtIndexPath(*formats->tableView(), NSIndexPath::indexPathForRowInSection(format, 0));
  navigation->popViewControllerAnimated(false);
  MainRunLoop::drainUntilIdle(1);
  // Read back from the share screen after the pop, so a tap that did not take effect counts as a
  // failure instead of sharing in another format.
  return screen.format() == format;
}

// Answers the "My Email" prompt with `address` when it shows; true when it was answered.
bool answerAddressPrompt(const UIViewControllerPtr& root, const std::string& address) {
  // An alert with another title, or without a text field, is left untouched for finishHandOff to
  // report. True means only that OK was pressed: if the address is refused and the prompt is still
  // or again on top, finishHandOff finds it there.
  auto alert = alertOn(root);
  if (!alert || alert->title() != std::optional<std::string>("My Email") || alert->textFields().empty()) return false;
  alert->textFields().front()->setText(address);
  alert->pressActionWithTitle("OK");
  MainRunLoop::drainUntilIdle(1);
  return true;
}

// Waits for the engine, looks for an alert, then completes the step that belongs to the target.
// Success prints one line to stdout, such as a path or a job name. The active controller must be
// the one the share screen was presented from, since alerts and pickers are sought along its
// chain.
int finishHandOff(const Options& o, SVSharingManager& engine, const UIViewControllerPtr& active) {
  // The preparation and anything the engine shows afterwards (the photo saving) come to an end.
  if (!MainRunLoop::runUntil([&] { return !engine.isBusy(); }, kStepTimeout))
    return SVCommandFail(kCommand, SVExitFailed, "the share did not finish in time");
  // Lets work still queued on the main loop run, so that a screen or alert it brings up is there
  // when the chain is examined.
  MainRunLoop::drainUntilIdle(1);
  auto alert = alertOn(active);
  const std::string title = alert ? alert->title().value_or("") : "";
  // For photos an alert is the normal answer and is judged further down; for the other targets it
  // means failure. "My Email" is let through here because it gets the usage status just below.
  if (alert && o.target != "photos" && title != "My Email") return SVCommandFail(kCommand, SVExitFailed, alertText(*alert));
  if (alert && title == "My Email") {
    return SVCommandFail(kCommand, SVExitUsage, "your own address is not set or is not an address: give it with --my-address EMAIL");
  }

  if (o.target == "mail" || o.target == "mail-self") {
    auto composer = std::dynamic_pointer_cast<MFMailComposeViewController>(topOf(active));
    if (!composer) return SVCommandFail(kCommand, SVExitFailed, "the mail composer did not open");
    // The addresses typed into the composer's To field, after the ones it came with.
    if (!o.recipients.empty()) {
      // The composer is handed the full list, so the addresses it came with go in first to keep
      // them: one present address and two recipients make three.
      std::vector<std::string> to = composer->message().toRecipients;
      to.insert(to.end(), o.recipients.begin(), o.recipients.end());
      composer->setToRecipients(to);
    }
    auto sent = composer->send();
    MainRunLoop::drainUntilIdle(2);
    if (!sent) return SVCommandFail(kCommand, SVExitFailed, sent.error().message);
    std::printf("%s\n", sent->string().c_str());
  } else if (o.target == "open") {
    auto menu = engine.docInteractionController();
    if (!menu || !menu->isMenuPresented()) return SVCommandFail(kCommand, SVExitFailed, "the open-in menu did not open");
    const std::string file = menu->url().path();
    // Stays empty until the completion handler runs, which lets the wait tell "no answer yet" from
    // "refused". Either outcome ends in the same error.
    std::optional<bool> opened;
    menu->openInDefaultApplication([&](bool ok) { opened = ok; });
    if (!MainRunLoop::runUntil([&] { return opened.has_value(); }, 120) || !*opened)
      return SVCommandFail(kCommand, SVExitFailed, "no program opened " + file);
    std::printf("%s\n", file.c_str());
  } else if (o.target == "save") {
    auto picker = std::dynamic_pointer_cast<UIDocumentPickerViewController>(topOf(active));
    if (!picker) return SVCommandFail(kCommand, SVExitFailed, "the document picker did not open");
    // A relative --output is resolved against the current directory before it becomes a file URL.
    // parse has made sure the value is there.
    auto stored = picker->exportToURL(URL::fileURLWithPath(fs::absolute(*o.output).string()));
    if (!stored) {
      // Closes the picker by its cancel path, since a failed export leaves nothing for it to
      // finish.
      picker->cancel();
      return SVCommandFail(kCommand, SVExitFailed, stored.error().message);
    }
    std::printf("%s\n", stored->path().c_str());
  } else if (o.target == "print") {
    auto sheet = engine.printSheet();
    if (!sheet || !sheet->isPresented()) return SVCommandFail(kCommand, SVExitFailed, "the print sheet did not open");
    // Remembered so that a job from this run can be told from an earlier one the sheet still
    // holds.
    const auto before = sheet->lastJob();
    sheet->print();
    // The sheet closing shows only that printing has ended, not that it worked, so an alert and
    // the last job are both checked afterwards.
    if (!MainRunLoop::runUntil([&] { return !sheet->isPresented(); }, kStepTimeout))
      return SVCommandFail(kCommand, SVExitFailed, "the printer did not answer in time");
    MainRunLoop::drainUntilIdle(1);
    if (auto failed = alertOn(active)) return SVCommandFail(kCommand, SVExitFailed, alertText(*failed));
    // Number and printer must both match for the job to count as the old one: if Office-12 was
    // there before, Office-12 again means nothing was printed, while Office-13 or Lab-12 is a new
    // job.
    if (!sheet->lastJob() || (before && before->jobId == sheet->lastJob()->jobId && before->printer == sheet->lastJob()->printer))
      return SVCommandFail(kCommand, SVExitFailed, "the job was not printed");
    std::printf("%s-%d\n", sheet->lastJob()->printer.c_str(), sheet->lastJob()->jobId);
  } else if (o.target == "photos") {
    if (!alert) return SVCommandFail(kCommand, SVExitFailed, "the photo library gave no answer");
    // A prefix test: rfind from position 0 can match only at the start, so anything may follow
    // these words in the title.
    const bool saved = title.rfind("Successfully Saved", 0) == 0;
    // Pressed on success and on failure alike, so the alert is answered in both cases. The title
    // was copied earlier, and the pointer held here keeps the alert readable for the error text.
    alert->pressActionAtIndex(0);
    if (!saved) return SVCommandFail(kCommand, SVExitFailed, alertText(*alert));
    std::printf("%s\n", title.c_str());
  } else if (o.target == "shared-folder") {
    // The engine shows no screen to finish for this target, so the stored path is the evidence
    // that the file arrived. A backup to the shared folder ends here as well.
    if (!engine.lastStoredPath()) return SVCommandFail(kCommand, SVExitFailed, "the file did not reach the Documents folder");
    std::printf("%s\n", engine.lastStoredPath()->c_str());
  } else if (o.target == "fax") {
    if (!engine.lastStoredPath()) return SVCommandFail(kCommand, SVExitFailed, "the PDF did not reach the fax app's folder");
    std::printf("%s\n", engine.lastStoredPath()->c_str());
    // The info screen is no failure: the path has been printed and the status stays 0. The note
    // goes to stderr so that stdout holds the path alone.
    if (auto info = std::dynamic_pointer_cast<SVFaxInfoViewController>(topOf(active))) {
      std::fprintf(stderr, "skanvo share: Skanvo Fax is not installed; the PDF waits in its folder for it\n");
      info->loadViewIfNeeded();
      info->userClickedDismiss();
    }
  }
  // Output to a pipe or file is buffered, so this hands the line over before the settling that may
  // follow in SVShareCommandMain.
  std::fflush(stdout);
  return SVExitOK;
}

// Taps the target (after the format) on the screen `presenter` shows, answers the address prompt.
int pickTarget(const Options& o, const UIViewControllerPtr& presenter) {
  MainRunLoop::drainUntilIdle(2);
  auto screen = shareScreenOn(presenter);
  if (!screen) {
    if (auto alert = alertOn(presenter)) return SVCommandFail(kCommand, SVExitFailed, alertText(*alert));
    return SVCommandFail(kCommand, SVExitFailed, "the share screen did not open");
  }
  screen->loadViewIfNeeded();
  // The format comes before the target, because tapping the target row starts the share with
  // whatever format the screen then has.
  if (o.format && !chooseFormat(*screen, *o.format)) return SVCommandFail(kCommand, SVExitFailed, "the format could not be chosen");
  std::string row;
  for (const auto& t : kTargets) if (o.target == t.word) row = t.row;
  if (!tapRow(*screen, row)) return SVCommandFail(kCommand, SVExitUsage, "the share screen has no row for --to " + o.target);
  MainRunLoop::drainUntilIdle(1);
  // Without --my-address the prompt stays up, and finishHandOff then tells the user to give one.
  if (o.myAddress && answerAddressPrompt(presenter, *o.myAddress)) MainRunLoop::drainUntilIdle(1);
  return SVExitOK;
}

}  // namespace

// Pages are shared from the document screen, and everything else from the browser. Both routes
// bring up a share screen and end in pickTarget and finishHandOff, and the first failure decides
// the exit status.
int SVShareCommandMain(const std::vector<std::string>& arguments) {
  auto parsed = parse(arguments);
  if (!parsed) return SVCommandFail(kCommand, parsed.error());
  const Options& o = *parsed;
  auto engine = SVSharingManager::sharedManager();

  if (o.pages) {
    // From inside the document: the pages selected on its screen, then its share button.
    SVDocumentCommandOptions options = o.documentOptions;
    options.changesDocument = true;  // holds the lock: no other run changes the package meanwhile
    auto opened = SVOpenDocumentScreen(kCommand, o.documents.front(), options);
    if (!opened) return SVCommandFail(kCommand, opened.error());
    auto screen = std::move(*opened);
    auto& vc = *screen->controller;
    // Ranges are spread out first, so "1,3-4" becomes 1, 3 and 4, and the numbers are then checked
    // against the document's page count. The results are used below as item rows without any
    // further subtraction.
    auto words = SVExpandPageRanges(*o.pages);
    if (!words) return SVCommandFail(kCommand, SVExitUsage, words.error().message);
    auto pages = SVParsePageNumbers(*words, vc.doc()->numberOfPages());
    if (!pages) return SVCommandFail(kCommand, SVExitUsage, pages.error().message);
    auto center = [&](long row) {
      return vc.collectionView()->layoutAttributesForItemAtIndexPath(NSIndexPath::indexPathForItemInSection(row, 0))->center();
    };
    // The long press starts selection mode and accounts for the first page, so the taps begin with
    // the second. The mode is checked afterwards, before the share button is tapped.
    vc.handleLongPressAtPoint(center(pages->front()));
    for (size_t i = 1; i < pages->size(); ++i)
      vc.collectionView()->simulateTapItemAtIndexPath(NSIndexPath::indexPathForItemInSection((*pages)[i], 0));
    if (vc.state() != SVDocumentViewModeSelection) return SVCommandFail(kCommand, SVExitFailed, "the pages could not be selected");
    if (!vc.share()->simulateTap()) return SVCommandFail(kCommand, SVExitFailed, "the share button could not be tapped");
    if (int status = pickTarget(o, screen->controller); status != SVExitOK) return status;
    return finishHandOff(o, *engine, screen->controller);
  }

  SVBrowserSession session;
  const auto& browser = session.browser();
  if (!browser) return SVCommandFail(kCommand, SVExitFailed, "the document browser could not be shown");
  // Keeps the locks until the function returns, so they also cover the hand-off. Being declared
  // after the session, they are destroyed before it.
  std::vector<SVDocumentLock> locks;
  auto lock = [&](const URL& url) -> int {
    auto locked = SVDocumentLock::lockPackageAtURL(url);
    // A package that is gone is put down to the arguments and gives the usage status; other lock
    // errors give the failure status.
    if (!locked) return SVCommandFail(kCommand, locked.error().code == SVDocumentLockGoneError ? SVExitUsage : SVExitFailed,
                                      locked.error().message);
    locks.push_back(std::move(*locked));
    return SVExitOK;
  };
  if (o.backup) {
    // The locks are taken before the export starts, so one that cannot be had ends the run with
    // nothing written. Legacy entries and entries without a URL are passed over.
    for (const auto& entry : browser->fileList()) {
      if (std::dynamic_pointer_cast<SVLegacyFileRepresentation>(entry) || !entry->url()) continue;
      if (int status = lock(*entry->url()); status != SVExitOK) return status;
    }
    // The settings screen's backup export, presented from the browser.
    browser->settingsControllerWantsToExportBackupWithSourceRectAndSourceView(browser, CGRectZero, nullptr);
  } else {
    std::vector<long> rows;
    for (const auto& argument : o.documents) {
      auto entry = session.entryForArgument(argument, true);
      if (!entry) return SVCommandFail(kCommand, SVExitUsage, entry.error().message);
      const long row = session.rowOfEntry(*entry);
      // Two arguments may lead to the same tile. It is kept once, so it is neither locked nor
      // tapped a second time: rows 3, 5, 3 become 3, 5.
      if (std::find(rows.begin(), rows.end(), row) != rows.end()) continue;
      rows.push_back(row);
      if ((*entry)->url() && !std::dynamic_pointer_cast<SVLegacyFileRepresentation>(*entry)) {
        if (int status = lock(*(*entry)->url()); status != SVExitOK) return status;
      }
    }
    // As the user would: Select, tap each tile, then the Action item.
    browser->userClickedEdit();
    for (long row : rows) {
      const auto path = NSIndexPath::indexPathForItemInSection(row, 1);
      // Selecting an item from code does not notify the delegate in UIKit, so the delegate method
      // is called by hand on the next line. Without it the browser would not learn of the
      // selection.
      browser->collectionView()->selectItemAtIndexPathAnimatedScrollPosition(path, false, UICollectionViewScrollPositionNone);
      browser->collectionViewDidSelectItemAtIndexPath(*browser->collectionView(), path);
    }
    if (!browser->actionItem()->simulateTap()) return SVCommandFail(kCommand, SVExitFailed, "the Action item could not be tapped");
  }
  if (int status = pickTarget(o, browser); status != SVExitOK) return status;
  int status = finishHandOff(o, *engine, browser);
  // Runs after a failed hand-off too, and the status is kept in a variable so that settling cannot
  // change it.
  SVBrowserSession::settle(30);
  return status;
}
