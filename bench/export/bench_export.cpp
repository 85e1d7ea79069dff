// The zip of a 40-page document's page JPEGs against `zip -0 -q` of the same JPEG files, in one
// run (the whole-command figures are export_files.py's).
//
// Goal: createZipWithJpegs of 40 pages at most 1.2 × `zip -0 -q` of the same files.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>

#include "bench/common/BenchHome.h"
#include "bench/common/BenchJPEG.h"
#include "Skanvo/core/SVDocument.h"
#include "Skanvo/sharing/SVDocument+Export.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/AppHome.h"

namespace fs = std::filesystem;

namespace {

fs::path gRoot;
constexpr int kPages = 40;

bool wait(const std::function<void(UIDocument::CompletionHandler)>& op) {
  std::optional<bool> result;
  op([&](bool ok) { result = ok; });
  MainRunLoop::runUntil([&] { return result.has_value(); }, 60);
  return result.value_or(false);
}

// An open document of 40 letter pages, each enhanced image a JPEG of its own (about 300 KB).
std::shared_ptr<SVDocument> document() {
  static std::shared_ptr<SVDocument> doc = [] {
    auto d = std::make_shared<SVDocument>(URL::fileURLWithPath((gRoot / "Letter.skanvo").string()));
    wait([&](auto c) { d->saveToURLForSaveOperationCompletionHandler(d->fileURL(), UIDocumentSaveOperation::ForCreating, c); });
    for (int i = 0; i < kPages; ++i) {
      const fs::path jpeg = benchWriteJPEG(gRoot / ("page" + std::to_string(i) + ".jpg"), 1530, 1980);
      const long index = d->addPage().value();
      if (!d->setImageURLOfTypeForPage(URL::fileURLWithPath(jpeg.string()), kSVImageTypeEnhanced, index)) std::abort();
      d->setPaperSizeOfUnitsForPage(CGSizeMake(8.5, 11), "inches", index);
    }
    wait([&](auto c) { d->saveWithCompletionHandler(c); });
    return d;
  }();
  return doc;
}

void BM_ZipOfPageJPEGs(benchmark::State& state) {
  auto doc = document();
  for (auto _ : state) {
    auto zip = SVDocument_Export::createZipWithJpegs(*doc);
    if (!zip) return state.SkipWithError(zip.error().message.c_str());
  }
}
BENCHMARK(BM_ZipOfPageJPEGs)->Unit(benchmark::kMillisecond)->UseRealTime();

// The peer: `zip -0 -q` of the same page JPEGs (the files the export copies out of the package).
void BM_ZipCommandPeer(benchmark::State& state) {
  auto doc = document();
  std::string command = "cd '" + (fs::path(doc->fileURL().path()) / "Images" / "Enhanced").string() +
                        "' && rm -f '" + (gRoot / "peer.zip").string() + "' && zip -0 -q '" + (gRoot / "peer.zip").string() + "'";
  for (long i = 0; i < doc->numberOfPages(); ++i) command += " " + fs::path(*doc->imagePathOfTypeForPage(kSVImageTypeEnhanced, i)).filename().string();
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) return state.SkipWithError("zip failed");
  }
}
BENCHMARK(BM_ZipCommandPeer)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return benchRunInScratchHome(argc, argv, gRoot); }
