// platform/analytics/SKAnalytics.h — the analytics and crash-reporting client. Nothing leaves
// the machine: events, user properties and recorded errors go to the log (and are kept in
// memory for the run, so the program and its tests can see what was reported).
// Thread-safe.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "platform/base/Error.h"
#include "platform/base/PlistValue.h"

struct SKAnalyticsEvent {
  std::string name;
  PlistDictionary parameters;
};

class SKAnalytics {
 public:
  static SKAnalytics& sharedInstance();

  // Starts the client (once; later calls do nothing).
  void start();
  bool isStarted() const;

  // Logs the event "name" with its parameters.
  void logEvent(const std::string& name, const PlistDictionary& parameters = {});
  // Sets the user property `name` to `value`.
  void setUserPropertyForName(const std::string& value, const std::string& name);
  // Records a non-fatal error with the crash reporter.
  void recordError(const NSError& error);

  std::vector<SKAnalyticsEvent> events() const;
  PlistDictionary userProperties() const;
  std::vector<NSError> recordedErrors() const;
  // Forgets everything reported so far and the started state (tests).
  void reset();

 private:
  SKAnalytics() = default;
  mutable std::mutex mutex_;  // guards everything below
  bool started_ = false;
  std::vector<SKAnalyticsEvent> events_;
  PlistDictionary userProperties_;
  std::vector<NSError> errors_;
};
