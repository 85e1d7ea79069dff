/*
 * Keeps events, user properties and errors in memory beside their log lines, with one mutex over
 * all of it. Reports are stored whether or not start() has run, since only start() and isStarted()
 * look at the flag.
 */
#include "platform/analytics/SKAnalytics.h"

#include "platform/base/Log.h"

SKAnalytics& SKAnalytics::sharedInstance() {
  static SKAnalytics shared;
  return shared;
}

void SKAnalytics::start() {
  std::lock_guard lock(mutex_);
  // Test and set share one lock, so threads racing to start produce a single log line.
  if (started_) return;
  started_ = true;
  SK_LOG_INFO("analytics and crash reporting started (local log only)");
}

bool SKAnalytics::isStarted() const {
  std::lock_guard lock(mutex_);
  return started_;
}

void SKAnalytics::logEvent(const std::string& name, const PlistDictionary& parameters) {
  // Logged before the lock is taken, so with several threads the log order can differ from the
  // order in events_.
  SK_LOG_INFO("analytics event {} {}", name, PlistValue(parameters).toJSONString());
  std::lock_guard lock(mutex_);
  events_.push_back({name, parameters});
}

void SKAnalytics::setUserPropertyForName(const std::string& value, const std::string& name) {
  SK_LOG_INFO("analytics user property {} = {}", name, value);
  std::lock_guard lock(mutex_);
  userProperties_[name] = value;
}

void SKAnalytics::recordError(const NSError& error) {
  SK_LOG_WARN("recorded error {} {}: {}", error.domain, error.code, error.message);
  std::lock_guard lock(mutex_);
  errors_.push_back(error);
}

std::vector<SKAnalyticsEvent> SKAnalytics::events() const {
  // The copy is made under the lock, so a caller can walk it while other threads report.
  std::lock_guard lock(mutex_);
  return events_;
}

PlistDictionary SKAnalytics::userProperties() const {
  std::lock_guard lock(mutex_);
  return userProperties_;
}

std::vector<NSError> SKAnalytics::recordedErrors() const {
  std::lock_guard lock(mutex_);
  return errors_;
}

void SKAnalytics::reset() {
  std::lock_guard lock(mutex_);
  started_ = false;
  events_.clear();
  userProperties_.clear();
  errors_.clear();
}
