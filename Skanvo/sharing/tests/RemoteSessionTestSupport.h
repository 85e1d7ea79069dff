// What the session tests share: a delegate that writes down what it hears, and a keychain in the
// test's own home.
#pragma once

#include <string>
#include <vector>

#include "Skanvo/sharing/HXSession.h"
#include "platform/dispatch/MainRunLoop.h"
#include "platform/security/SKKeychain.h"
#include "platform/testing/TempHome.h"

// Gives session tests a keychain in a temporary home and a delegate that turns callbacks into
// plain data. SessionTestHome reloads the shared keychain once its temporary home exists and again
// before that home goes. SessionRecorder adds one word to its events for each finished or failed
// operation and only counts progress reports, so a test can compare the order of results without
// progress getting in the way. A test reads the events directly when the session answers within
// the call, and pumps the main queue with waitForEvent when it answers later.
struct SessionTestHome {
  TempHome home;
  SessionTestHome() { SKKeychain::sharedKeychain().reload(); }
  ~SessionTestHome() { SKKeychain::sharedKeychain().reload(); }
};

struct SessionRecorder : HXSessionDelegate {
  std::vector<std::string> events;
  std::vector<HXAttributesPtr> contents;
  // The error of the latest failure. A success does not clear it, so read it together with the
  // last event; a failure reported without an error empties it.
  std::optional<NSError> error;
  int uploadProgressReports = 0;
  int downloadProgressReports = 0;
  // Values from upload reports only; downloads are merely counted.
  std::vector<float> progress;

  void sessionLoadedDirectory(HXSession&, const std::vector<HXAttributesPtr>& listed) override {
    contents = listed;
    events.push_back("loaded");
  }
  void sessionLoadDirectoryFailedWithError(HXSession&, const NSError& failure) override {
    error = failure;
    events.push_back("loadFailed");
  }
  void sessionUploadedFileWithAttributesToFileWithAttributes(HXSession&, const HXAttributesPtr&,
                                                             const HXAttributesPtr&) override {
    events.push_back("uploaded");
  }
  void sessionUpdatedUploadProgressForFileWithAttributes(HXSession&, const HXAttributesPtr& destination) override {
    ++uploadProgressReports;
    // A report without a numeric progress value is stored as -1, which keeps it apart from a real
    // 0.
    progress.push_back(static_cast<float>(
        (*destination)[kHXFileProgressInfoKey][kHXFileProgressValueKey].asReal().value_or(-1)));
  }
  void sessionUploadFileWithAttributesToFileWithAttributesFailedWithError(HXSession&, const HXAttributesPtr&,
                                                                          const HXAttributesPtr&,
                                                                          const std::optional<NSError>& failure) override {
    error = failure;
    events.push_back("uploadFailed");
  }
  void sessionDownloadedFileWithAttributesToFileWithAttributes(HXSession&, const HXAttributesPtr&,
                                                               const HXAttributesPtr&) override {
    events.push_back("downloaded");
  }
  void sessionUpdatedDownloadProgressForFileWithAttributes(HXSession&, const HXAttributesPtr&) override {
    ++downloadProgressReports;
  }
  void sessionDownloadFileWithAttributesToFileWithAttributesFailedWithError(HXSession&, const HXAttributesPtr&,
                                                                            const HXAttributesPtr&,
                                                                            const std::optional<NSError>& failure) override {
    error = failure;
    events.push_back("downloadFailed");
  }
  void sessionDeletedFileWithAttributes(HXSession&, const HXAttributesPtr&) override { events.push_back("deleted"); }
  void sessionDeleteFileWithAttributesFailedWithError(HXSession&, const HXAttributesPtr&,
                                                      const std::optional<NSError>& failure) override {
    error = failure;
    events.push_back("deleteFailed");
  }

  // Pumps the main queue until something was heard (at most `seconds`).
  bool waitForEvent(double seconds = 30) {
    // Only events after this point count. If the operation already answered before this call, the
    // wait runs to its limit and returns false.
    std::size_t before = events.size();
    return MainRunLoop::runUntil([&] { return events.size() > before; }, seconds);
  }
};
