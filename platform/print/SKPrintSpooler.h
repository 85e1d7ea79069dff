// platform/print/SKPrintSpooler.h — where print jobs go on this machine.
//
// Normally the CUPS server (libcups, cupsPrintFile): the queue named by the configuration value
// "print.printer", else the user's or the server's default destination. With
// $SKANVO_PRINT_SPOOL set to a folder, jobs are recorded there instead, one "job-N.pdf" (the
// bytes sent) and one "job-N.json" ({"printer", "title", "sides", "format"}) per job, so that a
// test or a machine without a printer sees exactly what would have been printed.
//
// Synchronous: submit() talks to the CUPS server and may take a while, so callers run it off
// the main queue. Safe from any thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/Error.h"
#include "platform/print/UIPrintInfo.h"

inline constexpr const char* kSKPrintErrorDomain = "SKPrintErrorDomain";
enum : long {
  SKPrintNoPrinterError = 1,   // no destination: no queue named, no default, or the named one is unknown
  SKPrintJobFailedError = 2,   // the server refused the job (the message carries its reason)
  SKPrintSpoolError = 3,       // the recording folder could not be written
};

struct SKPrintJob {
  int jobId = 0;
  std::string printer;
};

class SKPrintSpooler {
 public:
  SKPrintSpooler() = delete;

  // The recording folder when $SKANVO_PRINT_SPOOL names one, else nullopt.
  static std::optional<std::filesystem::path> recordingFolder();

  // The destination jobs would go to now ("recording" with the recording folder); fails with
  // SKPrintNoPrinterError when CUPS knows no such destination or the server cannot be reached.
  static Result<std::string> destinationName();

  // Sends the file at `file` (a PDF) as one job named `info.jobName`, printed on the sides
  // `info.duplex` asks. Returns the job's id and destination; fails with the errors above.
  static Result<SKPrintJob> submit(const std::filesystem::path& file, const UIPrintInfo& info);
};
