// platform/base/Error.h — the error value every failing call returns, and Result<T>.
#pragma once

#include <cassert>
#include <map>
#include <string>
#include <utility>
#include <variant>

// An error as the components report it: a reverse-DNS domain, a small integer code and a
// user-presentable message. Errors travel as values until someone shows or logs them.
struct NSError {
  std::string domain;
  long code = 0;
  std::string message;  // localizedDescription
  // Details for the code that handles the error (a service's own error text or status), never
  // shown to the user.
  std::map<std::string, std::string> userInfo;

  NSError() = default;
  NSError(std::string domain, long code, std::string message)
      : domain(std::move(domain)), code(code), message(std::move(message)) {}

  const std::string& localizedDescription() const { return message; }
  bool operator==(const NSError&) const = default;
};

// The platform's own error domains, used by the stand-ins under platform/.
inline constexpr const char* kSKPosixErrorDomain = "NSPOSIXErrorDomain";
inline constexpr const char* kSKCocoaErrorDomain = "NSCocoaErrorDomain";

// Cocoa error codes the stand-ins use (values as the platform numbers them).
enum : long {
  NSFileNoSuchFileError = 4,
  NSFileReadUnknownError = 256,
  NSFileReadCorruptFileError = 259,
  NSFileWriteUnknownError = 512,
  NSFileWriteFileExistsError = 516,
  NSFeatureUnsupportedError = 3328,
  NSPropertyListReadCorruptError = 3840,
};

// A value or the error that stopped it. `Result<void>` carries success or an error only.
template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::move(value)) {}
  Result(NSError error) : v_(std::move(error)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { assert(ok()); return std::get<0>(v_); }
  const T& value() const& { assert(ok()); return std::get<0>(v_); }
  T&& value() && { assert(ok()); return std::get<0>(std::move(v_)); }
  T value_or(T fallback) const { return ok() ? std::get<0>(v_) : std::move(fallback); }

  const NSError& error() const { assert(!ok()); return std::get<1>(v_); }

  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

 private:
  std::variant<T, NSError> v_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(NSError error) : error_(std::move(error)), failed_(true) {}

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  const NSError& error() const { assert(failed_); return error_; }

 private:
  NSError error_;
  bool failed_ = false;
};
