#include "tavik/gatrol/server/SessionManager.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <map>

#include "tavik/core/Logger.h"
#include "tavik/cutil/random.h"
#include "tavik/gatrol/model/User.h"
#include "tavik/osa/ITimeSource.h"
#include "tavik/osa/Mutex.h"
#include "tavik/osa/TimeSpan.h"

namespace tavik::gatrol::server {

using tavik::gatrol::model::User;

namespace {

// Fills the buffer from /dev/urandom. A device that cannot be opened, fails
// or ends early hands the whole buffer to the utility generator, so that no
// token is ever made from a partly filled buffer.
void GetRandomBytes(unsigned char* buffer, unsigned count) {
  int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    tavik::core::Logger::GetLogger("SessionManager::GetRandomBytes")
        ->Warning("could not open /dev/urandom, sourcing from less reliable rng");
    randbytes(buffer, count);
    return;
  }
  unsigned total = 0;
  while (total < count) {
    ssize_t n = ::read(fd, buffer + total, count - total);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      tavik::core::Logger::GetLogger("SessionManager::GetRandomBytes")
          ->Warning("reading /dev/urandom failed, sourcing from the utility generator");
      randbytes(buffer, count);
      break;
    }
    total += static_cast<unsigned>(n);
    if (total < count) {
      tavik::core::Logger::GetLogger("SessionManager::GetRandomBytes")
          ->Debug("read %u bytes (total %u) from /dev/urandom, want %u more",
                  static_cast<unsigned>(n), total, count - total);
    }
  }
  ::close(fd);
}

std::uint32_t RandomInRange(std::uint32_t low, std::uint32_t high) {
  unsigned char bytes[4];
  GetRandomBytes(bytes, sizeof bytes);
  std::uint32_t r =
      static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
      static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
  const std::uint32_t span = high - low + 1;
  // The whole 32-bit range wraps the span to 0: every number is in range.
  if (span == 0) {
    return r;
  }
  return low + r % span;
}

std::string GenerateToken() {
  char text[16];
  std::snprintf(text, sizeof text, "%08X", RandomInRange(0x12345678u, 0xFFFFFFFFu));
  return text;
}

}  // namespace

class SessionManager::SessionManagerImpl {
 public:
  SessionManagerImpl(tavik::osa::ITimeSource* time, int timeout_secs)
      : time_(time),
        timeout_(tavik::osa::TimeSpan::FromSeconds(timeout_secs)),
        logger_(tavik::core::Logger::GetLogger("SessionManagerImpl")),
        mutex_("SessionManager") {}

  void PruneSessions() {
    tavik::osa::MutexAutoLock lock(&mutex_);
    const auto now = static_cast<long long>(time_->Now().CombinedMicroseconds());
    for (auto it = sessions_.begin(); it != sessions_.end();) {
      const auto last =
          static_cast<long long>(it->second->GetLastRefreshTime().CombinedMicroseconds());
      if (last + timeout_.AsMicroseconds() < now) {
        logger_->Information("session of user '%s' is expiring", it->second->GetUsername().c_str());
        it = sessions_.erase(it);
      } else {
        ++it;
      }
    }
  }

  tavik::osa::ITimeSource* time_;
  tavik::osa::TimeSpan timeout_;  // Guarded by mutex_.
  tavik::core::Logger* logger_;
  std::map<std::string, std::unique_ptr<User>> sessions_;  // Guarded by mutex_.
  mutable tavik::osa::Mutex mutex_;
};

SessionManager::SessionManager(tavik::osa::ITimeSource* time, int timeout_secs)
    : impl_(std::make_unique<SessionManagerImpl>(time, timeout_secs)) {}

SessionManager::~SessionManager() = default;

std::string SessionManager::Enroll(User* user) {
  std::unique_ptr<User> owned(user);
  impl_->PruneSessions();
  if (!owned) {
    return "";
  }
  if (owned->IsAnonymous()) {
    return "NO_TOKEN";
  }
  owned->Refresh(impl_->time_->Now());
  tavik::osa::MutexAutoLock lock(&impl_->mutex_);
  std::string token;
  do {
    token = GenerateToken();
  } while (impl_->sessions_.count(token) != 0);
  impl_->logger_->Information("enrolling session for user '%s'", owned->GetUsername().c_str());
  impl_->sessions_.emplace(token, std::move(owned));
  return token;
}

bool SessionManager::FindReusable(const std::string& name, const std::string& ha1,
                                  std::string& token) const {
  impl_->PruneSessions();
  tavik::osa::MutexAutoLock lock(&impl_->mutex_);
  for (const auto& [key, user] : impl_->sessions_) {
    if (user->IsReusable() && user->GetUsername() == name && user->CompareHA1(ha1)) {
      impl_->logger_->Information("found reusable session for user '%s'", name.c_str());
      token = key;
      return true;
    }
  }
  return false;
}

void SessionManager::Invalidate(const std::string& name) {
  tavik::osa::MutexAutoLock lock(&impl_->mutex_);
  for (auto it = impl_->sessions_.begin(); it != impl_->sessions_.end();) {
    if (name == "*" || it->second->GetUsername() == name) {
      impl_->logger_->Information("invalidating session of user '%s'",
                                  it->second->GetUsername().c_str());
      it = impl_->sessions_.erase(it);
    } else {
      ++it;
    }
  }
}

bool SessionManager::Refresh(const std::string& token) {
  impl_->PruneSessions();
  tavik::osa::MutexAutoLock lock(&impl_->mutex_);
  auto it = impl_->sessions_.find(token);
  if (it == impl_->sessions_.end()) {
    return false;
  }
  it->second->Refresh(impl_->time_->Now());
  return true;
}

bool SessionManager::Cancel(const std::string& token) {
  impl_->PruneSessions();
  tavik::osa::MutexAutoLock lock(&impl_->mutex_);
  auto it = impl_->sessions_.find(token);
  if (it == impl_->sessions_.end()) {
    return false;
  }
  impl_->logger_->Information("cancelling session enrollment of user '%s'",
                              it->second->GetUsername().c_str());
  impl_->sessions_.erase(it);
  return true;
}

void SessionManager::SetTimeout(int seconds) {
  tavik::osa::MutexAutoLock lock(&impl_->mutex_);
  impl_->timeout_ = tavik::osa::TimeSpan::FromSeconds(seconds);
}

User* SessionManager::GetUser(const std::string& token) {
  impl_->PruneSessions();
  tavik::osa::MutexAutoLock lock(&impl_->mutex_);
  auto it = impl_->sessions_.find(token);
  return it == impl_->sessions_.end() ? nullptr : it->second.get();
}

}  // namespace tavik::gatrol::server
