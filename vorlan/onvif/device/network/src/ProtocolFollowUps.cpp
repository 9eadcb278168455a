#include "tavik/vorlan/onvif/ProtocolFollowUps.h"

#include <atomic>

#include "tavik/vorlan/imp/CertificatesImp.h"
#include "tavik/vorlan/imp/StreamConfigurationImp.h"

namespace tavik::vorlan::onvif {

namespace {
ProtocolFollowUps defaultFollowUps;
std::atomic<ProtocolFollowUps*> current{nullptr};
}  // namespace

ProtocolFollowUps::~ProtocolFollowUps() = default;

std::string ProtocolFollowUps::LegacyPathId() {
  return imp::CertificatesImp::Get()->GetLegacyPathId();
}

bool ProtocolFollowUps::SetTls(const std::string& path_id) {
  return imp::CertificatesImp::Get()->SetTls(path_id);
}

void ProtocolFollowUps::UpdateRtspPort() {
  imp::StreamConfigurationImp::Get()->UpdateRtspPort();
}

ProtocolFollowUps& ProtocolFollowUps::Get() {
  ProtocolFollowUps* replacement = current.load();
  return replacement ? *replacement : defaultFollowUps;
}

void ProtocolFollowUps::Replace(ProtocolFollowUps* replacement) {
  current.store(replacement);
}

}  // namespace tavik::vorlan::onvif
