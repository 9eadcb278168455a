#pragma once

#include <string>

namespace tavik::vorlan {

// The RTSP client side of the stream manager: proxy sessions on the camera's
// own RTSP server, and sessionless stream parameters. Failures are results
// (false, an empty id) with the cause logged.
class IRtspProxyInterface {
 public:
  virtual ~IRtspProxyInterface() = default;
  // Takes over a session of an earlier run and refreshes it once.
  virtual bool RestoreOldSession(const std::string& sessionId, const std::string& rtspUrl,
                                 int timeoutSeconds) = 0;
  // DESCRIBE and SETUP of the first `media` ("audio", "video") of the
  // presentation, sent to `rtpUrl` (rewritten from the server's answer). The
  // session id, or "" on failure.
  virtual std::string SetupStream(const std::string& rtspUrl, std::string& rtpUrl,
                                  const std::string& media, int& timeoutSeconds) = 0;
  virtual bool PlayStream(const std::string& sessionId) = 0;
  virtual bool StopStream(const std::string& sessionId) = 0;
  virtual bool KeepAliveStream(const std::string& sessionId) = 0;
  virtual bool IsStreamAlive(const std::string& sessionId) = 0;
  virtual bool SetParameter(const std::string& url, const std::string& name,
                            const std::string& value) const = 0;
  virtual bool GetParameter(const std::string& url, const std::string& name,
                            std::string& value) const = 0;
};

}  // namespace tavik::vorlan
