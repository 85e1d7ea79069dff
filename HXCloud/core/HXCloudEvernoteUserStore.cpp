#include "HXCloud/core/HXCloudEvernoteUserStore.h"

#include <thrift/protocol/TBinaryProtocol.h>
#include <thrift/transport/TBufferTransports.h>

#include "hxcloud_evernote/UserStore.h"
#include "platform/net/NSURLRequest.h"

using apache::thrift::protocol::TBinaryProtocol;
using apache::thrift::transport::TMemoryBuffer;

HXCloudOAuth2Outcome<HXCloudEvernoteUser> HXCloudEvernoteGetUser(const URL& userStoreURL,
                                                                 const std::string& authenticationToken,
                                                                 double timeoutSeconds) {
  HXCloudOAuth2Outcome<HXCloudEvernoteUser> out;
  auto outgoing = std::make_shared<TMemoryBuffer>();
  auto incoming = std::make_shared<TMemoryBuffer>();
  hxcloud_evernote::UserStoreClient client(std::make_shared<TBinaryProtocol>(incoming),
                                           std::make_shared<TBinaryProtocol>(outgoing));
  try {
    client.send_getUser(authenticationToken);
  } catch (const std::exception& e) {
    out.failure.message = std::string("The request could not be written: ") + e.what();
    return out;
  }
  std::string body = outgoing->getBufferAsString();
  NSURLRequest request(userStoreURL, timeoutSeconds);
  request.setHTTPMethod("POST");
  request.setValueForHTTPHeaderField("application/x-thrift", "Content-Type");
  request.setValueForHTTPHeaderField("application/x-thrift", "Accept");
  request.setHTTPBody(PlistData(body.begin(), body.end()));
  HXCloudHTTPAnswer answer = HXCloudSendAndWait(request);
  if (answer.error || answer.status < 200 || answer.status >= 300) {
    out.failure.httpStatus = answer.status;
    out.failure.message = answer.error ? answer.error->message
                                       : "The service refused the request (HTTP " + std::to_string(answer.status) + ").";
    return out;
  }
  incoming->resetBuffer(const_cast<uint8_t*>(answer.data.data()), static_cast<uint32_t>(answer.data.size()),
                        TMemoryBuffer::COPY);
  hxcloud_evernote::User user;
  try {
    client.recv_getUser(user);
  } catch (const hxcloud_evernote::EDAMUserException& e) {
    out.failure.kind = HXCloudOAuth2Failure::Kind::oauthError;
    out.failure.serviceCode = e.errorCode;
    out.failure.message = "The service refused the request.";
    return out;
  } catch (const hxcloud_evernote::EDAMSystemException& e) {
    out.failure.kind = HXCloudOAuth2Failure::Kind::oauthError;
    out.failure.serviceCode = e.errorCode;
    out.failure.message = e.__isset.message ? e.message : "The service could not answer.";
    return out;
  } catch (const std::exception& e) {
    out.failure.message = std::string("The service's answer could not be read: ") + e.what();
    return out;
  }
  HXCloudEvernoteUser result;
  if (user.__isset.id) result.id = user.id;
  if (user.__isset.username) result.username = user.username;
  if (user.__isset.email) result.email = user.email;
  if (user.__isset.name) result.name = user.name;
  out.value = std::move(result);
  return out;
}
