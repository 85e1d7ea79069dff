// platform/print/UIPrintInteractionController.cpp — see UIPrintInteractionController.h.
#include "platform/print/UIPrintInteractionController.h"

#include <cstring>

#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSUUID.h"

// The sheet is made once, but the destination is looked up at each call, so the answer can change
// between nullptr and the sheet. Without a recording folder that lookup goes through CUPS and may
// block.
UIPrintInteractionControllerPtr UIPrintInteractionController::sharedPrintController() {
  static const UIPrintInteractionControllerPtr shared = std::make_shared<UIPrintInteractionController>();
  if (!SKPrintSpooler::destinationName()) return nullptr;
  return shared;
}

bool UIPrintInteractionController::canPrintData(const PlistData& data) {
  static constexpr char kMagic[] = "%PDF-";
  // sizeof kMagic is 6 with the terminator, so data needs at least 7 bytes, while only the 5
  // visible characters are compared.
  return data.size() > sizeof kMagic && std::memcmp(data.data(), kMagic, sizeof kMagic - 1) == 0;
}

bool UIPrintInteractionController::presentFromBarButtonItemAnimatedCompletionHandler(const UIBarButtonItemPtr&, bool,
                                                                                      CompletionHandler completion) {
  if (presented_ || !canPrintData(printingItem_)) return false;
  presented_ = true;
  completion_ = std::move(completion);
  return true;
}

bool UIPrintInteractionController::print() {
  if (!presented_ || printing_) return false;
  printing_ = true;
  // `self` keeps the controller alive until the answer; the item and info are copied here so that
  // later setters cannot alter a running job.
  auto self = shared_from_this();
  PlistData data = printingItem_;
  UIPrintInfo info = printInfo_;
  DispatchQueue::global()->async([self, data = std::move(data), info] {
    // The spooler reads a file; the job's bytes stay private to the app until CUPS has them.
    const auto file = AppHome::temporaryDirectory() / ("print-" + NSUUID::UUIDString() + ".pdf");
    // Only a starting value: both branches below replace it.
    Result<SKPrintJob> job = NSError(kSKPrintErrorDomain, SKPrintSpoolError, "");
    if (auto written = NSFileManager::writeDataAtomically(file, data, 0600); !written) {
      job = NSError(kSKPrintErrorDomain, SKPrintSpoolError, "the print file could not be written: " + written.error().message);
    } else {
      job = SKPrintSpooler::submit(file, info);
    }
    std::error_code ec;
    std::filesystem::remove(file, ec);
    DispatchQueue::main()->async([self, job = std::move(job)] {
      // Cleared before finish(), so that the completion handler can present and print again.
      self->printing_ = false;
      if (job) {
        self->lastJob_ = *job;
        self->finish(true, std::nullopt);
      } else {
        self->finish(false, job.error());
      }
    });
  });
  return true;
}

void UIPrintInteractionController::dismissAnimated(bool) {
  // While a job is running the sheet stays, because the print itself will give the one answer.
  if (!presented_ || printing_) return;
  finish(false, std::nullopt);
}

void UIPrintInteractionController::finish(bool completed, const std::optional<NSError>& error) {
  // The state is reset before the handler runs; a handler that presents the sheet again would
  // otherwise have its new completion wiped.
  presented_ = false;
  auto completion = std::move(completion_);
  completion_ = nullptr;
  if (completion) completion(*this, completed, error);
}
