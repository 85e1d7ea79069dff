// platform/print/UIPrintInteractionController.h — the print sheet. There is one shared sheet,
// and only where printing is possible (SKPrintSpooler knows a destination). The sheet shown here
// has no drawing: whoever stands in for the user presses its Print button (print()) or takes it
// down (dismissAnimated); the completion handler hears the outcome once per presentation.
//
// Main queue only. print() hands the job to the spooler on a worker queue and answers on the
// main queue.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/Error.h"
#include "platform/base/PlistValue.h"
#include "platform/print/SKPrintSpooler.h"
#include "platform/print/UIPrintInfo.h"
#include "platform/uikit/UIBarButtonItem.h"

class UIPrintInteractionController;
using UIPrintInteractionControllerPtr = std::shared_ptr<UIPrintInteractionController>;

class UIPrintInteractionControllerDelegate {
 public:
  virtual ~UIPrintInteractionControllerDelegate() = default;
};

class UIPrintInteractionController : public std::enable_shared_from_this<UIPrintInteractionController> {
 public:
  // (controller, completed, error): completed is true only when the job reached the spooler.
  using CompletionHandler = std::function<void(UIPrintInteractionController&, bool completed, const std::optional<NSError>&)>;

  // The shared sheet, or nullptr when nothing can be printed here (no destination).
  static UIPrintInteractionControllerPtr sharedPrintController();
  // Whether `data` is something the printer path takes: a PDF ("%PDF-" at the start).
  static bool canPrintData(const PlistData& data);

  void setDelegate(std::weak_ptr<UIPrintInteractionControllerDelegate> d) { delegate_ = std::move(d); }
  const UIPrintInfo& printInfo() const { return printInfo_; }
  void setPrintInfo(UIPrintInfo info) { printInfo_ = std::move(info); }
  bool showsPageRange() const { return showsPageRange_; }
  void setShowsPageRange(bool v) { showsPageRange_ = v; }
  const PlistData& printingItem() const { return printingItem_; }
  void setPrintingItem(PlistData data) { printingItem_ = std::move(data); }

  // Shows the sheet anchored at `item` (may be null); false when it is shown already or there
  // is nothing printable to show. `completion` is kept for this presentation.
  bool presentFromBarButtonItemAnimatedCompletionHandler(const UIBarButtonItemPtr& item, bool animated,
                                                         CompletionHandler completion);
  bool isPresented() const { return presented_; }
  // The sheet's Print button: the printing item goes to the spooler as one job; the completion
  // answers with the outcome (on the main queue). False when no sheet is shown.
  bool print();
  // Takes the sheet down without printing: completion(false, no error). Nothing when not shown.
  void dismissAnimated(bool animated);
  // The last job the sheet sent (tests and the command line report it).
  const std::optional<SKPrintJob>& lastJob() const { return lastJob_; }

  UIPrintInteractionController() = default;

 private:
  void finish(bool completed, const std::optional<NSError>& error);
  std::weak_ptr<UIPrintInteractionControllerDelegate> delegate_;
  UIPrintInfo printInfo_;
  bool showsPageRange_ = false;
  PlistData printingItem_;
  bool presented_ = false;
  bool printing_ = false;
  CompletionHandler completion_;
  std::optional<SKPrintJob> lastJob_;
};
