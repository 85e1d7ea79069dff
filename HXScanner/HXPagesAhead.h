// HXScanner/HXPagesAhead.h — the pages of a batch made while its last page is previewed, before
// the tap on Save, with the settings the preview shows. The save takes them when it comes with the
// same pages and settings, and goes on handing out the pages not yet begun; otherwise they are
// thrown away and the save makes every page itself.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "HXScanner/HXDocumentResultsPreviewController.h"
#include "HXScanner/HXScannerItem.h"
#include "platform/base/Error.h"
#include "platform/dispatch/DispatchGroup.h"

class HXPagesAhead {
 public:
  // Starts `workers` (at least 1) loops on the global queue that make the pages of `items` with
  // `settings`, one page at a time each, in page order, leaving out the pages `saveOnly` marks
  // (the previewed page, which the save takes from memory). `settings` must not ask for a date
  // stamp: a page stamped now would carry another time than one stamped at the save.
  static std::shared_ptr<HXPagesAhead> start(std::vector<HXScannerItem> items, HXPageProcessingSettings settings,
                                             std::vector<bool> saveOnly, unsigned long workers);
  HXPagesAhead(const HXPagesAhead&) = delete;
  HXPagesAhead& operator=(const HXPagesAhead&) = delete;

  // Hands out no further page; the pages being made are finished and kept. Any thread.
  void stop();
  // True when a save of `items` with `settings` makes the pages this batch makes: the same files,
  // corners and paper sizes in the same order, and the same settings except the previewed page and
  // its size in inches, which only the save knows.
  bool matches(const std::vector<HXScannerItem>& items, const HXPageProcessingSettings& settings) const;
  // The save's part, on the save's own queue: the pages not yet begun are handed out again, under
  // `settings`, the save-only pages first, to the loops still running and to as many more as keep
  // `inFlight` pages in flight (at least one); returns every page's outcome in page order once all
  // are made, each made page with the size in inches of `settings`. `pageMade` is called once for
  // each page made, those made before first (on the calling thread, under the batch's lock: it
  // must only hand the count on).
  std::vector<Result<HXScannerPageResult>> finish(const HXPageProcessingSettings& settings, unsigned long inFlight,
                                                  const std::function<void()>& pageMade);
  // Stops, waits until no page is being made, and removes every file the batch made. Any thread
  // but a worker of the batch.
  void discard();

  // Pages made so far (for progress and for checks).
  std::size_t pagesMade() const;
  // Loops of every batch running now in the process; 0 once every batch has been finished or
  // discarded (for checks that no work outlives its screen).
  static std::size_t loopsRunning();

 private:
  HXPagesAhead() = default;
  void work();
  std::optional<std::size_t> claimLocked();

  std::vector<HXScannerItem> items_;
  std::vector<std::size_t> order_;     // the pages the loops may make before the save
  std::vector<std::size_t> saveOnly_;  // the pages only the save's hand-out gives
  mutable std::mutex mutex_;
  HXPageProcessingSettings settings_;  // under mutex_
  std::size_t next_ = 0;               // into order_, under mutex_
  std::size_t nextSaveOnly_ = 0;       // into saveOnly_, under mutex_
  bool stopped_ = false;               // under mutex_
  bool finishing_ = false;             // under mutex_
  unsigned long loops_ = 0;            // loops queued or running, under mutex_
  std::size_t made_ = 0;               // under mutex_
  std::function<void()> pageMade_;     // under mutex_
  std::vector<std::optional<Result<HXScannerPageResult>>> results_;  // under mutex_
  DispatchGroup group_;
};
