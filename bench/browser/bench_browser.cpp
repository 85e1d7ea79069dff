// Listing the documents as the browser does: the list built and every tile filled, as `skanvo
// list` and a user scrolling through the whole list do.
//
// Goals: with the caches filled (warm) a listing of 1,000 documents of 3 pages costs at most
// 0.2 × the same listing with the caches empty (cold); and 1,000 documents cost at most 11 × 100
// documents (the listing is linear).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "bench/common/BenchJPEG.h"
#include "Skanvo/browser/SVRootDocumentController.h"
#include "Skanvo/core/CloudManager.h"
#include "Skanvo/core/UIDocument+HXBase.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/imageio/ImageIO.h"

namespace fs = std::filesystem;

namespace {

fs::path gRoot;


// An app home whose documents folder holds `count` packages of 3 pages (each page with the
// scanner's preview size 256 × 331 for every image kind), and a browser over it.
struct Home {
  fs::path path;
  SVRootDocumentControllerPtr browser;
};

void useHome(const Home& home) {
  ::setenv("SKANVO_HOME", home.path.c_str(), 1);
  NSUserDefaults::resetStandardUserDefaults();
  NSUserDefaults::standardUserDefaults()->setBoolForKey(false, kSVShouldClearThumbCacheKey);
  NSUserDefaults::standardUserDefaults()->setBoolForKey(false, kSVShowsLegacyFilesKey);
}

Home& homeWithDocuments(int count) {
  static std::map<int, Home> homes;
  auto found = homes.find(count);
  if (found != homes.end()) {
    useHome(found->second);
    return found->second;
  }
  Home home{gRoot / ("home" + std::to_string(count)), nullptr};
  useHome(home);
  const fs::path documents = CloudManager::sharedManager().documentsDirectoryURL().path();
  const fs::path picture = benchWriteJPEG(gRoot / "preview.jpg", 256, 331);
  const fs::path first = documents / "Document 0.skanvo";
  auto package = std::make_shared<SVDocument>(URL::fileURLWithPath(first.string(), true));
  (void)UIDocument_HXBase::saveForCreating(package);
  for (int i = 0; i < 3; ++i) {
    long page = package->addPage().value();
    for (const char* kind : {kSVImageTypeEnhanced, kSVImageTypeDisplay, kSVImageTypePreview})
      (void)package->setImageURLOfTypeForPage(URL::fileURLWithPath(picture.string()), kind, page);  // fixture files exist
  }
  package->setTags({"bench", "list"});
  (void)UIDocument_HXBase::save(package);
  (void)UIDocument_HXBase::close(package);
  for (int i = 1; i < count; ++i) fs::copy(first, documents / ("Document " + std::to_string(i) + ".skanvo"), fs::copy_options::recursive);
  home.browser = std::make_shared<SVRootDocumentController>();
  home.browser->loadViewIfNeeded();
  return homes[count] = home;
}

// What one listing is: the list built, then every tile filled (from the caches, or by reading
// its package), until the main queue has nothing left to do.
void listEverything(SVRootDocumentController& browser) {
  browser.updateFileList();
  UICollectionView& view = *browser.collectionView();
  for (size_t row = 0; row < browser.fileList().size(); ++row) {
    benchmark::DoNotOptimize(browser.collectionViewCellForItemAtIndexPath(view, NSIndexPath::indexPathForItemInSection(static_cast<long>(row), 1)));
  }
  MainRunLoop::drainUntilIdle(600);
}

void emptyCaches() {
  for (const char* folder : {"FileRep", "Preview"}) {
    const fs::path path = SVListCacheFolder(folder);
    fs::remove_all(path);
    fs::create_directories(path);
  }
}

void BM_ListCold(benchmark::State& state) {
  Home& home = homeWithDocuments(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    emptyCaches();
    state.ResumeTiming();
    listEverything(*home.browser);
  }
  if (home.browser->fileList().size() != static_cast<size_t>(state.range(0))) state.SkipWithError("not every document was listed");
  if (home.browser->fileList().front()->pageCnt() != 3) state.SkipWithError("the tiles were not filled");
}

void BM_ListWarm(benchmark::State& state) {
  Home& home = homeWithDocuments(static_cast<int>(state.range(0)));
  emptyCaches();
  listEverything(*home.browser);  // fills the caches
  for (auto _ : state) listEverything(*home.browser);
  if (home.browser->fileList().front()->pageCnt() != 3) state.SkipWithError("the cached entries lost their page count");
}

BENCHMARK(BM_ListCold)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_ListWarm)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  char pattern[] = "/tmp/skanvo-bench-browser-XXXXXX";
  if (!::mkdtemp(pattern)) return 1;
  gRoot = pattern;
  ::setenv("SKANVO_LOG_LEVEL", "error", 0);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  fs::remove_all(gRoot);
  return 0;
}
