// `skanvo export`: documents leave the app as files, the way the share flow makes them. The
// format is tapped on the "Select Format" screen; chosen pages go through the "Select Page"
// screen's "Current Page Only"; each document is opened on its screen (a locked one asks for its
// password) and exported as its format says; the file is then put where the user asked.
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "Skanvo/commands/DocumentCommands.h"
#include "Skanvo/commands/SVDocumentScreen.h"
#include "Skanvo/sharing/HXSharingFormatViewController.h"
#include "Skanvo/sharing/SVDocument+Export.h"
#include "Skanvo/sharing/SVPageOrDocumentSelectController.h"
#include "platform/dispatch/MainRunLoop.h"
#include "Skanvo/core/SVTerminalText.h"

namespace fs = std::filesystem;

namespace {

const std::string kCommand = "export";

// What the two screens answered.
struct ScreenAnswers : HXSharingFormatViewControllerDelegate, SVPageOrDocumentSelectControllerDelegate {
  std::optional<long> format;
  std::optional<long> option;
  void sharingFormatControllerDidSelectFormat(HXSharingFormatViewController&, long chosen) override { format = chosen; }
  void pageOrDocumentSelectControllerDidSelectOption(SVPageOrDocumentSelectController&, long chosen) override {
    option = chosen;
  }
};

// The export the share flow makes of `document` in `format` for the chosen pages (none: all).
Result<std::string> exportDocument(const SVDocument& document, long format, const std::vector<long>& pages) {
  switch (format) {
    case SVShareFormatPackage: return SVDocument_Export::createZip(document);
    case SVShareFormatPDF:
      return SVDocument_Export::createPDFForPages(document, pages.empty() ? std::nullopt : std::optional(pages));
    default:
      if (document.numberOfPages() == 1) return SVDocument_Export::createJPEGForPage(document, 1);
      if (!pages.empty()) return SVDocument_Export::createZipWithJpegsForPages(document, pages);
      return SVDocument_Export::createZipWithJpegs(document);
  }
}

}  // namespace

int SVExportCommandMain(const std::vector<std::string>& arguments) {
  std::vector<std::string> args;
  std::optional<std::string> formatWord, pageList, output;
  bool force = false;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& a = arguments[i];
    auto value = [&](std::optional<std::string>& into) {
      if (i + 1 >= arguments.size()) return false;
      into = arguments[++i];
      return true;
    };
    if (a == "--format") {
      if (!value(formatWord)) return SVCommandFail(kCommand, SVExitUsage, "--format needs skv, pdf or jpeg");
    } else if (a == "--pages") {
      if (!value(pageList)) return SVCommandFail(kCommand, SVExitUsage, "--pages needs page numbers, such as 1,3-4");
    } else if (a == "--output") {
      if (!value(output)) return SVCommandFail(kCommand, SVExitUsage, "--output needs a file or a folder");
    } else if (a == "--force") {
      force = true;
    } else {
      args.push_back(a);
    }
  }
  auto options = SVTakeDocumentOptions(args, false);
  if (!options) return SVCommandFail(kCommand, SVExitUsage, options.error().message);
  if (!formatWord) return SVCommandFail(kCommand, SVExitUsage, "give the format with --format skv, pdf or jpeg");
  auto row = SVShareFormatRow(*formatWord);
  if (!row) return SVCommandFail(kCommand, SVExitUsage, "--format needs skv, pdf or jpeg, not '" + *formatWord + "'");
  if (!output || output->empty()) return SVCommandFail(kCommand, SVExitUsage, "give where to write with --output PATH");
  if (args.empty()) return SVCommandFail(kCommand, SVExitUsage, "give at least one document");
  if (pageList && args.size() > 1) return SVCommandFail(kCommand, SVExitUsage, "--pages chooses pages of one document only");

  std::error_code ec;
  const fs::path out = fs::absolute(*output);
  const bool intoFolder = args.size() > 1 || fs::is_directory(out, ec) || output->back() == '/';
  if (intoFolder && !fs::is_directory(out, ec))
    return SVCommandFail(kCommand, SVExitUsage, "the folder " + out.string() + " does not exist");

  // The format screen, as the share-target screen and the settings push it.
  auto answers = std::make_shared<ScreenAnswers>();
  auto formats = std::make_shared<HXSharingFormatViewController>(UITableViewStylePlain);
  formats->setDelegate(answers);
  formats->loadViewIfNeeded();
  formats->tableViewDidSelectRowAtIndexPath(*formats->tableView(), NSIndexPath::indexPathForRowInSection(*row, 0));
  if (!answers->format) return SVCommandFail(kCommand, SVExitFailed, "the format could not be chosen");

  // The export reads the package's files: holding the document's lock keeps another run's save
  // from changing them half way, as a duplicate does.
  options->changesDocument = true;
  for (const std::string& name : args) {
    auto opened = SVOpenDocumentScreen(kCommand, name, *options);
    if (!opened) return SVCommandFail(kCommand, opened.error());
    auto screen = std::move(*opened);
    const SVDocument& document = *screen->controller->doc();
    std::vector<long> pages;
    if (pageList) {
      auto words = SVExpandPageRanges(*pageList);
      if (!words) return SVCommandFail(kCommand, SVExitUsage, words.error().message);
      auto chosen = SVParsePageNumbers(*words, document.numberOfPages());
      if (!chosen) return SVCommandFail(kCommand, SVExitUsage, chosen.error().message);
      // Sharing from inside a document asks which pages; the chosen ones are the selection.
      auto choice = std::make_shared<SVPageOrDocumentSelectController>(UITableViewStylePlain);
      choice->setDelegate(answers);
      choice->loadViewIfNeeded();
      choice->tableViewDidSelectRowAtIndexPath(*choice->tableView(), NSIndexPath::indexPathForRowInSection(1, 0));
      if (answers->option != SVPageOrDocumentOptionSelectedPages)
        return SVCommandFail(kCommand, SVExitFailed, "the pages could not be chosen");
      pages = *chosen;
    }
    if (*answers->format == SVShareFormatPackage && document.password()) {
      std::fprintf(stderr, "skanvo export: warning: the archive of %s is not protected by the document's password\n",
                   SVTerminalText(SVDocument_Export::exportName(document)).c_str());
    }
    auto made = exportDocument(document, *answers->format, pages);
    if (!made) return SVCommandFail(kCommand, SVExitFailed, made.error().message);
    const fs::path target = intoFolder ? out / fs::path(*made).filename() : out;
    if (!force && fs::exists(fs::symlink_status(target, ec))) {
      fs::remove(*made, ec);
      return SVCommandFail(kCommand, SVExitUsage, target.string() + " exists already (--force replaces it)");
    }
    auto placed = SVDocument_Export::copyFileIntoPlace(*made, target);
    fs::remove(*made, ec);
    if (!placed) return SVCommandFail(kCommand, SVExitFailed, placed.error().message);
    std::printf("%s\n", target.string().c_str());
    std::fflush(stdout);
  }
  return SVExitOK;
}
