/*
 * Writes one stored image of a page to a file, byte for byte as the package holds it. The `--kind`
 * option is taken out of the arguments first, so that document, page and output file are left in
 * fixed places. The document is then opened, the page shown full size, and the image of that kind
 * read and written out.
 */
#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "Skanvo/commands/DocumentCommands.h"
#include "Skanvo/commands/PageCommandSteps.h"
#include "platform/foundation/NSFileManager.h"

namespace fs = std::filesystem;

int SVExportPageCommandMain(const std::vector<std::string>& arguments) {
  const std::string command = "export-page";
  std::vector<std::string> args = arguments;
  // Without `--kind` the enhanced image is exported.
  std::string kind = kSVImageTypeEnhanced;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] != "--kind") continue;
    if (i + 1 >= args.size()) return SVCommandFail(command, SVExitUsage, "--kind needs original, enhanced, display or preview");
    std::string k = args[i + 1];
    std::transform(k.begin(), k.end(), k.begin(), ::tolower);
    if (k == "original") kind = kSVImageTypeOriginal;
    else if (k == "enhanced") kind = kSVImageTypeEnhanced;
    else if (k == "display") kind = kSVImageTypeDisplay;
    else if (k == "preview") kind = kSVImageTypePreview;
    else return SVCommandFail(command, SVExitUsage, "--kind needs original, enhanced, display or preview");
    // Removes the option and its value: `doc 2 --kind original out.jpg` becomes `doc 2 out.jpg`,
    // which the count check below and args[1] and args[2] rely on. The loop stops here because the
    // positions have shifted.
    args.erase(args.begin() + static_cast<long>(i), args.begin() + static_cast<long>(i) + 2);
    break;
  }
  SVDocumentCommandOptions options;
  auto opened = SVOpenOneDocumentScreen(command, args, false, options,
                                        {2, 2, "give a document, a page number and an output file"});
  if (!opened) return SVCommandFail(command, opened.error());
  auto screen = std::move(*opened);
  auto& vc = *screen->controller;
  auto shown = SVShowPageFullSize(vc, args[1]);
  if (!shown) return SVCommandFail(command, SVExitStatusForError(shown.error()), shown.error().message);
  const long page = *shown;
  auto url = vc.doc()->imageURLOfTypeForPage(kind, page);
  std::error_code ec;
  // A page need not have an image of each kind. With `ec`, a path that cannot be examined counts
  // as no image instead of throwing.
  if (!url || !fs::is_regular_file(url->path(), ec))
    return SVCommandFail(command, SVExitFailed, "page " + args[1] + " has no " + kind + " image");
  auto bytes = NSFileManager::contentsAtPath(url->path());
  if (!bytes) return SVCommandFail(command, SVExitFailed, bytes.error().message);
  // Made absolute so that the printed path still holds in another working directory.
  const fs::path out = fs::absolute(args[2]);
  if (auto written = NSFileManager::writeDataAtomically(out, *bytes); !written)
    return SVCommandFail(command, SVExitFailed, "cannot write '" + out.string() + "': " + written.error().message);
  std::printf("%s\n", out.string().c_str());
  return SVExitOK;
}
