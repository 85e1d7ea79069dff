/*
 * Processes scanned pages on background loops before their results are requested, then hands the
 * results over or deletes their files. Each loop claims an index under the mutex, processes that
 * page without it and stores the outcome in the page's own slot. finish brings in the final
 * settings, adds loops and waits, whereas discard stops new claims, waits and cleans up. The items
 * stay unchanged after start, so they are read without the lock.
 */
#include "HXScanner/HXPagesAhead.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <system_error>

#include "platform/dispatch/Dispatch.h"

namespace fs = std::filesystem;

namespace {

// Counts loops of all batches that have begun running, unlike loops_, which includes those still
// queued in one batch.
std::atomic<std::size_t> gLoopsRunning{0};

// What a page's result would be made of under `a` and under `b` alike, the previewed page and
// the size in inches apart.
bool sameMaking(const HXPageProcessingSettings& a, const HXPageProcessingSettings& b) {
  // The size in inches can be left out because finish writes the final one into each successful
  // result.
  return a.processingOption == b.processingOption && a.levels.low == b.levels.low && a.levels.high == b.levels.high &&
         a.dateStyle == b.dateStyle && a.ppi == b.ppi && a.jpegCompression == b.jpegCompression &&
         a.previewSize == b.previewSize && a.displaySize == b.displaySize && a.uniqueDirectory == b.uniqueDirectory;
}

}  // namespace

std::shared_ptr<HXPagesAhead> HXPagesAhead::start(std::vector<HXScannerItem> items, HXPageProcessingSettings settings,
                                                  std::vector<bool> saveOnly, unsigned long workers) {
  std::shared_ptr<HXPagesAhead> batch(new HXPagesAhead());
  batch->results_.resize(items.size());
  // A `saveOnly` shorter than `items` leaves the rest ordinary: three items with {false, true}
  // give order_ {0, 2} and saveOnly_ {1}.
  for (std::size_t i = 0; i < items.size(); ++i) {
    (i < saveOnly.size() && saveOnly[i] ? batch->saveOnly_ : batch->order_).push_back(i);
  }
  batch->items_ = std::move(items);
  batch->settings_ = std::move(settings);
  batch->settings_.previewPage.reset();
  workers = std::max<unsigned long>(1, workers);
  {
    std::lock_guard lock(batch->mutex_);
    batch->loops_ = workers;
  }
  for (unsigned long w = 0; w < workers; ++w) {
    // The captured pointer keeps the batch alive until its loops end, even if the caller drops its
    // own.
    batch->group_.async(DispatchQueue::global(), [batch] { batch->work(); });
  }
  return batch;
}

// The caller holds mutex_. Save-only pages wait until finish has begun and then go first;
// advancing the position with the claim gives each index out once.
std::optional<std::size_t> HXPagesAhead::claimLocked() {
  if (finishing_ && nextSaveOnly_ < saveOnly_.size()) return saveOnly_[nextSaveOnly_++];
  if (!stopped_ && next_ < order_.size()) return order_[next_++];
  return std::nullopt;
}

void HXPagesAhead::work() {
  ++gLoopsRunning;
  for (;;) {
    std::size_t index;
    HXPageProcessingSettings settings;
    {
      std::lock_guard lock(mutex_);
      auto claimed = claimLocked();
      if (!claimed) {
        // Lowered under the same lock as the failed claim, so finish never counts a loop that has
        // already decided to leave.
        --loops_;
        break;
      }
      index = *claimed;
      // Copied for each page: settings replaced by finish reach later claims, while a page in
      // progress keeps the old ones.
      settings = settings_;
    }
    auto page = HXDocumentResultsPreviewController::processPageWithSettings(items_[index], settings);
    std::lock_guard lock(mutex_);
    results_[index] = std::move(page);
    ++made_;
    // Runs with mutex_ held, so calls come one at a time and a slow callback holds up the other
    // loops.
    if (pageMade_) pageMade_();
  }
  --gLoopsRunning;
}

void HXPagesAhead::stop() {
  std::lock_guard lock(mutex_);
  // Pages already claimed still run to their end.
  stopped_ = true;
}

bool HXPagesAhead::matches(const std::vector<HXScannerItem>& items, const HXPageProcessingSettings& settings) const {
  if (items.size() != items_.size()) return false;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (!(items[i].full == items_[i].full) || items[i].corners != items_[i].corners ||
        items[i].paperSize != items_[i].paperSize) {
      return false;
    }
  }
  std::lock_guard lock(mutex_);
  return sameMaking(settings, settings_);
}

std::vector<Result<HXScannerPageResult>> HXPagesAhead::finish(const HXPageProcessingSettings& settings,
                                                              unsigned long inFlight,
                                                              const std::function<void()>& pageMade) {
  unsigned long more = 0;
  {
    std::lock_guard lock(mutex_);
    settings_ = settings;
    // Lifts an earlier stop, so ordinary pages left unclaimed are made now.
    stopped_ = false;
    finishing_ = true;
    pageMade_ = pageMade;
    if (pageMade_) {
      // Catches up on pages made before the callback was set, so its calls add up to the full
      // count.
      for (std::size_t n = 0; n < made_; ++n) pageMade_();
    }
    const std::size_t left = (order_.size() - next_) + (saveOnly_.size() - nextSaveOnly_);
    // With inFlight 4, one loop running and two pages left, three more are wanted and the next
    // line cuts them to two.
    more = std::max<unsigned long>(1, inFlight > loops_ ? inFlight - loops_ : 0);
    more = static_cast<unsigned long>(std::min<std::size_t>(more, std::max<std::size_t>(1, left)));
    loops_ += more;
  }
  for (unsigned long w = 0; w < more; ++w) group_.async(DispatchQueue::global(), [this] { work(); });
  // Waits without the lock, which the loops need to finish; it also keeps `this` valid for the
  // loops just added.
  group_.wait(-1);

  std::lock_guard lock(mutex_);
  pageMade_ = nullptr;
  std::vector<Result<HXScannerPageResult>> outcomes;
  outcomes.reserve(results_.size());
  for (auto& result : results_) {
    if (!result) {
      outcomes.push_back(NSError("HXPagesAhead", 1, "the page was not made"));
      continue;
    }
    if (*result) (**result)[HXDocumentScannerControllerEnhancedDimensions] = HXPageResultValueWithSize(settings.dims);
    outcomes.push_back(std::move(*result));
  }
  results_.clear();
  return outcomes;
}

void HXPagesAhead::discard() {
  stop();
  // Waiting first ensures that no loop can store a result, and with it new files, after the
  // cleanup.
  group_.wait(-1);
  std::lock_guard lock(mutex_);
  std::error_code ec;
  for (const auto& result : results_) {
    if (!result || !*result) continue;
    for (const char* key : {HXDocumentScannerControllerEnhancedImage, HXDocumentScannerControllerPreviewImage,
                            HXDocumentScannerControllerDisplayImage}) {
      auto it = (*result)->find(key);
      if (it == (*result)->end()) continue;
      // Only URL values name a file; a removal error is ignored so that the remaining files are
      // still tried.
      if (const URL* url = it->second.asURL()) fs::remove(url->path(), ec);
    }
  }
  results_.assign(results_.size(), std::nullopt);
}

std::size_t HXPagesAhead::pagesMade() const {
  std::lock_guard lock(mutex_);
  return made_;
}

std::size_t HXPagesAhead::loopsRunning() { return gLoopsRunning.load(); }
