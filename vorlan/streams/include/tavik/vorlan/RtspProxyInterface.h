#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "tavik/osa/TimeStruct.h"
#include "tavik/vorlan/IRtspProxyInterface.h"

namespace tavik::core {
class Logger;
}  // namespace tavik::core
namespace tavik::osa {
class ITimeSource;
}  // namespace tavik::osa
namespace vmark::rtsp {
class Client;
}  // namespace vmark::rtsp

namespace tavik::vorlan {

// Proxy sessions over the RTSP library's client: one connection per session,
// keyed by the session id the server assigned, each with its expiry on the
// monotonic clock. URLs name hosts by number, "localhost" or "[IPv6]"; RTSP
// URLs default to port 554.
//
// Thread-safe: the table mutex is held only while the table is read or
// changed; every RTSP exchange runs outside it on a shared pointer.
class RtspProxyInterface : public IRtspProxyInterface {
 public:
  struct tSessionStruct {
    tSessionStruct();
    ~tSessionStruct();
    tSessionStruct(const tSessionStruct&) = delete;
    tSessionStruct& operator=(const tSessionStruct&) = delete;

    std::unique_ptr<vmark::rtsp::Client> client;
    osa::TimeStruct expiry;
    bool playing = false;
    std::string urlPath;
  };

  RtspProxyInterface();
  ~RtspProxyInterface() override;

  bool RestoreOldSession(const std::string& sessionId, const std::string& rtspUrl,
                         int timeoutSeconds) override;
  std::string SetupStream(const std::string& rtspUrl, std::string& rtpUrl,
                          const std::string& media, int& timeoutSeconds) override;
  bool PlayStream(const std::string& sessionId) override;
  // Always true.
  bool StopStream(const std::string& sessionId) override;
  bool KeepAliveStream(const std::string& sessionId) override;
  bool IsStreamAlive(const std::string& sessionId) override;
  bool SetParameter(const std::string& url, const std::string& name,
                    const std::string& value) const override;
  bool GetParameter(const std::string& url, const std::string& name,
                    std::string& value) const override;

  // Empty when the table has no such id.
  std::shared_ptr<tSessionStruct> GetSessionStruct(const std::string& sessionId) const;

 private:
  void SetExpiry(tSessionStruct& session) const;

  core::Logger* logger_;
  std::shared_ptr<osa::ITimeSource> timeSource_;
  std::map<std::string, std::shared_ptr<tSessionStruct>> sessions_;  // Guarded by mutex_.
  mutable std::mutex mutex_;
};

}  // namespace tavik::vorlan
