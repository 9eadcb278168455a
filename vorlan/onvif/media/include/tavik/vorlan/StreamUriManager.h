#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tavik/vorlan/IVorlanService.h"

namespace tavik::core {
class Logger;
}  // namespace tavik::core

namespace tavik::vorlan {

class SoapContext;
class VorlanEnv;

// Turns the internal addresses of the camera's streams ("rtsp://localhost/
// stream1", "scheme://ip/<presentation>") into the URIs a client is given:
// the host the client addressed, the RTSP port of the network configuration
// ("[RTSP]Port", asked afresh on every call), and lists the URIs of every
// configured video stream that a media profile uses and of the metadata
// stream ("Metadata/Stream/Current").
//
// A service object of the environment; it keeps no state, so concurrent
// calls need no lock. A null request context keeps the address's own host.
class StreamUriManager : public IVorlanService {
 public:
  // One entry of a stream URI list.
  struct StreamUri {
    std::string uri;
    std::string mimeType;      // "image/jpeg" for a JPEG stream's HTTP URI
    std::string type;          // "video" or "metadata"
    int32_t id = 0;            // 0 to 2 the video streams, 3 the metadata stream
    int32_t transmission = 0;  // 0 neither (JPEG over HTTP), 1 unicast, 2 multicast
    bool operator==(const StreamUri& other) const = default;
  };

  // The RTSP port when the network configuration service cannot be asked;
  // URIs at this port carry none.
  static constexpr int kDefaultRtspPort = 554;
  // The RTSP server's HTTP-tunnel port.
  static constexpr int kHttpTunnelPort = 86;

  explicit StreamUriManager(VorlanEnv* env);
  ~StreamUriManager() override;
  StreamUriManager(const StreamUriManager&) = delete;
  StreamUriManager& operator=(const StreamUriManager&) = delete;

  // The manager of the process's environment, created on first use; throws
  // "Invalid type registered for imp<type>" or what summoning throws.
  static StreamUriManager* Get();

  // The port of the network configuration's answer to
  // {"settings":["[RTSP]Port"]}: its number plus 0.5, truncated; 0 when the
  // member is missing or no number. Throws std::exception when the answer
  // is no JSON object or the number is no port (outside 0 to 65535).
  static int RtspPortFromAnswer(const std::string& answer);

  // "rtsp://" + host + (":" + port unless the port is 554) + path and query;
  // the port 0 leaves none. std::invalid_argument "Invalid uri: <url>".
  std::string ConfigureRtspUrl(const SoapContext* context, const std::string& url) const;
  // "http://" + host + ":86" + path and query.
  std::string ConfigureHttpUrl(const SoapContext* context, const std::string& url) const;
  // The request's scheme and host followed by "/jpeg" (these and the JPEG
  // stream URIs need a request context: std::invalid_argument otherwise).
  std::string GetSnapshotUri(const SoapContext* context) const;
  // Append; entries appended before an exception stay.
  void AddVideoUris(const SoapContext* context, std::vector<StreamUri>& uris) const;
  void AddMetadataUris(const SoapContext* context, std::vector<StreamUri>& uris) const;
  void GetStreamUris(const SoapContext* context, std::vector<StreamUri>& uris) const;

 private:
  // "[RTSP]Port" of the network configuration; 554 with a warning on any
  // failure.
  int GetRtspPort() const;
  // The host the client addressed, without its port.
  static std::string RequestHost(const SoapContext& context);
  // getSchemeAndHost of the request; std::invalid_argument without one.
  static std::string SchemeAndHost(const SoapContext* context);

  core::Logger* logger_;
  VorlanEnv* env_;
};

}  // namespace tavik::vorlan
