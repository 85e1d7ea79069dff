// The part of Evernote's user service that a sign-in needs: who the token belongs to. Field ids
// and types are those of the service's published interface; fields we do not read are skipped by
// the protocol.
namespace cpp hxcloud_evernote

struct User {
  1: optional i32 id,
  2: optional string username,
  3: optional string email,
  4: optional string name
}

exception EDAMUserException {
  1: required i32 errorCode,
  2: optional string parameter
}

exception EDAMSystemException {
  1: required i32 errorCode,
  2: optional string message,
  3: optional i32 rateLimitDuration
}

service UserStore {
  User getUser(1: string authenticationToken)
    throws (1: EDAMUserException userException, 2: EDAMSystemException systemException)
}
