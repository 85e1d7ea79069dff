// HXCloud/core/HXCloudEvernoteProtocol.h — the Thrift side of HXCloudEvernoteGetUser: the
// request's and the answer's bytes in Thrift's binary protocol, made by a module of its own
// (HXCloud/evernote) that is loaded by the first Evernote sign-in.
//
// libthrift, and the libssl it brings, were loaded by every start of every command (some 2,000
// symbol relocations of their own, resolved through the whole list of libraries before them),
// though only an Evernote sign-in speaks Thrift.
#pragma once

#include <optional>
#include <string>

#include "HXCloud/core/HXCloudEvernoteUserStore.h"

// What the service answered to getUser.
struct HXCloudEvernoteAnswer {
  enum class Kind { user, userException, systemException, unreadable };
  Kind kind = Kind::unreadable;
  HXCloudEvernoteUser user;            // kind user
  int errorCode = 0;                   // kind userException or systemException
  std::optional<std::string> message;  // the system exception's message; why it is unreadable
};

// The module's entry points (C linkage, looked up by name). The first writes the getUser call
// for `token` into `body`; false with `error` when it cannot be written. The second reads the
// answer `bytes` into `answer`.
extern "C" bool HXCloudEvernoteWriteGetUser(const std::string* token, std::string* body, std::string* error);
extern "C" void HXCloudEvernoteReadGetUser(const std::string* bytes, HXCloudEvernoteAnswer* answer);
inline constexpr const char* kHXCloudEvernoteWriteSymbol = "HXCloudEvernoteWriteGetUser";
inline constexpr const char* kHXCloudEvernoteReadSymbol = "HXCloudEvernoteReadGetUser";
// The module's file, looked for beside our libraries.
inline constexpr const char* kHXCloudEvernoteModuleName = "libHXCloudEvernote.so";
