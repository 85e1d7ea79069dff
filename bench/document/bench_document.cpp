// Saving a page into a long document against a short one, and opening a long document.
//
// Goal: adding one page to a 200-page document and saving costs at most 1.5 × the same on a
// 1-page document (a save costs what changed, not the whole document), and opening a 200-page
// package takes at most 10 ms per 100 pages.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "bench/common/BenchHome.h"
#include "bench/common/BenchJPEG.h"
#include "HXScanner/HXScannerPageResult.h"
#include "Skanvo/core/SVDocument.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/imageio/ImageIO.h"

namespace fs = std::filesystem;

namespace {

fs::path gRoot;


// A scanner page result of a letter page at 180 ppi with its display and preview copies.
const HXScannerPageResult& pageResult() {
  static HXScannerPageResult result = [] {
    fs::create_directories(gRoot / "results");
    return HXScannerPageResult{
        {HXDocumentScannerControllerEnhancedImage, URL::fileURLWithPath(benchWriteJPEG(gRoot / "results/e.jpg", 1530, 1980).string())},
        {HXDocumentScannerControllerEnhancedOrientation, 0},
        {HXDocumentScannerControllerEnhancedDimensions, HXPageResultValueWithSize({8.5, 11})},
        {HXDocumentScannerControllerEnhancedUnits, "inches"},
        {HXDocumentScannerControllerCorners,
         PlistArray{HXPageResultValueWithPoint({0.1, 0.1}), HXPageResultValueWithPoint({0.9, 0.1}),
                    HXPageResultValueWithPoint({0.9, 0.9}), HXPageResultValueWithPoint({0.1, 0.9})}},
        {HXDocumentScannerControllerDisplayImage, URL::fileURLWithPath(benchWriteJPEG(gRoot / "results/d.jpg", 768, 994).string())},
        {HXDocumentScannerControllerPreviewImage, URL::fileURLWithPath(benchWriteJPEG(gRoot / "results/p.jpg", 256, 331).string())},
    };
  }();
  return result;
}

bool wait(const std::function<void(UIDocument::CompletionHandler)>& op) {
  std::optional<bool> result;
  op([&](bool ok) { result = ok; });
  MainRunLoop::runUntil([&] { return result.has_value(); }, 60);
  return result.value_or(false);
}

// A saved package of `pages` pages, made once per size.
fs::path package(int pages) {
  fs::path path = gRoot / ("Doc" + std::to_string(pages) + ".skanvo");
  if (fs::exists(path)) return path;
  auto doc = std::make_shared<SVDocument>(URL::fileURLWithPath(path.string()));
  wait([&](auto c) { doc->saveToURLForSaveOperationCompletionHandler(doc->fileURL(), UIDocumentSaveOperation::ForCreating, c); });
  for (int i = 0; i < pages; ++i) (void)doc->addDataToPageSaveOriginal(pageResult(), doc->addPage().value(), false);
  wait([&](auto c) { doc->closeWithCompletionHandler(c); });
  return path;
}

std::shared_ptr<SVDocument> open(const fs::path& path) {
  auto doc = std::make_shared<SVDocument>(URL::fileURLWithPath(path.string()));
  if (!wait([&](auto c) { doc->openWithCompletionHandler(c); })) return nullptr;
  return doc;
}

void BM_AddPageAndSave(benchmark::State& state) {
  auto doc = open(package(static_cast<int>(state.range(0))));
  if (!doc) return state.SkipWithError("open failed");
  for (auto _ : state) {
    auto page = doc->addPage();
    if (!page || !doc->addDataToPageSaveOriginal(pageResult(), *page, false)) return state.SkipWithError("page not added");
    if (!wait([&](auto c) { doc->saveWithCompletionHandler(c); })) return state.SkipWithError("save failed");
    state.PauseTiming();
    (void)doc->deletePageAtIndex(doc->numberOfPages() - 1);  // the page added above
    wait([&](auto c) { doc->saveWithCompletionHandler(c); });
    state.ResumeTiming();
  }
  state.counters["pages"] = static_cast<double>(doc->numberOfPages());
  wait([&](auto c) { doc->closeWithCompletionHandler(c); });
}
BENCHMARK(BM_AddPageAndSave)->Arg(1)->Arg(200)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Open(benchmark::State& state) {
  fs::path path = package(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto doc = open(path);
    if (!doc) return state.SkipWithError("open failed");
    benchmark::DoNotOptimize(doc->numberOfPages());
    state.PauseTiming();
    wait([&](auto c) { doc->closeWithCompletionHandler(c); });
    state.ResumeTiming();
  }
}
BENCHMARK(BM_Open)->Arg(1)->Arg(200)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return benchRunInScratchHome(argc, argv, gRoot); }
