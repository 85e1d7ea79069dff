// platform/net/NSURLError.h — the error domain and codes the HTTP client reports transfer
// failures with (values as the platform numbers them).
#pragma once

#include "platform/base/Error.h"

inline constexpr const char* NSURLErrorDomain = "NSURLErrorDomain";

enum : long {
  NSURLErrorUnknown = -1,
  NSURLErrorCancelled = -999,
  NSURLErrorBadURL = -1000,
  NSURLErrorTimedOut = -1001,
  NSURLErrorUnsupportedURL = -1002,
  NSURLErrorCannotFindHost = -1003,
  NSURLErrorCannotConnectToHost = -1004,
  NSURLErrorNetworkConnectionLost = -1005,
  NSURLErrorHTTPTooManyRedirects = -1007,
  NSURLErrorBadServerResponse = -1011,
  NSURLErrorNotConnectedToInternet = -1009,
  NSURLErrorUserAuthenticationRequired = -1013,
  NSURLErrorFileDoesNotExist = -1100,
  NSURLErrorDataLengthExceedsMaximum = -1103,
  NSURLErrorCannotCreateFile = -3000,
  NSURLErrorCannotOpenFile = -3001,
  NSURLErrorCannotWriteToFile = -3003,
  NSURLErrorSecureConnectionFailed = -1200,
  NSURLErrorServerCertificateUntrusted = -1202,
};

// An error of NSURLErrorDomain with `code` and the platform's description for it ("The request
// timed out." for NSURLErrorTimedOut). Unknown codes get "An unknown error occurred.".
NSError NSURLErrorWithCode(long code);
