// HXCloud/evernote/HXCloudEvernoteProtocol.cpp — the Evernote protocol module: the Thrift
// compiler's client for our interface file behind HXCloud/core/HXCloudEvernoteProtocol.h.
#include "HXCloud/core/HXCloudEvernoteProtocol.h"

#include <thrift/protocol/TBinaryProtocol.h>
#include <thrift/transport/TBufferTransports.h>

#include "hxcloud_evernote/UserStore.h"

using apache::thrift::protocol::TBinaryProtocol;
using apache::thrift::transport::TMemoryBuffer;

// Uses the generated client only to encode the call: what it sends lands in a memory buffer, and
// its input buffer stays empty because nothing is received here. All three pointers are
// dereferenced and must not be null. On failure only `error` is set and `body` keeps its old
// value.
extern "C" bool HXCloudEvernoteWriteGetUser(const std::string* token, std::string* body, std::string* error) {
  auto outgoing = std::make_shared<TMemoryBuffer>();
  hxcloud_evernote::UserStoreClient client(std::make_shared<TBinaryProtocol>(std::make_shared<TMemoryBuffer>()),
                                           std::make_shared<TBinaryProtocol>(outgoing));
  try {
    client.send_getUser(*token);
  } catch (const std::exception& e) {
    *error = e.what();
    return false;
  }
  *body = outgoing->getBufferAsString();
  return true;
}

// The reverse step: the reply's bytes are the client's input, and its output buffer goes unused.
// Every outcome is reported through answer->kind.
extern "C" void HXCloudEvernoteReadGetUser(const std::string* bytes, HXCloudEvernoteAnswer* answer) {
  // COPY gives the buffer its own bytes. The const_cast is there because the constructor takes a
  // non-const pointer; the caller's string is not written to.
  auto incoming = std::make_shared<TMemoryBuffer>(reinterpret_cast<uint8_t*>(const_cast<char*>(bytes->data())),
                                                  static_cast<uint32_t>(bytes->size()), TMemoryBuffer::COPY);
  hxcloud_evernote::UserStoreClient client(std::make_shared<TBinaryProtocol>(incoming),
                                           std::make_shared<TBinaryProtocol>(std::make_shared<TMemoryBuffer>()));
  hxcloud_evernote::User user;
  try {
    // The service's declared exceptions are thrown from here. They derive from std::exception, so
    // their handlers must stand before the general one, or each would be reported as unreadable.
    client.recv_getUser(user);
  } catch (const hxcloud_evernote::EDAMUserException& e) {
    answer->kind = HXCloudEvernoteAnswer::Kind::userException;
    answer->errorCode = e.errorCode;
    return;
  } catch (const hxcloud_evernote::EDAMSystemException& e) {
    answer->kind = HXCloudEvernoteAnswer::Kind::systemException;
    answer->errorCode = e.errorCode;
    if (e.__isset.message) answer->message = e.message;
    return;
  } catch (const std::exception& e) {
    answer->kind = HXCloudEvernoteAnswer::Kind::unreadable;
    answer->message = e.what();
    return;
  }
  answer->kind = HXCloudEvernoteAnswer::Kind::user;
  // A field the reply left out keeps the value the caller's answer already had.
  if (user.__isset.id) answer->user.id = user.id;
  if (user.__isset.username) answer->user.username = user.username;
  if (user.__isset.email) answer->user.email = user.email;
  if (user.__isset.name) answer->user.name = user.name;
}
