#include "tavik/vorlan/onvif/WSDiscoveryServer.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <thread>

#include "NetworkSettings.h"
#include "tavik/core/Delegate.h"
#include "tavik/core/Logger.h"
#include "tavik/osa/TimeSpan.h"
#include "tavik/vorlan/VorlanEnv.h"
#include "tavik/vorlan/imp/RestartImp.h"
#include "tavik/vorlan/onvif/WSDiscoveryMgr.h"

namespace tavik::vorlan::onvif {

namespace {

const char* const kGroupText = "239.255.255.250/3702";
const char* const kIpv6Group = "ff02::c";
const char* const kListenAddress = "::";
constexpr uint16_t kPort = 3702;
constexpr unsigned kBufferSize = 4096;
constexpr unsigned kAttempts = 10;
constexpr int64_t kShortWaitUs = 1000000;
constexpr int64_t kLongWaitUs = 60000000;
constexpr unsigned kStackSize = 8192;
constexpr int kShortestDatagram = 16;
constexpr unsigned kLongestWaitMs = 500;

class LibcPacing : public WSDiscoveryServer::IPacing {
 public:
  void Seed(unsigned seed) override { std::srand(seed); }
  int Random() override { return std::rand(); }
  void SleepMilliseconds(unsigned milliseconds) override {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
  }
};

_ipaddr_t GroupFromText(const char* text) {
  _ipaddr_t group;
  const std::string all = text;
  const auto slash = all.rfind('/');
  const std::string address = all.substr(0, slash);
  std::strncpy(group.ipv4, address.c_str(), sizeof(group.ipv4) - 1);
  group.port = static_cast<uint16_t>(std::atoi(all.substr(slash + 1).c_str()));
  return group;
}

}  // namespace

WSDiscoveryServer::WSDiscoveryServer(VorlanEnv* env)
    : WSDiscoveryServer(env, std::make_unique<LibcPacing>()) {}

WSDiscoveryServer::WSDiscoveryServer(VorlanEnv* env, std::unique_ptr<IPacing> pacing)
    : env_(env),
      groupAddress_(GroupFromText(kGroupText)),
      multicastServer_(kListenAddress, kPort, kBufferSize, 0, kAttempts,
                       osa::TimeSpan(kShortWaitUs), osa::TimeSpan(kLongWaitUs)),
      logger_(core::Logger::GetLogger("WSDiscoveryServer")),
      pacing_(std::move(pacing)) {
  try {
    json::Object reply = ReadNetworkSettings({"[IPv6]Enabled"});
    if (ReadBool(reply, "[IPv6]Enabled"))
      std::strncpy(groupAddress_.ipv6, kIpv6Group, sizeof(groupAddress_.ipv6) - 1);
  } catch (...) {
    logger_->Warning("can't get IPv6 enable information: assuming disabled");
  }
  multicastServer_.AddMembership(groupAddress_.ipv4);
  if (groupAddress_.ipv6[0] != '\0')
    multicastServer_.AddMembership(groupAddress_.ipv6);
  multicastServer_.AddOnStartDelegate(core::CreateDelegate(this, &WSDiscoveryServer::OnStart));
  multicastServer_.AddOnErrorDelegate(core::CreateDelegate(this, &WSDiscoveryServer::OnStartError));
}

WSDiscoveryServer::~WSDiscoveryServer() {
  // The receiver goes first, so that no start handler subscribes again while
  // the subscriptions are being removed.
  try {
    multicastServer_.Stop();
  } catch (...) {
  }
  try {
    if (auto* manager = env_->FindImpAs<WSDiscoveryMgr>())
      manager->RemoveChangeListener(this);
    auto* restart = env_->FindImpAs<imp::RestartImp>();
    if (restart == nullptr && restartSubscribed_)
      throw std::exception();
    if (restart != nullptr)
      restart->RemoveDelegate(this);
    multicastServer_.RemoveOnStartDelegate(this);
    multicastServer_.RemoveOnErrorDelegate(this);
  } catch (...) {
    logger_->Error("Failed to un-register server start delegates.");
  }
}

void WSDiscoveryServer::Start() {
  multicastServer_.Start(this, kStackSize, 0);
}

void WSDiscoveryServer::OnStart() {
  logger_->Information("WS-Discovery server started");
  if (!changeSubscribed_.exchange(true)) {
    try {
      WSDiscoveryMgr::Get().AddChangeListener(
          core::CreateDelegate(this, &WSDiscoveryServer::OnMetadataChange));
    } catch (...) {
      changeSubscribed_ = false;
      throw;
    }
  }
  imp::RestartImp& restart = imp::RestartImp::SummonFrom(env_);
  if (!restartSubscribed_.exchange(true))
    restart.AddDelegate(core::CreateDelegate(this, &WSDiscoveryServer::OnRestart));
  SendHello();
}

void WSDiscoveryServer::OnStartError() {
  logger_->Error("An error occurred starting ws-discovery server");
}

void WSDiscoveryServer::OnMetadataChange() {
  if (WSDiscoveryMgr::Get().IsEnabled())
    SendHello();
  else
    SendBye();
}

void WSDiscoveryServer::OnRestart(int) {
  try {
    WSDiscoveryMgr& manager = WSDiscoveryMgr::Get();
    manager.RemoveChangeListener(this);
    if (manager.IsEnabled())
      SendBye();
    // Only the list for a later opening changes: the open socket keeps
    // receiving, so probes are still answered.
    multicastServer_.DropMembership(groupAddress_.ipv4);
    if (groupAddress_.ipv6[0] != '\0')
      multicastServer_.DropMembership(groupAddress_.ipv6);
  } catch (...) {
    logger_->Error("Failure in OnRestart");
  }
}

void WSDiscoveryServer::AcceptBuffer(const unsigned char* data, int length,
                                     osa::UdpSocket::Info& info) {
  if (length < kShortestDatagram)
    return;
  try {
    const std::string text(reinterpret_cast<const char*>(data), static_cast<std::size_t>(length));
    const std::string reply = WSDiscoveryMgr::Get().ParseForProbe(text, info);
    if (!reply.empty())
      Send(reply, info.source);
  } catch (const std::exception& e) {
    logger_->Warning("AcceptBuffer Error: %s", e.what());
  } catch (...) {
    logger_->Warning("AcceptBuffer Error: %s", "unknown");
  }
}

void WSDiscoveryServer::SendHello() {
  try {
    const std::string text = WSDiscoveryMgr::Get().GetHello();
    if (text.empty()) {
      logger_->Debug("The response hello message is empty");
      return;
    }
    Send(text);
  } catch (const std::exception&) {
    logger_->Error("GetHello failed, rethrowing exception");
    throw std::exception();
  }
}

void WSDiscoveryServer::SendBye() {
  try {
    const std::string text = WSDiscoveryMgr::Get().GetBye();
    if (text.empty()) {
      logger_->Debug("The response bye message is empty");
      return;
    }
    logger_->Information("Send WS-Discovery Bye");
    Send(text);
  } catch (const std::exception&) {
    logger_->Error("GetBye failed, rethrowing exception");
    throw std::exception();
  }
}

void WSDiscoveryServer::Send(const std::string& text) {
  Send(text, groupAddress_);
}

void WSDiscoveryServer::Send(const std::string& text, const _ipaddr_t& target) {
  PerformSend(text, target);
  pacing_->Seed(static_cast<unsigned>(std::time(nullptr)));
  const unsigned t = 50 + static_cast<unsigned>(pacing_->Random() % 201);
  pacing_->SleepMilliseconds(t);
  PerformSend(text, target);
  pacing_->SleepMilliseconds(std::min(2 * t, kLongestWaitMs));
  PerformSend(text, target);
  pacing_->SleepMilliseconds(std::min(4 * t, kLongestWaitMs));
  PerformSend(text, target);
}

void WSDiscoveryServer::PerformSend(const std::string& text, const _ipaddr_t& target) {
  logger_->Debug("target = %s %s", target.ipv4, target.ipv6);
  WSDiscoveryMgr& manager = WSDiscoveryMgr::Get();
  if (target.ipv4[0] != '\0') {
    const std::string out = manager.ReplaceWildcard(text, true);
    logger_->Debug("ipv4 response = %s", out.c_str());
    multicastServer_.SendTo(reinterpret_cast<const unsigned char*>(out.data()),
                            static_cast<unsigned>(out.size()), target.ipv4, target.port);
  }
  if (target.ipv6[0] != '\0') {
    const std::string out = manager.ReplaceWildcard(text, false);
    logger_->Debug("ipv6 response = %s", out.c_str());
    multicastServer_.SendTo(reinterpret_cast<const unsigned char*>(out.data()),
                            static_cast<unsigned>(out.size()), target.ipv6, target.port);
  }
}

}  // namespace tavik::vorlan::onvif
