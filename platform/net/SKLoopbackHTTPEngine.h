// platform/net/SKLoopbackHTTPEngine.h — the HTTP side of SKLoopbackHTTPServer: cpp-httplib's
// server, reached through a module of its own (platform/loopbackserver) that is loaded when a
// server first starts.
//
// cpp-httplib's library initialises OpenSSL as it is loaded (its error strings and every cipher
// and digest); linked into the program, every start of every command paid for that, though only
// a sign-in listens on the loopback.
#pragma once

#include <functional>

#include "platform/net/SKLoopbackHTTPServer.h"

class SKLoopbackHTTPEngine {
 public:
  // Called on the server's threads for every request; the answer is sent as it stands.
  using Answer = std::function<SKLoopbackHTTPServer::Response(const SKLoopbackHTTPServer::Request&)>;

  virtual ~SKLoopbackHTTPEngine() = default;
  // Binds 127.0.0.1 on a port the system picks: the port, or 0 when none can be bound.
  virtual int bind() = 0;
  // Accepts and answers connections until stop(); blocks.
  virtual void listen() = 0;
  // Ends listen(); only takes effect once listen() runs (so a caller repeats it until then).
  virtual void stop() = 0;
};

// The module's entry point (C linkage, looked up by name): a server that answers every request
// through `answer`, owned by the caller.
extern "C" SKLoopbackHTTPEngine* SKLoopbackHTTPEngineMake(const SKLoopbackHTTPEngine::Answer* answer);
inline constexpr const char* kSKLoopbackHTTPEngineMakeSymbol = "SKLoopbackHTTPEngineMake";
// The module's file, looked for beside our libraries.
inline constexpr const char* kSKLoopbackHTTPEngineModuleName = "libplatform_loopbackserver.so";
