// platform/net/SKBonjourService.h — advertises a service on the local network (DNS-SD over
// multicast DNS) through the Avahi daemon, for as long as the object lives. libavahi-client is
// opened when the first service is advertised.
#pragma once

#include <memory>
#include <string>

#include "platform/base/Error.h"

class SKBonjourService {
 public:
  // Advertises `name` with `type` ("_http._tcp", a trailing "." accepted) on `port` on every
  // interface. Fails with a POSIX-domain error (ENOENT) whose message says plainly that no Avahi
  // daemon runs (or that the library is missing), so nothing is advertised; with EIO when the
  // daemon refuses the service. Waits at most a few seconds for the daemon's first answer.
  [[nodiscard]] static Result<std::unique_ptr<SKBonjourService>> advertise(const std::string& name,
                                                                           const std::string& type, int port);
  ~SKBonjourService();  // withdraws the service
  SKBonjourService(const SKBonjourService&) = delete;
  SKBonjourService& operator=(const SKBonjourService&) = delete;

  // The name the service is advertised under (Avahi renames on a collision).
  std::string name() const;

  struct State;

 private:
  explicit SKBonjourService(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
};
