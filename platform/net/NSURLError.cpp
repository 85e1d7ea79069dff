/*
 * Turns a numeric transfer error code into an NSError with a fixed English description, so that
 * callers need to choose only the code.
 */
#include "platform/net/NSURLError.h"

// The switch selects nothing but the text; the code itself is passed through unchanged, even when
// it has no case here.
NSError NSURLErrorWithCode(long code) {
  // Set before the switch so that text is valid on every path. NSURLErrorUnknown has no case of
  // its own and shares this wording with unlisted codes. A new code added to the enum also gets it
  // until a case is written.
  const char* text = "An unknown error occurred.";
  switch (code) {
    case NSURLErrorCancelled: text = "cancelled"; break;
    case NSURLErrorBadURL: text = "bad URL"; break;
    case NSURLErrorTimedOut: text = "The request timed out."; break;
    case NSURLErrorUnsupportedURL: text = "unsupported URL"; break;
    case NSURLErrorCannotFindHost: text = "A server with the specified hostname could not be found."; break;
    case NSURLErrorCannotConnectToHost: text = "Could not connect to the server."; break;
    case NSURLErrorNetworkConnectionLost: text = "The network connection was lost."; break;
    case NSURLErrorHTTPTooManyRedirects: text = "too many HTTP redirects"; break;
    case NSURLErrorBadServerResponse: text = "bad server response"; break;
    case NSURLErrorNotConnectedToInternet: text = "The Internet connection appears to be offline."; break;
    case NSURLErrorCannotOpenFile: text = "The file to send could not be opened."; break;
    case NSURLErrorDataLengthExceedsMaximum: text = "resource exceeds maximum size"; break;
    case NSURLErrorSecureConnectionFailed:
      text = "An SSL error has occurred and a secure connection to the server cannot be made.";
      break;
    case NSURLErrorServerCertificateUntrusted: text = "The certificate for this server is invalid."; break;
    case NSURLErrorUserAuthenticationRequired: text = "The user name or password was not accepted."; break;
    case NSURLErrorFileDoesNotExist: text = "The file does not exist."; break;
    case NSURLErrorCannotCreateFile: text = "The file could not be created."; break;
    case NSURLErrorCannotWriteToFile: text = "The file could not be written."; break;
    default: break;
  }
  return NSError(NSURLErrorDomain, code, text);
}
