/*
 * Asks the fingerprint service on the D-Bus system bus whether a finger can be checked, and runs
 * one check. Both public methods open their own private connection, look up the default reader and
 * send blocking requests through one helper, which turns a failed request into an error carrying
 * the D-Bus error name. A check then follows a fixed order: subscribe to the result signal, claim
 * the reader, start, wait for a final status, stop and release.
 */
#include "platform/localauthentication/FprintdBiometricBackend.h"

#include <dbus/dbus.h>

#include <chrono>
#include <memory>
#include <vector>

namespace {

constexpr const char* kService = "net.reactivated.Fprint";
constexpr const char* kManagerPath = "/net/reactivated/Fprint/Manager";
constexpr const char* kManagerInterface = "net.reactivated.Fprint.Manager";
constexpr const char* kDeviceInterface = "net.reactivated.Fprint.Device";
// A round trip to the service; it answers at once or not at all.
constexpr int kCallMilliseconds = 3000;

// libdbus requires a private connection to be closed before its last reference is dropped; unref
// alone is not enough.
struct ConnectionCloser {
  void operator()(DBusConnection* c) const {
    dbus_connection_close(c);
    dbus_connection_unref(c);
  }
};
using Connection = std::unique_ptr<DBusConnection, ConnectionCloser>;
struct MessageUnref {
  void operator()(DBusMessage* m) const { dbus_message_unref(m); }
};
using Message = std::unique_ptr<DBusMessage, MessageUnref>;

// Owns a DBusError and frees it on every path.
struct BusError {
  DBusError error;
  BusError() { dbus_error_init(&error); }
  ~BusError() { dbus_error_free(&error); }
  bool set() const { return dbus_error_is_set(&error); }
  // The null test matters because a std::string cannot be built from a null pointer; an unset
  // error reads as empty text.
  std::string name() const { return set() && error.name ? error.name : ""; }
  std::string text() const { return set() && error.message ? error.message : ""; }
};

NSError laError(long code, const std::string& message) { return NSError(kLAErrorDomain, code, message); }

Result<Connection> connect() {
  // The static initialiser runs once per process, before the first connection is opened, so
  // libdbus has its locks when several threads use it.
  static const bool threads = dbus_threads_init_default();
  (void)threads;
  BusError error;
  DBusConnection* raw = dbus_bus_get_private(DBUS_BUS_SYSTEM, &error.error);
  if (!raw) return laError(LAErrorBiometryNotAvailable, "The system bus cannot be reached: " + error.text());
  // A private connection must not end the process when the bus goes away.
  dbus_connection_set_exit_on_disconnect(raw, false);
  return Connection(raw);
}

// Calls `method` with string arguments and returns the reply, or the service's error.
Result<Message> call(DBusConnection* bus, const std::string& path, const char* interface, const char* method,
                     const std::vector<std::string>& arguments) {
  Message message(dbus_message_new_method_call(kService, path.c_str(), interface, method));
  if (!message) return laError(LAErrorBiometryNotAvailable, "Out of memory.");
  // Each argument is appended as a separate D-Bus string, in order. libdbus takes the address of
  // the char pointer and copies the text into the message.
  for (const auto& argument : arguments) {
    const char* text = argument.c_str();
    dbus_message_append_args(message.get(), DBUS_TYPE_STRING, &text, DBUS_TYPE_INVALID);
  }
  BusError error;
  DBusMessage* reply = dbus_connection_send_with_reply_and_block(bus, message.get(), kCallMilliseconds, &error.error);
  if (!reply) {
    NSError failure = laError(LAErrorBiometryNotAvailable, "The fingerprint service refused " + std::string(method) +
                                                               ": " + error.text());
    // Kept apart from the readable message so that availability() can recognise one particular
    // refusal by name.
    failure.userInfo["dbusError"] = error.name();
    return failure;
  }
  return Message(reply);
}

Result<std::string> defaultDevice(DBusConnection* bus) {
  auto reply = call(bus, kManagerPath, kManagerInterface, "GetDefaultDevice", {});
  if (!reply) return reply.error();
  const char* path = nullptr;
  BusError error;
  if (!dbus_message_get_args(reply->get(), &error.error, DBUS_TYPE_OBJECT_PATH, &path, DBUS_TYPE_INVALID) || !path)
    return laError(LAErrorBiometryNotAvailable, "The fingerprint service gave no reader.");
  // The path points into the reply, which is freed on return, so it is copied out here.
  return std::string(path);
}

}  // namespace

Result<LABiometryType> FprintdBiometricBackend::availability() {
  auto bus = connect();
  if (!bus) return bus.error();
  auto device = defaultDevice(bus->get());
  if (!device) return device.error();
  // The empty user name is the user running the program.
  auto reply = call(bus->get(), *device, kDeviceInterface, "ListEnrolledFingers", {""});
  if (!reply) {
    // The service reports a user without fingerprints as an error, not as an empty list. That one
    // name becomes "not enrolled"; other failures pass through unchanged.
    if (reply.error().userInfo.count("dbusError") &&
        reply.error().userInfo.at("dbusError") == "net.reactivated.Fprint.Error.NoEnrolledPrints")
      return laError(LAErrorBiometryNotEnrolled, "No finger is enrolled.");
    return reply.error();
  }
  char** fingers = nullptr;
  int count = 0;
  BusError error;
  if (!dbus_message_get_args(reply->get(), &error.error, DBUS_TYPE_ARRAY, DBUS_TYPE_STRING, &fingers, &count,
                             DBUS_TYPE_INVALID))
    return laError(LAErrorBiometryNotAvailable, "The fingerprint service answered in an unknown form.");
  // Unlike a single string, a string array is allocated for the caller. Only the count is needed
  // afterwards.
  dbus_free_string_array(fingers);
  if (count == 0) return laError(LAErrorBiometryNotEnrolled, "No finger is enrolled.");
  return LABiometryTypeTouchID;
}

Result<void> FprintdBiometricBackend::verify(const std::string&, const std::function<bool()>& cancelled) {
  auto bus = connect();
  if (!bus) return bus.error();
  DBusConnection* connection = bus->get();
  auto device = defaultDevice(connection);
  if (!device) return device.error();
  const std::string rule = "type='signal',interface='" + std::string(kDeviceInterface) +
                           "',member='VerifyStatus',path='" + *device + "'";
  // Subscribed before the check starts, so that an early result is not missed. With a null error
  // pointer this does not wait for the bus, but messages keep their order, so the rule is sent
  // ahead of Claim.
  dbus_bus_add_match(connection, rule.c_str(), nullptr);
  // A failed claim returns directly, as there is nothing to stop or release yet. Later failures go
  // through outcome to reach the cleanup at the end.
  if (auto claimed = call(connection, *device, kDeviceInterface, "Claim", {""}); !claimed) return claimed.error();
  // Empty means undecided; once filled, it holds either success or the error to return. A failed
  // VerifyStart fills it at once, so the loop is skipped.
  std::optional<Result<void>> outcome;
  if (auto started = call(connection, *device, kDeviceInterface, "VerifyStart", {"any"}); !started) {
    outcome = Result<void>(started.error());
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(kFprintdVerifySeconds);
  while (!outcome) {
    if (cancelled() || std::chrono::steady_clock::now() > deadline) {
      outcome = Result<void>(laError(LAErrorSystemCancel, "Authentication was cancelled."));
      break;
    }
    // Waits at most 100 ms for traffic, so cancellation and the deadline are looked at about ten
    // times a second. False means the connection is closed.
    if (!dbus_connection_read_write(connection, 100)) {
      outcome = Result<void>(laError(LAErrorSystemCancel, "The fingerprint service went away."));
      break;
    }
    // One read can bring in several messages, so the queue is drained before waiting again.
    // Signals queued during the earlier blocking calls are picked up here too.
    while (!outcome) {
      Message message(dbus_connection_pop_message(connection));
      if (!message) break;
      if (!dbus_message_is_signal(message.get(), kDeviceInterface, "VerifyStatus")) continue;
      const char* result = nullptr;
      dbus_bool_t done = false;
      BusError error;
      if (!dbus_message_get_args(message.get(), &error.error, DBUS_TYPE_STRING, &result, DBUS_TYPE_BOOLEAN, &done,
                                 DBUS_TYPE_INVALID) || !done)
        continue;  // "verify-retry-scan" and the like: the user tries again on the reader
      const std::string status = result ? result : "";
      // Only an exact match counts as success; a final status other than these two ends the check
      // as a system cancel with the status in its message.
      if (status == "verify-match") outcome = Result<void>();
      else if (status == "verify-no-match")
        outcome = Result<void>(laError(LAErrorAuthenticationFailed, "The finger was not recognised."));
      else outcome = Result<void>(laError(LAErrorSystemCancel, "The fingerprint check ended: " + status));
    }
  }
  (void)call(connection, *device, kDeviceInterface, "VerifyStop", {});
  (void)call(connection, *device, kDeviceInterface, "Release", {});
  return *outcome;
}
