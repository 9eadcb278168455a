#include "tavik/vorlan/imp/RtpImp.h"

#include <cstdlib>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>

#include "tavik/core/IniFile.h"
#include "tavik/core/Logger.h"
#include "tavik/core/StringUtil.h"
#include "tavik/inet/NetworkUtils.h"
#include "tavik/interfaces/INetworkingV2Provider.h"
#include "tavik/settings/TavikSettingsClient.h"
#include "tavik/vorlan/ServiceRegistry.h"
#include "tavik/vorlan/VorlanEnv.h"
#include "tavik/vorlan/imp/ProviderImp.h"
#include "vmark/interfaces/ApiHelpers.h"
#include "vmark/interfaces/rtp_stream_config_initiator.h"

namespace tavik::vorlan::imp {

namespace {

using NetworkingImp = ProviderImp<interfaces::INetworkingV2Provider>;

constexpr const char* kWildcardV4 = ".x.x.x";
constexpr const char* kWildcardV6 = "::x";
constexpr const char* kCastrelV4 = ".0.0.0";
constexpr unsigned kTestSourcePort = 0xFFFFFFFFu;

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
  if (from.empty())
    return text;
  for (std::string::size_type at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// Everything from the first `separator` on replaced by `tail`.
std::string ReplaceFrom(const std::string& text, char separator, const std::string& tail) {
  const std::string::size_type at = text.find(separator);
  return at == std::string::npos ? text : text.substr(0, at) + tail;
}

bool IsSet(const std::string& s) { return !s.empty(); }
bool IsSet(uint32_t v) { return v != 0; }
template <class T>
bool FieldMatches(const T& a, const T& b) {
  return !IsSet(a) || !IsSet(b) || a == b;
}

}  // namespace

bool RtpImp::tValues::operator==(const tValues& other) const {
  return FieldMatches(address, other.address) && FieldMatches(port, other.port) &&
         FieldMatches(ttl, other.ttl) && FieldMatches(dscp, other.dscp) &&
         FieldMatches(mtu, other.mtu);
}

class RtpImp::Impl {
 public:
  struct Info {
    std::string group;
    tMedia::Type mediaType = tMedia::kVideo;
    tStream::Type streamType = tStream::kFirst;
    tValues values;
    uint32_t sourcePort = 0;
    bool autostart = false;
    bool enabled = true;
    bool vantrelRtp = true;
    uint32_t minConnections = 0;
    int32_t resourcePerStream = 0;
    double tcpScalarFirstStream = 0;
    double tcpScalar = 0;
  };

  Impl(core::Logger* logger, VorlanEnv* env) : logger_(logger), env_(env) {}

  ~Impl() {
    // The provider outlives this object (it was created first); the
    // environment cannot be asked for it any more during disposal.
    if (networking_ != nullptr)
      networking_->OnIPv4AddressChange().RemoveDelegate(this);
    if (_cookie != nullptr)
      vmark_api_rtp_stream_config_initiator_deinit(_cookie);
    _cookie = nullptr;
  }

  void Init() {
    std::lock_guard<std::mutex> lock(mutex_);
    SetAddressLocked(osa::NetworkUtils::GetIpAddress(), "RtpImp");
    ipv6Suffix = "::" + osa::NetworkUtils::GetEui64();
    const vmark_core_status status =
        vmark_api_rtp_stream_config_initiator_init(nullptr, &_cookie, 0, nullptr);
    if (status != VMARK_CORE_STATUS_NO_ERROR) {
      _cookie = nullptr;
      throw VmarkApiException(
          "Failed vmark api call: vmark_api_rtp_stream_config_initiator_init(NULL, &_cookie, 0, "
          "NULL)",
          status);
    }
    NetworkingImp* networking =
        dynamic_cast<NetworkingImp*>(env_->SummonImp(TypeInfo::Of<NetworkingImp>()));
    if (networking == nullptr || networking->GetProvider() == nullptr)
      throw osa::Exception("Invalid type registered for imp" +
                           TypeInfo::Of<NetworkingImp>().ToString());
    networking_ = networking->GetProvider();
    networking_->OnIPv4AddressChange().AddDelegate(
        core::CreateDelegate(this, &Impl::OnAddressChanged));
    InitData();
  }

  // --- address forms (caller holds mutex_ or reads at construction) ---

  std::string WildcardToIP(const std::string& address) const {
    if (address.empty())
      return address;
    if (address.back() == '*')
      return ReplaceAll(address, ".0*", kCastrelV4);
    if (address.back() == 'x')
      return ReplaceAll(ReplaceAll(address, kWildcardV4, ipv4Suffix), kWildcardV6, ipv6Suffix);
    return address;
  }

  std::string IPToWildcard(const std::string& address) const {
    if (EndsWith(address, ipv4Suffix))
      return ReplaceFrom(address, '.', kWildcardV4);
    if (EndsWith(address, ipv6Suffix))
      return ReplaceFrom(address, ':', kWildcardV6);
    return address;
  }

  std::string AddressToCastrel(const std::string& address) const {
    return EndsWith(address, ipv4Suffix) ? ReplaceFrom(address, '.', kCastrelV4) : address;
  }

  std::string CastrelToAddress(const std::string& address) const {
    return EndsWith(address, kCastrelV4) ? ReplaceFrom(address, '.', ipv4Suffix) : address;
  }

  // --- targets ---

  // The first target in id order for the combination; audio stream 1 shares
  // the target of audio stream 0.
  Info* Find(tMedia::Type media, tStream::Type stream, std::string* id = nullptr) {
    if (media == tMedia::kAudio && stream == tStream::kSecond)
      stream = tStream::kFirst;
    for (auto& [target_id, info] : targets) {
      if (info.mediaType == media && info.streamType == stream) {
        if (id != nullptr)
          *id = target_id;
        return &info;
      }
    }
    return nullptr;
  }
  const Info* Find(tMedia::Type media, tStream::Type stream, std::string* id = nullptr) const {
    return const_cast<Impl*>(this)->Find(media, stream, id);
  }

  Info* FindOrLog(const char* operation, tMedia::Type media, tStream::Type stream,
                  std::string* id) {
    Info* info = Find(media, stream, id);
    if (info == nullptr)
      logger_->Error("%s: invalid type %d index %d combination", operation,
                     static_cast<int>(media), static_cast<int>(stream));
    return info;
  }

  vmark_core_status UpdateValues(const std::string& id, const Info& info) const {
    const tValues& v = info.values;
    return vmark_api_rtp_stream_config_set_config_send(_cookie, id.c_str(),
                                                       WildcardToIP(v.address).c_str(), v.port,
                                                       v.ttl, info.sourcePort, v.dscp, v.mtu);
  }

  void MergeGroup(const std::string& group, const core::IniFile::Group& values) {
    core::IniFile ini;
    ini.MergeGroup(group, values);
    env_->GetTavikSettingsClient()->MergeSettings(ini);
  }

  // The suffix needs a '.': an address without one (none assigned yet) keeps
  // the suffix it replaces.
  void SetAddressLocked(const std::string& address, const char* operation) {
    const std::string::size_type dot = address.find('.');
    if (dot == std::string::npos) {
      logger_->Warning("%s: IPv4 address \"%s\" has no '.'; keeping the address suffix %s",
                       operation, address.c_str(), ipv4Suffix.c_str());
      return;
    }
    ipAddress = address;
    ipv4Suffix = address.substr(dot);
  }

  void OnAddressChanged(std::string new_address) {
    std::lock_guard<std::mutex> lock(mutex_);
    SetAddressLocked(new_address, "OnAddressChanged");
    for (const auto& [id, info] : targets) {
      if (UpdateValues(id, info) != VMARK_CORE_STATUS_NO_ERROR)
        logger_->Error("%s: failed to update target for stream \"%s\"", "OnAddressChanged",
                       id.c_str());
    }
  }

  [[noreturn]] void InitFailed(const char* piece, const std::string& id, vmark_core_status status) {
    const std::string text =
        std::string("InitData") + piece + id + " (" + std::to_string(static_cast<int>(status)) + ")";
    logger_->Error("%s", text.c_str());
    throw std::runtime_error(text);
  }

  void InitData() {
    const struct {
      const char* id;
      const char* group;
      tMedia::Type media;
      tStream::Type stream;
      bool enabled;
    } kTargets[] = {
        {"record_video", "Video/Transport/Stream#0", tMedia::kVideo, tStream::kFirst, true},
        {"view_video", "Video/Transport/Stream#1", tMedia::kVideo, tStream::kSecond, true},
        {"audio", "Audio/Transport/Stream#0", tMedia::kAudio, tStream::kFirst, false},
        {"castrel_audio", "Audio/Transport/Stream#2", tMedia::kAudio, tStream::kThird, false},
        {"metadata", "Metadata/Transport/Stream#0", tMedia::kMetadata, tStream::kFirst, true},
    };
    for (const auto& t : kTargets) {
      Info info;
      info.group = t.group;
      info.mediaType = t.media;
      info.streamType = t.stream;
      info.values = tValues("239.x.x.x", DefaultPort(t.media, t.stream), DefaultTtl(),
                            DefaultDscp(), DefaultMtu());
      info.enabled = t.enabled;
      targets[t.id] = info;
    }

    core::IniFile ini;
    env_->GetTavikSettingsClient()->GetSettings(
        settings::GroupNameCollection{"Audio/Transport/Stream*", "Metadata/Transport/Stream*",
                                      "Video/Transport/Stream*"},
        ini);

    for (auto& [id, info] : targets) {
      if (ini.HasGroup(info.group)) {
        const core::IniFile::Group& group = ini[info.group];
        std::string text;
        if (core::IniFile::TryGetValueFromGroup(text, group, "MulticastAddress"))
          info.values.address = text;
        const std::pair<const char*, uint32_t*> numbers[] = {
            {"MulticastPort", &info.values.port},
            {"ttl", &info.values.ttl},
            {"DSCP", &info.values.dscp},
            {"MaxPacketSize.bytes", &info.values.mtu}};
        for (const auto& [key, field] : numbers) {
          unsigned value = 0;
          if (core::IniFile::TryGetValueFromGroup(text, group, key) &&
              core::StringUtil::TryParse(text, value))
            *field = value;
        }
        const std::pair<const char*, bool*> flags[] = {{"Persistent", &info.autostart},
                                                       {"Enabled", &info.enabled},
                                                       {"VantrelRTP", &info.vantrelRtp}};
        for (const auto& [key, field] : flags) {
          bool value = false;
          if (core::IniFile::TryGetValueFromGroup(text, group, key) &&
              core::StringUtil::TryParse(text, value))
            *field = value;
        }
      }
      if (info.mediaType != tMedia::kAudio)
        info.enabled = true;

      char* address = nullptr;
      tValues reported;
      vmark_core_status status = vmark_api_rtp_stream_config_get_config_send(
          _cookie, id.c_str(), &address, &reported.port, &reported.ttl, &info.sourcePort,
          &reported.dscp, &reported.mtu);
      if (address != nullptr) {
        reported.address = IPToWildcard(address);
        std::free(address);
      }
      if (status != VMARK_CORE_STATUS_NO_ERROR)
        InitFailed(": getConfig failed for stream ", id, status);
      if (info.values != reported) {
        status = UpdateValues(id, info);
        if (status != VMARK_CORE_STATUS_NO_ERROR)
          InitFailed(": setConfig failed for stream ", id, status);
      }

      unsigned char flag = 0;
      status = vmark_api_rtp_stream_config_get_auto_start_multicast_send(_cookie, id.c_str(), &flag);
      if (status != VMARK_CORE_STATUS_NO_ERROR)
        InitFailed(": getAutoStartMulticast failed for stream ", id, status);
      if ((flag != 0) != info.autostart) {
        status = vmark_api_rtp_stream_config_set_auto_start_multicast_send(_cookie, id.c_str(),
                                                                           info.autostart);
        if (status != VMARK_CORE_STATUS_NO_ERROR)
          InitFailed(": setAutoStartMulticast failed for stream ", id, status);
      }

      flag = 0;
      status = vmark_api_rtp_stream_config_get_enabled_send(_cookie, id.c_str(), &flag);
      if (status != VMARK_CORE_STATUS_NO_ERROR)
        InitFailed(": getEnabled failed for stream ", id, status);
      if ((flag != 0) != info.enabled) {
        status = vmark_api_rtp_stream_config_set_enabled_send(_cookie, id.c_str(), info.enabled);
        if (status != VMARK_CORE_STATUS_NO_ERROR)
          InitFailed(": setEnabled failed for stream ", id, status);
      }

      status = vmark_api_rtp_stream_config_get_resource_model_send(
          _cookie, id.c_str(), &info.minConnections, &info.resourcePerStream,
          &info.tcpScalarFirstStream, &info.tcpScalar);
      if (status != VMARK_CORE_STATUS_NO_ERROR)
        InitFailed(": getResourceModel failed for stream ", id, status);
    }
  }

  core::Logger* logger_;
  VorlanEnv* env_;
  mutable std::mutex mutex_;
  // Kept from construction so that disposal needs no summoning.
  interfaces::INetworkingV2Provider* networking_ = nullptr;

  void* _cookie = nullptr;
  std::map<std::string, Info> targets;  // Guarded by mutex_.
  std::string ipAddress;                // Guarded by mutex_.
  std::string ipv4Suffix = kCastrelV4;  // Guarded by mutex_.
  std::string ipv6Suffix;               // Guarded by mutex_.
};

RtpImp::RtpImp(VorlanEnv* env)
    : logger_(core::Logger::GetLogger("RtpImp")), impl_(std::make_unique<Impl>(logger_, env)) {
  // A failure here destroys impl_, which unsubscribes and releases the
  // initiator.
  impl_->Init();
}

RtpImp::~RtpImp() = default;

RtpImp* RtpImp::Get() { return &VorlanEnv::Get()->SummonImpAs<RtpImp>(); }

RtpImp* RtpImp::TryGet() { return VorlanEnv::Get()->TrySummonImpAs<RtpImp>(); }

std::string RtpImp::DefaultAddress() const {
  std::lock_guard<std::mutex> lock(impl_->mutex_);
  return impl_->WildcardToIP("239.x.x.x");
}

std::string RtpImp::CastrelDefaultAddress() { return ReplaceAll("239.x.x.x", kWildcardV4, kCastrelV4); }

unsigned RtpImp::DefaultPort(tMedia::Type media, tStream::Type stream) {
  switch (media) {
    case tMedia::kVideo:
      return stream == tStream::kFirst ? 6780 : stream == tStream::kSecond ? 6820 : 0;
    case tMedia::kAudio:
      return stream == tStream::kFirst || stream == tStream::kSecond ? 6880
             : stream == tStream::kThird                             ? 6920
                                                                     : 0;
    case tMedia::kMetadata:
      return stream == tStream::kFirst ? 7880 : 0;
  }
  return 0;
}

bool RtpImp::GetValues(tMedia::Type media, tStream::Type stream, tValues& out) const {
  std::lock_guard<std::mutex> lock(impl_->mutex_);
  const Impl::Info* info = impl_->Find(media, stream);
  if (info == nullptr)
    return false;
  out = info->values;
  out.address = impl_->WildcardToIP(out.address);
  return true;
}

bool RtpImp::SetValues(tMedia::Type media, tStream::Type stream, const tValues& values) {
  std::lock_guard<std::mutex> lock(impl_->mutex_);
  std::string id;
  Impl::Info* info = impl_->FindOrLog("SetValues", media, stream, &id);
  if (info == nullptr)
    return false;
  tValues wanted = values;
  wanted.address = impl_->IPToWildcard(wanted.address);
  const tValues& current = info->values;
  if (wanted.address.empty())
    wanted.address = current.address;
  if (wanted.port == 0)
    wanted.port = current.port;
  if (wanted.ttl == 0)
    wanted.ttl = current.ttl;
  if (wanted.dscp == 0)
    wanted.dscp = current.dscp;
  if (wanted.mtu == 0)
    wanted.mtu = current.mtu;
  if (wanted == current)
    return true;
  Impl::Info changed = *info;
  changed.values = wanted;
  const vmark_core_status status = impl_->UpdateValues(id, changed);
  if (status != VMARK_CORE_STATUS_NO_ERROR) {
    logger_->Error("%s: setConfig failed for stream %s (%d)", "SetValues", id.c_str(),
                   static_cast<int>(status));
    return false;
  }
  info->values = wanted;
  impl_->MergeGroup(info->group, {{"MulticastAddress", wanted.address},
                                  {"MulticastPort", std::to_string(wanted.port)},
                                  {"ttl", std::to_string(wanted.ttl)},
                                  {"MaxPacketSize.bytes", std::to_string(wanted.mtu)},
                                  {"DSCP", std::to_string(wanted.dscp)}});
  return true;
}

bool RtpImp::TestValues(const tValues& values) {
  std::lock_guard<std::mutex> lock(impl_->mutex_);
  return vmark_api_rtp_stream_config_test_config_send(
             impl_->_cookie, "record_video", impl_->WildcardToIP(values.address).c_str(),
             values.port, values.ttl, kTestSourcePort, values.dscp,
             values.mtu) == VMARK_CORE_STATUS_NO_ERROR;
}

bool RtpImp::GetAutostart(tMedia::Type media, tStream::Type stream) const {
  std::lock_guard<std::mutex> lock(impl_->mutex_);
  const Impl::Info* info = impl_->Find(media, stream);
  return info != nullptr && info->autostart;
}

bool RtpImp::SetAutostart(tMedia::Type media, tStream::Type stream, bool autostart) {
  std::lock_guard<std::mutex> lock(impl_->mutex_);
  std::string id;
  Impl::Info* info = impl_->FindOrLog("SetAutostart", media, stream, &id);
  if (info == nullptr)
    return false;
  if (info->autostart == autostart)
    return true;
  const vmark_core_status status =
      vmark_api_rtp_stream_config_set_auto_start_multicast_send(impl_->_cookie, id.c_str(),
                                                                autostart);
  if (status != VMARK_CORE_STATUS_NO_ERROR) {
    logger_->Error("%s: setAutoStart failed for stream %s (%d)", "SetAutostart", id.c_str(),
                   static_cast<int>(status));
    return false;
  }
  info->autostart = autostart;
  impl_->MergeGroup(info->group, {{"Persistent", autostart ? "true" : "false"}});
  return true;
}

bool RtpImp::GetAudioEnabled(tStream::Type stream) const {
  std::lock_guard<std::mutex> lock(impl_->mutex_);
  const Impl::Info* info = impl_->Find(tMedia::kAudio, stream);
  return info != nullptr && info->enabled;
}

bool RtpImp::SetAudioEnabled(tStream::Type stream, bool enabled) {
  std::lock_guard<std::mutex> lock(impl_->mutex_);
  std::string id;
  Impl::Info* info = impl_->FindOrLog("SetAudioEnabled", tMedia::kAudio, stream, &id);
  if (info == nullptr)
    return false;
  if (info->enabled == enabled)
    return true;
  const vmark_core_status status =
      vmark_api_rtp_stream_config_set_enabled_send(impl_->_cookie, id.c_str(), enabled);
  if (status != VMARK_CORE_STATUS_NO_ERROR) {
    logger_->Error("%s: setEnabled failed for stream %s (%d)", "SetAudioEnabled", id.c_str(),
                   static_cast<int>(status));
    return false;
  }
  info->enabled = enabled;
  impl_->MergeGroup(info->group, {{"Enabled", enabled ? "true" : "false"}});
  return true;
}

bool RtpImp::GetVideoUseRtp(tStream::Type stream) const {
  std::lock_guard<std::mutex> lock(impl_->mutex_);
  const Impl::Info* info = impl_->Find(tMedia::kVideo, stream);
  return info != nullptr && info->vantrelRtp;
}

bool RtpImp::SetVideoUseRtp(tStream::Type stream, bool use_rtp) {
  std::lock_guard<std::mutex> lock(impl_->mutex_);
  std::string id;
  Impl::Info* info = impl_->FindOrLog("SetVideoUseRtp", tMedia::kVideo, stream, &id);
  if (info == nullptr)
    return false;
  info->vantrelRtp = use_rtp;
  impl_->MergeGroup(info->group, {{"VantrelRTP", use_rtp ? "true" : "false"}});
  return true;
}

std::string RtpImp::AddressToCastrel(const std::string& address) const {
  std::lock_guard<std::mutex> lock(impl_->mutex_);
  return impl_->AddressToCastrel(address);
}

std::string RtpImp::CastrelToAddress(const std::string& address) const {
  std::lock_guard<std::mutex> lock(impl_->mutex_);
  return impl_->CastrelToAddress(address);
}

std::string RtpImp::WildcardToIP(const std::string& address) const {
  std::lock_guard<std::mutex> lock(impl_->mutex_);
  return impl_->WildcardToIP(address);
}

std::string RtpImp::IPToWildcard(const std::string& address) const {
  std::lock_guard<std::mutex> lock(impl_->mutex_);
  return impl_->IPToWildcard(address);
}

bool RtpImp::GetResourceModel(tMedia::Type media, tStream::Type stream, unsigned& min_connections,
                              int& resource_per_stream, double& tcp_scalar_first_stream,
                              double& tcp_scalar) const {
  std::lock_guard<std::mutex> lock(impl_->mutex_);
  const Impl::Info* info = impl_->FindOrLog("GetResourceModel", media, stream, nullptr);
  if (info == nullptr)
    return false;
  min_connections = info->minConnections;
  resource_per_stream = info->resourcePerStream;
  tcp_scalar_first_stream = info->tcpScalarFirstStream;
  tcp_scalar = info->tcpScalar;
  return true;
}

bool RtpImp::SetResourceModel(tMedia::Type media, tStream::Type stream, unsigned min_connections,
                              int resource_per_stream, double tcp_scalar_first_stream,
                              double tcp_scalar) {
  std::lock_guard<std::mutex> lock(impl_->mutex_);
  std::string id;
  Impl::Info* info = impl_->FindOrLog("SetResourceModel", media, stream, &id);
  if (info == nullptr)
    return false;
  if (info->minConnections == min_connections && info->resourcePerStream == resource_per_stream &&
      info->tcpScalarFirstStream == tcp_scalar_first_stream && info->tcpScalar == tcp_scalar)
    return true;
  const vmark_core_status status = vmark_api_rtp_stream_config_set_resource_model_send(
      impl_->_cookie, id.c_str(), min_connections, resource_per_stream, tcp_scalar_first_stream,
      tcp_scalar);
  if (status != VMARK_CORE_STATUS_NO_ERROR) {
    logger_->Error("%s: setResourceModel failed for stream %s (%d)", "SetResourceModel",
                   id.c_str(), static_cast<int>(status));
    return false;
  }
  info->minConnections = min_connections;
  info->resourcePerStream = resource_per_stream;
  info->tcpScalarFirstStream = tcp_scalar_first_stream;
  info->tcpScalar = tcp_scalar;
  return true;
}

bool RtpImp::SetSynchronizationPoint(tMedia::Type media, tStream::Type stream) const {
  std::lock_guard<std::mutex> lock(impl_->mutex_);
  std::string id;
  const Impl::Info* info =
      impl_->FindOrLog("SetSynchronizationPoint", media, stream, &id);
  if (info == nullptr)
    return false;
  const vmark_core_status status =
      vmark_api_rtp_stream_config_set_synchronization_point_send(impl_->_cookie, id.c_str());
  if (status != VMARK_CORE_STATUS_NO_ERROR) {
    logger_->Error("%s: setSynchronizationPoint failed for stream %s (%d)",
                   "SetSynchronizationPoint", id.c_str(), static_cast<int>(status));
    return false;
  }
  return true;
}

void RtpImp::OnAddressChanged(std::string new_address) {
  impl_->OnAddressChanged(std::move(new_address));
}

namespace {
IVorlanService* Spawn(VorlanEnv* env) { return new RtpImp(env); }
const ImpRegistration<RtpImp> kRegistration(&Spawn);
}  // namespace

}  // namespace tavik::vorlan::imp
