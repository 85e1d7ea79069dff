// Skanvo/browser/tests/BrowserFixture.h — a test's own app home with saved document packages and a
// browser built over them.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Skanvo/browser/SVRootDocumentController.h"
#include "Skanvo/core/CloudManager.h"
#include "Skanvo/core/UIDocument+HXBase.h"
#include "Skanvo/core/tests/LegacyStoreFixture.h"
#include "platform/dispatch/MainRunLoop.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/testing/TempHome.h"

namespace browser_fixture {

namespace fs = std::filesystem;

// Asks the shared manager on each call and keeps no path of its own.
inline fs::path documentsFolder() { return CloudManager::sharedManager().documentsDirectoryURL().path(); }

// What makePackage writes. The trailing defaults let a test give just a name, or everything down
// to the date as in {"Old", 1, {}, {}, 1000}.
struct PackageSpec {
  PackageSpec(std::string name, int pages = 1, std::vector<std::string> tags = {}, std::string password = {},
              std::optional<double> modified = std::nullopt)
      : name(std::move(name)), pages(pages), tags(std::move(tags)), password(std::move(password)), modified(modified) {}
  // Without the extension, which makePackage adds.
  std::string name;
  int pages;
  std::vector<std::string> tags;
  std::string password;
  std::optional<double> modified;  // seconds since 1970 for the folder's date
};

// A saved package in the documents folder.
inline URL makePackage(const PackageSpec& spec, const fs::path& scratch) {
  // `true` marks the URL as a folder, since a package is one.
  auto url = URL::fileURLWithPath((documentsFolder() / (spec.name + ".skanvo")).string(), true);
  auto package = std::make_shared<SVDocument>(url);
  // The package is created on disk first; pages, tags and password are then added and written by
  // the second save.
  EXPECT_TRUE(UIDocument_HXBase::saveForCreating(package).ok());
  // The picture stays in the scratch folder afterwards, and the list tests use "Doc-preview.jpg"
  // again for an extra page.
  fs::path preview = scratch / (spec.name + "-preview.jpg");
  legacy_fixture::writeFile(preview, legacy_fixture::jpegBytes(30, 40, 90));
  for (int i = 0; i < spec.pages; ++i) {
    long index = package->addPage().value();
    for (const char* kind : {kSVImageTypeEnhanced, kSVImageTypePreview})
      EXPECT_TRUE(package->setImageURLOfTypeForPage(URL::fileURLWithPath(preview.string()), kind, index).ok());
  }
  if (!spec.tags.empty()) package->setTags(spec.tags);
  if (!spec.password.empty()) package->setPassword(spec.password);
  EXPECT_TRUE(UIDocument_HXBase::save(package).ok());
  EXPECT_TRUE(UIDocument_HXBase::close(package).ok());
  // Has to come last, because writing into the package would change the folder's date again.
  if (spec.modified) {
    using namespace std::chrono;
    // Fractional seconds are turned into the system clock's ticks, and from_sys then moves them to
    // the file clock, whose zero point may differ.
    const auto since = duration_cast<system_clock::duration>(duration<double>(*spec.modified));
    fs::last_write_time(url.path(), fs::file_time_type::clock::from_sys(system_clock::time_point(since)));
  }
  return url;
}

// A browser whose view is loaded (its list built) in a window.
inline SVRootDocumentControllerPtr makeBrowser(CGRect frame = CGRectMake(0, 0, 375, 667)) {
  // Packages and defaults that the list depends on must be in place before this call.
  auto browser = std::make_shared<SVRootDocumentController>();
  browser->loadViewIfNeeded();
  browser->collectionView()->setFrame(frame);
  MainRunLoop::drainUntilIdle(5);
  return browser;
}

// Runs an import to its end; the imported URLs, or the first refusal.
inline Result<std::vector<URL>> importAndWait(const SVRootDocumentControllerPtr& browser, const std::vector<URL>& files) {
  std::optional<SVImportOutcome> outcome;
  browser->importFiles(files, [&](SVImportOutcome finished) { outcome = std::move(finished); });
  EXPECT_TRUE(MainRunLoop::runUntil([&] { return outcome.has_value(); }, 60)) << "the import did not finish";
  if (!outcome) return NSError("test", 1, "the import did not finish");
  // One failure makes the whole result an error, even if other files were imported.
  if (!outcome->failures.empty()) return outcome->failures.front();
  return outcome->imported;
}

// Keeps the list's order, so comparing the result checks sorting as well as content.
inline std::vector<std::string> names(const std::vector<SVFileRepresentationPtr>& list) {
  std::vector<std::string> out;
  for (const auto& entry : list) out.push_back(entry->fileName());
  return out;
}

}  // namespace browser_fixture
