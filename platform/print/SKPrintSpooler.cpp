// platform/print/SKPrintSpooler.cpp — see SKPrintSpooler.h.
#include "platform/print/SKPrintSpooler.h"

#include <cups/cups.h>

#include <cstdlib>
#include <memory>
#include <mutex>

#include "platform/base/PlistValue.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/security/SKConfig.h"

namespace fs = std::filesystem;

namespace {

// cupsGetNamedDest hands its caller one allocated destination, so it is released as an array of
// one; the count of 1 must stay in step with that call.
struct DestDeleter {
  void operator()(cups_dest_t* dest) const { cupsFreeDests(1, dest); }
};
using DestPtr = std::unique_ptr<cups_dest_t, DestDeleter>;

// A value that is set but empty means no queue is named. As SKConfig lets an empty
// SKANVO_PRINT_PRINTER override the file, a user can return to the default printer without editing
// the file.
std::optional<std::string> configuredPrinter() {
  auto name = SKConfig::stringForKey("print.printer");
  if (name && name->empty()) return std::nullopt;
  return name;
}

// The CUPS destination jobs go to: the configured queue, else the default one.
Result<DestPtr> cupsDestination() {
  const auto name = configuredPrinter();
  // A null name asks CUPS for the default destination.
  DestPtr dest(cupsGetNamedDest(CUPS_HTTP_DEFAULT, name ? name->c_str() : nullptr, nullptr));
  if (!dest) {
    std::string why = name ? "the printer \"" + *name + "\" is not known to the print server"
                           : "no default printer is set up";
    // Statuses up to IPP_STATUS_OK_EVENTS_COMPLETE are successes, whose text would only confuse
    // the message, so a reason is added for real errors alone.
    if (cupsLastError() > IPP_STATUS_OK_EVENTS_COMPLETE) why += " (" + std::string(cupsLastErrorString()) + ")";
    return NSError(kSKPrintErrorDomain, SKPrintNoPrinterError, why);
  }
  return dest;
}

// Jobs of the recording folder are numbered in the order they came; several runs may record
// at once, so a number is taken by creating its file exclusively.
std::mutex gRecordMutex;

Result<SKPrintJob> record(const fs::path& folder, const fs::path& file, const UIPrintInfo& info) {
  // Held from the search for a number to the last write, so that two threads of this process
  // cannot settle on the same number.
  std::lock_guard lock(gRecordMutex);
  std::error_code ec;
  fs::create_directories(folder, ec);
  auto bytes = NSFileManager::contentsAtPath(file);
  if (!bytes) return NSError(kSKPrintErrorDomain, SKPrintSpoolError, "the print file could not be read: " + bytes.error().message);
  // Takes the lowest number from 1 to 99999 that has no JSON file: with job-1.json and job-3.json
  // present the next job becomes 2.
  for (int n = 1; n < 100000; ++n) {
    const fs::path json = folder / ("job-" + std::to_string(n) + ".json");
    if (fs::exists(json, ec)) continue;
    const fs::path pdf = folder / ("job-" + std::to_string(n) + ".pdf");
    // The PDF goes first and the JSON last, since the JSON is what marks a number as taken; a job
    // whose JSON exists therefore has had its PDF written.
    if (auto w = NSFileManager::writeDataAtomically(pdf, *bytes); !w)
      return NSError(kSKPrintErrorDomain, SKPrintSpoolError, w.error().message);
    PlistDictionary meta{{"printer", std::string("recording")}, {"title", info.jobName},
                         {"sides", info.sidesKeyword()}, {"format", std::string("application/pdf")}};
    if (auto w = NSFileManager::writeDataAtomically(json, PlistValue(meta).toJSONString()); !w)
      return NSError(kSKPrintErrorDomain, SKPrintSpoolError, w.error().message);
    return SKPrintJob{n, "recording"};
  }
  return NSError(kSKPrintErrorDomain, SKPrintSpoolError, "the recording folder is full");
}

}  // namespace

// The environment is read at each call, and an empty variable counts as unset.
std::optional<fs::path> SKPrintSpooler::recordingFolder() {
  if (const char* v = std::getenv("SKANVO_PRINT_SPOOL"); v && *v) return fs::path(v);
  return std::nullopt;
}

Result<std::string> SKPrintSpooler::destinationName() {
  if (recordingFolder()) return std::string("recording");
  auto dest = cupsDestination();
  if (!dest) return dest.error();
  return std::string((*dest)->name);
}

Result<SKPrintJob> SKPrintSpooler::submit(const fs::path& file, const UIPrintInfo& info) {
  if (auto folder = recordingFolder()) return record(*folder, file, info);
  auto dest = cupsDestination();
  if (!dest) return dest.error();
  cups_option_t* options = nullptr;
  int count = 0;
  // cupsAddOption may reallocate the array through `options` and returns the new count, so both
  // are carried into the next call.
  count = cupsAddOption(CUPS_SIDES, info.sidesKeyword().c_str(), count, &options);
  count = cupsAddOption("document-format", CUPS_FORMAT_PDF, count, &options);
  const int job = cupsPrintFile((*dest)->name, file.c_str(), info.jobName.c_str(), count, options);
  // Freed before the outcome is looked at, so that the failure path releases the options too.
  cupsFreeOptions(count, options);
  // CUPS reports a failed submission as job id 0.
  if (job == 0) {
    return NSError(kSKPrintErrorDomain, SKPrintJobFailedError,
                   "the printer \"" + std::string((*dest)->name) + "\" refused the job: " + cupsLastErrorString());
  }
  return SKPrintJob{job, (*dest)->name};
}
