/*
 * Prints or writes the text read from a document's pages, either one page or all of them. With
 * --page it opens that page full size, taps its reading button and takes the text from the page's
 * cell; otherwise it opens the list of page texts from the information screen and waits for it to
 * finish. Both ways fill the same lists of texts and page numbers, which are then formatted as
 * JSON or plain text. Pages that could not be read are reported last, after the output is
 * delivered.
 */
#include <cstdio>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "Skanvo/browser/SVDocumentInfoOCRTableViewController.h"
#include "Skanvo/commands/DocumentCommands.h"
#include "Skanvo/commands/InfoScreenSteps.h"
#include "Skanvo/commands/PageCommandSteps.h"
#include "platform/dispatch/MainRunLoop.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/uikit/UIAlertController.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UINavigationController.h"

namespace fs = std::filesystem;

namespace {
// Generous: a large page on a busy machine takes a while to read.
constexpr double kPageTimeout = 600;
}  // namespace

int SVOcrCommandMain(const std::vector<std::string>& arguments) {
  const std::string command = "ocr";
  std::vector<std::string> args = arguments;
  std::optional<std::string> pageWord, output;
  // The index advances only past words that are kept. Erasing an option with its value moves the
  // next word into place i: from {"doc", "--page", "3"} only "doc" remains. What is left goes to
  // the shared document options.
  for (size_t i = 0; i < args.size();) {
    if (args[i] == "--page" || args[i] == "--output") {
      if (i + 1 >= args.size()) return SVCommandFail(command, SVExitUsage, args[i] + " needs a value");
      (args[i] == "--page" ? pageWord : output) = args[i + 1];
      args.erase(args.begin() + static_cast<long>(i), args.begin() + static_cast<long>(i) + 2);
    } else {
      ++i;
    }
  }
  SVDocumentCommandOptions options;
  auto opened = SVOpenOneDocumentScreen(command, args, true, options);
  if (!opened) return SVCommandFail(command, opened.error());
  auto screen = std::move(*opened);
  auto& vc = *screen->controller;

  std::vector<std::string> texts;
  std::vector<long> pageNumbers;
  std::vector<std::string> failures;
  if (pageWord) {
    auto page = SVShowPageFullSize(vc, *pageWord);
    if (!page) return SVCommandFail(command, SVExitStatusForError(page.error()), "--page: " + page.error().message);
    auto button = std::dynamic_pointer_cast<UIButton>(vc.ocrPage()->customView());
    if (!button || !button->simulateTap() || !vc.isOCRViewShown())
      return SVCommandFail(command, SVExitFailed, "the page could not be opened for reading");
    std::fprintf(stderr, "skanvo %s: reading page %s ...\n", command.c_str(), pageWord->c_str());
    if (!MainRunLoop::runUntil([&] { return !vc.isRecognizingPage(); }, kPageTimeout))
      return SVCommandFail(command, SVExitFailed, "reading the page did not finish in time");
    MainRunLoop::drainUntilIdle(1);
    // A failed reading shows up as an alert over the page, so it is looked for before the cell's
    // text is taken.
    if (auto alert = std::dynamic_pointer_cast<UIAlertController>(vc.presentedViewController()))
      return SVCommandFail(command, SVExitFailed, "page " + *pageWord + ": " + alert->message().value_or(kSVOCRErrorText));
    auto cell = std::dynamic_pointer_cast<SVDocumentPageItemCell>(
        vc.collectionView()->cellForItemAtIndexPath(NSIndexPath::indexPathForItemInSection(*page, 0)));
    if (!cell) return SVCommandFail(command, SVExitFailed, "the page is not shown");
    texts.push_back(cell->ocrView()->text());
    // The index is 0-based, while the JSON output counts pages from 1.
    pageNumbers.push_back(*page + 1);
  } else {
    // The list of every page's text, opened from the information screen.
    auto info = SVOpenInfoScreen(vc);
    if (!info || !info->performSegueWithIdentifierSender(kSVShowOCRPagesSegue, nullptr))
      return SVCommandFail(command, SVExitFailed, "the list of the pages' text did not open");
    auto list = std::dynamic_pointer_cast<SVDocumentInfoOCRTableViewController>(
        vc.navigationController()->topViewController());
    if (!list) return SVCommandFail(command, SVExitFailed, "the list of the pages' text did not open");
    list->loadViewIfNeeded();
    const long count = vc.doc()->numberOfPages();
    std::fprintf(stderr, "skanvo %s: reading %ld page(s) ...\n", command.c_str(), count);
    // The limit grows with the document: three pages give 3 * 600 = 1800. The maximum keeps it
    // above zero for a document with no pages.
    if (!MainRunLoop::runUntil([&] { return list->ocrFinished(); }, kPageTimeout * static_cast<double>(std::max(1L, count))))
      return SVCommandFail(command, SVExitFailed, "reading the pages did not finish in time");
    texts = list->ocrText();
    for (long i = 0; i < count; ++i) {
      pageNumbers.push_back(i + 1);
      // A page that failed is known only by the error text standing in place of its own. It stays
      // in the output, so the later pages keep their positions.
      if (texts[static_cast<size_t>(i)] == kSVOCRErrorText) failures.push_back(std::to_string(i + 1));
    }
  }

  std::string out;
  if (options.json) {
    nlohmann::json pages = nlohmann::json::array();
    for (size_t i = 0; i < texts.size(); ++i) pages.push_back({{"page", pageNumbers[i]}, {"text", texts[i]}});
    out = pages.dump(2) + "\n";
  } else {
    // Pages are separated by a form feed, as pdftotext separates them.
    for (size_t i = 0; i < texts.size(); ++i) out += (i ? "\f" : "") + texts[i] + "\n";
  }
  if (output) {
    // Made absolute so that an error message names the full path.
    const fs::path path = fs::absolute(*output);
    if (auto written = NSFileManager::writeDataAtomically(path, out); !written)
      return SVCommandFail(command, SVExitFailed, "cannot write '" + path.string() + "': " + written.error().message);
  } else {
    std::fwrite(out.data(), 1, out.size(), stdout);
  }
  // Comes after the output is written: the pages that were read are delivered even though the exit
  // status reports a failure. Pages 2 and 5 are listed as "2, 5".
  if (!failures.empty()) {
    std::string list;
    for (const auto& f : failures) list += (list.empty() ? "" : ", ") + f;
    return SVCommandFail(command, SVExitFailed, "page(s) " + list + " could not be read (\"" + kSVOCRErrorText + "\")");
  }
  return SVExitOK;
}
