#pragma once

// Where a client fetches the camera's one recording for playback: the fixed
// playback path /recording1 on the host the client addressed, over RTSP or
// the RTSP server's HTTP tunnel. Playback itself belongs to the streaming
// module; this object keeps no state.

#include <string>

#include "soapStub.h"
#include "tavik/vorlan/IVorlanService.h"

namespace tavik::core {
class Logger;
}

namespace tavik::vorlan {

class SoapContext;
class VorlanEnv;

class ReplayImp : public IVorlanService {
 public:
  // The playback path; scheme, host and port are replaced per request.
  static constexpr const char* kTemplate = "scheme://ip/recording1";

  explicit ReplayImp(VorlanEnv* env);
  ~ReplayImp() override;
  ReplayImp(const ReplayImp&) = delete;
  ReplayImp& operator=(const ReplayImp&) = delete;

  // The object of `env`, created on first demand; throws
  // "Invalid type registered for imp<type>" when another type holds its place.
  static ReplayImp& Get(VorlanEnv* env);

  // rtsp://<host>[:<port>]/recording1, the port only when "[RTSP]Port" is not
  // 554. The stream type does not change the URI.
  std::string getRtspUri(const SoapContext& ctx, tt__StreamType type) const;
  // http://<host>:86/recording1 for the host as the request gave it.
  std::string getHttpUri(const SoapContext& ctx) const;

 private:
  core::Logger* logger_;
  VorlanEnv* env_;
};

IVorlanService* replay_imp_new(VorlanEnv* env);

}  // namespace tavik::vorlan
