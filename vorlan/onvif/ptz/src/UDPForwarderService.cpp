#include "tavik/vorlan/UDPForwarderService.h"

#include <algorithm>
#include <exception>
#include <sstream>
#include <string>

#include "tavik/core/Delegate.h"
#include "tavik/core/IniFile.h"
#include "tavik/core/Logger.h"
#include "tavik/inet/UdpServer.h"
#include "tavik/interfaces/ISecurityProvider.h"
#include "tavik/settings/TavikSettingsClient.h"
#include "tavik/vorlan/Duration.h"
#include "tavik/vorlan/ServiceRegistry.h"
#include "tavik/vorlan/VorlanEnv.h"
#include "tavik/vorlan/imp/LensImp.h"
#include "tavik/vorlan/imp/PositioningImp.h"
#include "tavik/vorlan/imp/ProviderImp.h"

namespace tavik::vorlan {
namespace {

// The address the receiver binds: the loopback unless the administrator opens
// it to the network ("0.0.0.0" or one address) in "[Network/UDPForwarder]
// Address"; the datagrams carry no credentials.
std::string ListenAddress(VorlanEnv* env) {
  try {
    core::IniFile ini;
    env->GetTavikSettingsClient()->GetSettings(UDPForwarderService::kAddressGroup, ini);
    const std::string address =
        ini.GetValueOrDefault(UDPForwarderService::kAddressGroup, "Address");
    if (!address.empty())
      return address;
  } catch (const std::exception&) {
  }
  return "127.0.0.1";
}

// The text between the first `<tag>` and the first `</tag>` read as an int
// the way a stream extraction reads one; nothing when either is missing, out
// of order or the text does not start with a number.
std::optional<int> ReadValue(std::string_view text, const char* tag) {
  const std::string open = std::string("<") + tag + ">";
  const std::string close = std::string("</") + tag + ">";
  const size_t begin = text.find(open);
  const size_t end = text.find(close);
  if (begin == std::string_view::npos || end == std::string_view::npos || end < begin)
    return std::nullopt;
  const size_t first = begin + open.size();
  if (end < first)
    return std::nullopt;
  std::istringstream in(std::string(text.substr(first, end - first)));
  int value = 0;
  if (!(in >> value))
    return std::nullopt;
  return value;
}

}  // namespace

UDPForwarderReceiver::UDPForwarderReceiver(VorlanEnv* env)
    : logger_(core::Logger::GetLogger("UDPForwarderService")),
      env_(env),
      security_(env->SummonImpAs<imp::ProviderImp<interfaces::ISecurityProvider>>().GetProvider()) {
  security_->OnUsersChanged().AddDelegate(
      core::CreateDelegate(this, &UDPForwarderReceiver::OnUsersChanged));
  try {
    OnUsersChanged(false);
  } catch (...) {
    // The destructor does not run for a failed construction: leave no
    // delegate on the provider's event pointing at this object.
    security_->OnUsersChanged().RemoveDelegate(this);
    throw;
  }
}

UDPForwarderReceiver::~UDPForwarderReceiver() {
  security_->OnUsersChanged().RemoveDelegate(this);
}

void UDPForwarderReceiver::OnUsersChanged(bool /*changed*/) {
  std::lock_guard<std::mutex> lock(mutex_);
  enabled_ = false;
  const std::vector<std::string> permissions = security_->GetAllowedPermissions("");
  enabled_ = std::find(permissions.begin(), permissions.end(), kPermission) != permissions.end();
}

std::optional<UDPForwarderReceiver::Rotation> UDPForwarderReceiver::Parse(
    std::string_view datagram) {
  const size_t begin = datagram.find("<rotation>");
  const size_t end = datagram.find("</rotation>");
  if (begin == std::string_view::npos || end == std::string_view::npos || end < begin)
    return std::nullopt;
  const size_t first = begin + std::string_view("<rotation>").size();
  if (end < first)
    return std::nullopt;
  const std::string_view inner = datagram.substr(first, end - first);
  Rotation r;
  r.x = ReadValue(inner, "x");
  r.y = ReadValue(inner, "y");
  r.z = ReadValue(inner, "z");
  return r;
}

void UDPForwarderReceiver::AcceptBuffer(const unsigned char* data, int length,
                                        osa::UdpSocket::Info& /*sender*/) {
  try {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!enabled_)
        return;
    }
    if (data == nullptr || length <= 0)
      return;
    const std::optional<Rotation> rotation =
        Parse(std::string_view(reinterpret_cast<const char*>(data), static_cast<size_t>(length)));
    if (!rotation)
      return;
    if (rotation->z) {
      imp::LensImp* lens = imp::LensImp::TryGet();
      if (lens && lens->IsZoomSupported()) {
        const int z = *rotation->z;
        lens->ZoomRelative(
            static_cast<interfaces::IZoomProvider::ZoomDirection>(z == -1 || z == 1 ? z : 0),
            kPriority);
      }
    }
    const int x = rotation->x.value_or(0);
    const int y = rotation->y.value_or(0);
    imp::PositioningImp::SummonFrom(env_)->SetVelocity(rotation->x ? &x : nullptr,
                                                       rotation->y ? &y : nullptr,
                                                       Duration::FromSeconds(10), kPriority);
  } catch (const std::exception& e) {
    logger_->Error("AcceptBuffer Error: %s", e.what());
  } catch (...) {
    logger_->Warning("AcceptBuffer Error: %s", "unknown");
  }
}

UDPForwarderService::UDPForwarderService(VorlanEnv* env)
    : logger_(core::Logger::GetLogger("UDPForwarderService")),
      server_(std::make_unique<osa::UdpServer>(ListenAddress(env), kPort, 4096,
                                               osa::UdpServer::kNewestOnly)),
      receiver_(std::make_unique<UDPForwarderReceiver>(env)) {
  server_->Start(receiver_.get());
}

UDPForwarderService::~UDPForwarderService() {
  try {
    server_->Stop();
  } catch (...) {
  }
  receiver_.reset();
  server_.reset();
}

static const ImpRegistration<UDPForwarderService> kRegistration(
    [](VorlanEnv* env) -> IVorlanService* { return new UDPForwarderService(env); });

}  // namespace tavik::vorlan
