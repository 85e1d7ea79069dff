// HXCloud/core/HXCloudSessionFactory.h — makes a new session for an account. Each service's
// session registers its maker here when it is built into the program, so the framework itself
// depends on no service.
#pragma once

#include <functional>

#include "HXCloud/core/HXCloudSession.h"
#include "platform/base/Error.h"

class HXCloudSessionFactory {
 public:
  // Makes a session for the account, or nullptr when none can be made (no stored credentials).
  using Maker = std::function<HXCloudSessionPtr(const HXCloudAccountPtr& account)>;

  // Registers `maker` for `service`, replacing an earlier one (an empty maker unregisters).
  // Thread-safe.
  static void registerSessionMaker(HXCloudService service, Maker maker);
  // A maker that can also fail for a reason outside the account (its credentials cannot be read):
  // that error reaches makeCloudSession's callers instead of "no session".
  using FallibleMaker = std::function<Result<HXCloudSessionPtr>(const HXCloudAccountPtr& account)>;
  static void registerFallibleSessionMaker(HXCloudService service, FallibleMaker maker);

  // initCloudSession(forCloudAccount:): a new session of the account's service from its
  // registered maker (for WebDAV only when the account is an HXCloudWebDAVAccount, and the
  // framework's own HXCloudWebDAVSession when no maker is registered); nullptr when none is
  // registered ("no session", which callers treat as a failed init(cloudAccount:)) or the maker
  // fails. Every call makes a new session; nothing is
  // cached. Callable from any thread; the maker runs on the calling thread.
  static HXCloudSessionPtr initCloudSession(const HXCloudAccountPtr& account);
  // The same, but a session that cannot be made for a reason outside the account (the keychain
  // holding its password cannot be read) is an error, not nullptr: such an account is not at
  // fault and must not be marked as if its credentials were refused.
  static Result<HXCloudSessionPtr> makeCloudSession(const HXCloudAccountPtr& account);

  // Whether sessions of `service` can be made at all in this program (a maker is registered).
  static bool hasSessionMaker(HXCloudService service);
};
