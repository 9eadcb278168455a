#pragma once

// What a change of the network protocols asks of the rest of the web service
// after the daemon has stored it: the certificate store assigns the HTTPS
// certification path, and the stream configuration moves the RTSP server to
// the new port. The default calls the store and the stream configuration of
// the service environment; a test puts its own in place.

#include <string>

namespace tavik::vorlan::onvif {

class ProtocolFollowUps {
 public:
  virtual ~ProtocolFollowUps();
  // The path to assign when HTTPS is enabled; empty when there is none.
  virtual std::string LegacyPathId();
  // Assigns the HTTPS path (empty: HTTPS off); true when it was taken.
  virtual bool SetTls(const std::string& path_id);
  virtual void UpdateRtspPort();

  // The follow-ups in use; `replacement` null returns to the default. The
  // caller keeps ownership of its replacement.
  static ProtocolFollowUps& Get();
  static void Replace(ProtocolFollowUps* replacement);
};

}  // namespace tavik::vorlan::onvif
