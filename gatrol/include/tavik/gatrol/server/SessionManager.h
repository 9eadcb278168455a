#pragma once

#include <memory>
#include <string>

namespace tavik::osa {
class ITimeSource;
}

namespace tavik::gatrol::model {
class User;
}

namespace tavik::gatrol::server {

// The service's sessions: token -> user record of the logged-in user.
//
// A token is eight upper-case hexadecimal digits between "12345678" and
// "FFFFFFFF", unique among live sessions; "NO_TOKEN" is never one. A session
// lives while its record's last refresh time plus the time-out is not before
// now; it ends on Cancel, Invalidate, an expiry pass that finds it idle too
// long, or destruction. Expiry runs at the start of every operation but
// Invalidate and SetTimeout, never on a timer.
//
// Thread-safe: one lock serialises the map and the time-out; each operation
// takes it once for the expiry pass and once for its own work, never nested.
// Tokens are credentials: nothing here logs one.
class SessionManager {
 public:
  static constexpr int kDefaultTimeoutSecs = 1800;

  // `time` (not owned) must outlive the manager and is the clock of every
  // time decision.
  SessionManager(tavik::osa::ITimeSource* time, int timeout_secs = kDefaultTimeoutSecs);
  // Ends every session.
  virtual ~SessionManager();
  SessionManager(const SessionManager&) = delete;
  SessionManager& operator=(const SessionManager&) = delete;

  // Takes ownership of `user` whatever it answers. Opens a session and
  // answers its token; "" for null, "NO_TOKEN" for the anonymous account
  // (whose record is deleted).
  std::string Enroll(tavik::gatrol::model::User* user);
  // True, with `token` set, when a reusable session of `name` whose record
  // accepts `ha1` exists (the first in token order). Does not refresh it.
  bool FindReusable(const std::string& name, const std::string& ha1, std::string& token) const;
  // Ends every session of `name`; "*" ends all.
  void Invalidate(const std::string& name);
  // Restarts the idle time of a live session; false when there is none.
  bool Refresh(const std::string& token);
  // Ends the token's session; false when there is none.
  bool Cancel(const std::string& token);
  // The idle time-out of every session, existing ones included.
  void SetTimeout(int seconds);
  // The record of the token's live session, or null. It stays owned by the
  // manager and lives until the session ends: use it within the operation.
  tavik::gatrol::model::User* GetUser(const std::string& token);

  class SessionManagerImpl;

 private:
  std::unique_ptr<SessionManagerImpl> impl_;
};

}  // namespace tavik::gatrol::server
