/*
 * Makes one blocking exchange with the user service. The protocol module turns the token into
 * request bytes, HXCloudSendAndWait posts them, and the same module decodes the reply. Each step
 * that fails ends the call early with one HXCloudOAuth2Failure, filled as far as that step knows.
 */
#include "HXCloud/core/HXCloudEvernoteUserStore.h"

#include "HXCloud/core/HXCloudEvernoteProtocol.h"
#include "platform/base/SKRuntimeLibrary.h"
#include "platform/net/NSURLRequest.h"

namespace {

using WriteFunction = bool (*)(const std::string*, std::string*, std::string*);
using ReadFunction = void (*)(const std::string*, HXCloudEvernoteAnswer*);

// The protocol module's entry points, or why they cannot be had; loaded once, never unloaded.
struct ProtocolModule {
  WriteFunction write = nullptr;
  ReadFunction read = nullptr;
  std::string failure;
};

const ProtocolModule& protocolModule() {
  // The static is initialised by the first caller while concurrent callers wait. A failed load is
  // kept as well, so later calls report the same failure without trying again.
  static const ProtocolModule module = [] {
    ProtocolModule loaded;
    SKRuntimeLibrary library(SKModuleBesideLibraries(kHXCloudEvernoteModuleName), "Evernote's protocol");
    library.find(loaded.write, kHXCloudEvernoteWriteSymbol);
    library.find(loaded.read, kHXCloudEvernoteReadSymbol);
    loaded.failure = library.failure();
    return loaded;
  }();
  return module;
}

}  // namespace

Result<HXCloudEvernoteUser> HXCloudEvernoteGetUser(const URL& userStoreURL, const std::string& authenticationToken,
                                                   double timeoutSeconds) {
  HXCloudOAuth2Failure failure;
  const ProtocolModule& protocol = protocolModule();
  // Both entry points are needed, so a module that has just one of them counts as not loaded and
  // nothing is sent.
  if (!protocol.write || !protocol.read) {
    failure.message = "The request could not be written: " + protocol.failure;
    return failure.error();
  }
  std::string body, reason;
  if (!protocol.write(&authenticationToken, &body, &reason)) {
    failure.message = "The request could not be written: " + reason;
    return failure.error();
  }
  NSURLRequest request(userStoreURL, timeoutSeconds);
  request.setHTTPMethod("POST");
  request.setValueForHTTPHeaderField("application/x-thrift", "Content-Type");
  request.setValueForHTTPHeaderField("application/x-thrift", "Accept");
  request.setHTTPBody(PlistData(body.begin(), body.end()));
  HXCloudHTTPAnswer answer = HXCloudSendAndWait(request);
  // Only a status from 200 to 299 goes on to be decoded. With 404, for example, the body is
  // ignored and the status is kept in the failure.
  if (answer.error || answer.status < 200 || answer.status >= 300) {
    failure.httpStatus = answer.status;
    failure.message = answer.error ? answer.error->message
                                       : "The service refused the request (HTTP " + std::to_string(answer.status) + ").";
    return failure.error();
  }
  const std::string bytes(answer.data.begin(), answer.data.end());
  HXCloudEvernoteAnswer read;
  protocol.read(&bytes, &read);
  switch (read.kind) {
    // A member of a local variable is not moved implicitly on return; without std::move the user's
    // strings would be copied.
    case HXCloudEvernoteAnswer::Kind::user: return std::move(read.user);
    case HXCloudEvernoteAnswer::Kind::userException:
      failure.kind = HXCloudOAuth2Failure::Kind::oauthError;
      failure.serviceCode = read.errorCode;
      failure.message = "The service refused the request.";
      break;
    case HXCloudEvernoteAnswer::Kind::systemException:
      failure.kind = HXCloudOAuth2Failure::Kind::oauthError;
      failure.serviceCode = read.errorCode;
      failure.message = read.message.value_or("The service could not answer.");
      break;
    // Here failure.kind and serviceCode keep their defaults, since no error number was decoded.
    case HXCloudEvernoteAnswer::Kind::unreadable:
      failure.message = "The service's answer could not be read: " + read.message.value_or("");
      break;
  }
  return failure.error();
}
