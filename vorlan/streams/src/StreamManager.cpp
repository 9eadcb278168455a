#include "tavik/vorlan/StreamManager.h"

#include <netinet/in.h>
#include <pcrecpp.h>

#include <climits>
#include <exception>
#include <set>
#include <stdexcept>
#include <utility>
#include <vector>

#include "tavik/core/IniFile.h"
#include "tavik/core/Logger.h"
#include "tavik/cutil/uuid.h"
#include "tavik/inet/NetworkUtils.h"
#include "tavik/osa/Exception.h"
#include "tavik/settings/TavikSettingsClient.h"
#include "tavik/vorlan/Fault.h"
#include "tavik/vorlan/ResourceCollection.h"
#include "tavik/vorlan/RtspProxyInterface.h"
#include "tavik/vorlan/ServiceRegistry.h"
#include "tavik/vorlan/StreamCollection.h"
#include "tavik/vorlan/StreamUriManager.h"
#include "tavik/vorlan/VideoStreamConfigurator.h"
#include "tavik/vorlan/VorlanEnv.h"

namespace tavik::vorlan {

namespace {

constexpr const char* kIdSuffix = "_id";
constexpr const char* kTypeSuffix = "_type";
constexpr const char* kSubtypeSuffix = "_subtype";
constexpr const char* kUrlSuffix = "_url";
constexpr const char* kTimeoutSuffix = "_timeout";
constexpr const char* const kRecordSuffixes[] = {kIdSuffix, kTypeSuffix, kSubtypeSuffix, kUrlSuffix,
                                                 kTimeoutSuffix};
constexpr const char* kSessionIdFormat =
    "uuid:%02hhx%02hhx%02hhx%02hhx-%02hhx%02hhx-%02hhx%02hhx-%02hhx%02hhx-"
    "%02hhx%02hhx%02hhx%02hhx%02hhx%02hhx";

IVorlanService* Spawn(VorlanEnv* env) {
  return new StreamManager(env);
}

const ImpRegistration<StreamManager> kRegistration(&Spawn);

std::string NewSessionId() {
  unsigned char bytes[16];
  uuid_create(bytes);
  char text[48];
  uuid_sprintf(text, kSessionIdFormat, bytes);
  return text;
}

// The record's value of `key`; osa::Exception `missing` without one.
const std::string& RecordValue(const core::IniFile::Group& group, const std::string& key,
                               const char* missing) {
  const auto found = group.find(key);
  if (found == group.end())
    throw osa::Exception("%s", missing);
  return found->second;
}

// Decimal digits only, optionally after one '-' when `is_signed`; the range
// of long long.
long long ParseDecimal(const std::string& text, bool is_signed, const std::string& key) {
  std::size_t position = 0;
  const bool negative = is_signed && !text.empty() && text[0] == '-';
  if (negative)
    position = 1;
  if (position == text.size())
    throw osa::Exception("Invalid number '%s' in %s", text.c_str(), key.c_str());
  unsigned long long value = 0;
  for (; position < text.size(); ++position) {
    const char c = text[position];
    if (c < '0' || c > '9' || value > (ULLONG_MAX - 9) / 10)
      throw osa::Exception("Invalid number '%s' in %s", text.c_str(), key.c_str());
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (value > static_cast<unsigned long long>(LLONG_MAX))
    throw osa::Exception("Invalid number '%s' in %s", text.c_str(), key.c_str());
  const long long result = static_cast<long long>(value);
  return negative ? -result : result;
}

}  // namespace

StreamManager::Session::Session()
    : description(static_cast<tMedia::Type>(-1), static_cast<tStream::Type>(-1)) {}

StreamManager::Session::Session(const StreamDescription& desc, const std::string& proxy_id)
    : description(desc), proxyId(proxy_id) {}

StreamManager::StreamManager(VorlanEnv* env, std::unique_ptr<IRtspProxyInterface> proxy)
    : logger_(core::Logger::GetLogger("StreamManager")), env_(env), proxy_(std::move(proxy)) {
  if (!proxy_)
    proxy_ = std::make_unique<RtspProxyInterface>();
  imp::StreamConfigurationImp* streams = imp::StreamConfigurationImp::Get();
  const std::unique_ptr<VideoStreamConfigurator> configurator =
      streams->CreateStreamConfigurator(tStream::kSecond, ResourceCollection::EMPTY);
  StreamConfigurationChange(configurator->streams);
  streams->AddSubscriber(this);
  try {
    RestoreOldSessions();
  } catch (...) {
    // No destructor runs for an object whose construction fails: the stream
    // configuration must not keep calling it.
    streams->RemoveSubscriber(this);
    throw;
  }
}

StreamManager::~StreamManager() {
  try {
    if (imp::StreamConfigurationImp* streams = imp::StreamConfigurationImp::TryGet())
      streams->RemoveSubscriber(this);
  } catch (...) {
    logger_->Error("StreamManager Destructor: exception caught on Unsubscribe");
  }
}

StreamManager& StreamManager::SummonFrom(VorlanEnv* env) {
  return env->SummonImpAs<StreamManager>();
}

StreamManager* StreamManager::TrySummonFrom(VorlanEnv* env) {
  return env->TrySummonImpAs<StreamManager>();
}

void StreamManager::ConnectToStream(const StreamDescription& description, std::string& sessionId,
                                    std::string& rtpUrl) {
  CheckForFailedSessions();

  const StreamUriManager* uris = StreamUriManager::Get();
  std::string rtspUrl;
  if (rtpUrl.empty() || IsMulticastTransportUrl(rtpUrl)) {
    rtspUrl = uris->ConfigureRtspUrl(nullptr, description.getRtspMulticastUrl());
  } else {
    logger_->Trace("Using unicast transport url %s", rtpUrl.c_str());
    rtspUrl = uris->ConfigureRtspUrl(nullptr, description.getRtspUnicastUrl());
    if (rtpUrl.rfind("rtp://", 0) != 0)
      rtpUrl = "rtp://" + rtpUrl;
  }
  if (description.getMediaType() == tMedia::kAudio)
    rtspUrl += "e";

  logger_->Trace("Attempting to connect to rtsp stream %s", rtspUrl.c_str());
  int timeout = 0;
  const std::string proxyId = proxy_->SetupStream(
      rtspUrl, rtpUrl, description.getMediaType() == tMedia::kAudio ? "audio" : "video", timeout);
  if (proxyId.empty())
    throw osa::Exception("Failed to connect to stream at %s", rtspUrl.c_str());

  std::string id;
  try {
    std::lock_guard<std::mutex> lock(mutex_);
    do {
      id = NewSessionId();
    } while (sessions_.count(id) != 0);
    sessions_.emplace(id, Session(description, proxyId));
    try {
      core::IniFile records;
      env_->GetTavikSettingsClient()->GetSettings(kRecordGroup, records);
      records.SetValue(kRecordGroup, id + kIdSuffix, proxyId);
      records.SetValue(kRecordGroup, id + kTypeSuffix,
                       std::to_string(static_cast<int>(description.getMediaType()) + 1));
      records.SetValue(kRecordGroup, id + kSubtypeSuffix,
                       std::to_string(static_cast<int>(description.getStreamType())));
      records.SetValue(kRecordGroup, id + kUrlSuffix, rtspUrl);
      records.SetValue(kRecordGroup, id + kTimeoutSuffix, std::to_string(timeout));
      env_->GetTavikSettingsClient()->MergeSettings(records,
                                                    settings::TavikSettingsClient::kNoPersist);
    } catch (...) {
      // The proxy's session is stopped below, so the entry would only be a
      // session that nobody can use, counted until a sweep finds it.
      sessions_.erase(id);
      throw;
    }
  } catch (...) {
    proxy_->StopStream(proxyId);
    throw;
  }
  logger_->Trace("Returning session id %s, proxyId %s", id.c_str(), proxyId.c_str());
  sessionId = id;
  logger_->Trace("Returning rtp url %s", rtpUrl.c_str());
}

void StreamManager::Play(const std::string& sessionId) {
  logger_->Trace("Play for session %s", sessionId.c_str());
  std::string proxyId;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = sessions_.find(sessionId);
    if (found != sessions_.end())
      proxyId = found->second.proxyId;
  }
  if (proxyId.empty()) {
    logger_->Warning("Play for non-existent session %s", sessionId.c_str());
    throw ClientFaultException("Play for non-existent session");
  }
  if (!proxy_->PlayStream(proxyId)) {
    logger_->Warning("Play failed for session %s, disconnecting", sessionId.c_str());
    Disconnect(sessionId);
    throw ClientFaultException("Play failed");
  }
  logger_->Debug("Play succeeded");
}

void StreamManager::KeepaliveSession(const std::string& sessionId) {
  logger_->Trace("Keepalive for session %s", sessionId.c_str());
  std::string proxyId;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = sessions_.find(sessionId);
    if (found != sessions_.end())
      proxyId = found->second.proxyId;
  }
  if (proxyId.empty()) {
    logger_->Warning("Keepalive for non-existent session %s", sessionId.c_str());
    throw ClientFaultException("Keepalive for non-existent session");
  }
  if (!proxy_->KeepAliveStream(proxyId)) {
    logger_->Warning("Keepalive failed for session %s, disconnecting", sessionId.c_str());
    Disconnect(sessionId);
    throw ClientFaultException("Keepalive failed");
  }
  CheckForFailedSessions();
}

void StreamManager::Disconnect(const std::string& sessionId) {
  logger_->Trace("Attempting to disconnect from stream session %s", sessionId.c_str());
  std::string proxyId;
  bool known = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = sessions_.find(sessionId);
    if (found != sessions_.end()) {
      known = true;
      proxyId = found->second.proxyId;
    }
  }
  if (!known) {
    logger_->Warning("Tried to disconnect non-existent session %s", sessionId.c_str());
  } else {
    logger_->Trace("Disconnecting session %s (rtspID=%s)", sessionId.c_str(), proxyId.c_str());
    proxy_->StopStream(proxyId);
    CleanupSession(sessionId);
  }
  CheckForFailedSessions();
}

void StreamManager::DisconnectAllStreams() {
  SessionTable dropped;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (sessions_.empty())
      return;
    logger_->Debug("Clearing all sessions");
    dropped.swap(sessions_);
    env_->GetTavikSettingsClient()->EraseGroups(kRecordGroup);
  }
  for (const auto& [id, session] : dropped)
    proxy_->StopStream(session.proxyId);
}

void StreamManager::GetSessionParameters(const std::string& sessionId,
                                         StreamDescription& description) const {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto found = sessions_.find(sessionId);
  if (found == sessions_.end())
    throw osa::Exception("GetSessionParameters: %s not found", sessionId.c_str());
  description = found->second.description;
}

bool StreamManager::Selects(tAvType kind, const Session& session) {
  switch (kind) {
    case kAllSessions:
      return true;
    case kVideoSessions:
      return session.description.getMediaType() == tMedia::kVideo;
    case kAudioSessions:
      return session.description.getMediaType() == tMedia::kAudio;
  }
  return false;
}

void StreamManager::PopulateSessionList(std::list<std::string>& sessionIds, tAvType kind) const {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const auto& [id, session] : sessions_) {
    if (Selects(kind, session))
      sessionIds.push_back(id);
  }
}

int StreamManager::getSessionCount(tAvType kind) const {
  std::lock_guard<std::mutex> lock(mutex_);
  int count = 0;
  for (const auto& [id, session] : sessions_) {
    if (Selects(kind, session))
      ++count;
  }
  return count;
}

void StreamManager::PopulateStreamDescriptionList(std::list<StreamDescription>& descriptions,
                                                  tAvType kind) const {
  const std::unique_ptr<VideoStreamConfigurator> configurator =
      imp::StreamConfigurationImp::Get()->CreateStreamConfigurator(tStream::kThird,
                                                                   ResourceCollection::EMPTY);
  const StreamCollection& streams = configurator->streams;
  if (kind == kAllSessions || kind == kVideoSessions) {
    for (std::size_t i = 0; i < 3; ++i)
      descriptions.push_back(streams.video.at(i));
  }
  if (kind == kAllSessions || kind == kAudioSessions) {
    for (std::size_t i = 0; i < 3; ++i)
      descriptions.push_back(streams.audio.at(i));
  }
}

bool StreamManager::ApplyDynamicSetting(const std::string& streamUrl, const std::string& name,
                                        const std::string& value) {
  if (!proxy_->SetParameter(streamUrl, name, value))
    throw osa::Exception("Failed to apply dynamic setting");
  return true;
}

void StreamManager::StreamConfigurationChange(const StreamCollection& /*streams*/) {
  DisconnectAllStreams();
}

bool StreamManager::IsMulticastTransportUrl(const std::string& url) {
  // An optional scheme, a host (IPv6 in brackets) and a decimal port.
  static const pcrecpp::RE kTransport(R"((?:[[:alpha:]]+://)?(\[[^]]+\]|[^][:]+):\d+)");
  std::string host;
  if (!kTransport.FullMatch(url, &host))
    return false;
  if (host[0] == '[') {
    const std::string address = host.substr(1, host.size() - 2);
    return osa::NetworkUtils::IpAddressFamily(address) == AF_INET6 &&
           osa::NetworkUtils::IsMulticastAddress(address);
  }
  return osa::NetworkUtils::IpAddressFamily(host) == AF_INET &&
         osa::NetworkUtils::IsMulticastAddress(host);
}

void StreamManager::RestoreOldSessions() {
  settings::TavikSettingsClient* client = env_->GetTavikSettingsClient();
  core::IniFile records;
  client->GetSettings(kRecordGroup, records);
  if (!records.HasGroup(kRecordGroup))
    return;
  logger_->Error(
      "Vorlan was restarted while actively managing RTSP sessions as a proxy for one or more "
      "clients.  Attempting to reestablish those sessions");
  std::list<StreamDescription> audio_list;
  std::list<StreamDescription> video_list;
  PopulateStreamDescriptionList(audio_list, kAudioSessions);
  PopulateStreamDescriptionList(video_list, kVideoSessions);
  const std::vector<StreamDescription> audio(audio_list.begin(), audio_list.end());
  const std::vector<StreamDescription> video(video_list.begin(), video_list.end());

  // A copy: the table of the group is not changed while it is walked.
  const core::IniFile::Group group = records[kRecordGroup];
  const std::string suffix = kIdSuffix;
  std::vector<std::string> failed;
  for (const auto& [key, proxyId] : group) {
    if (key.size() < suffix.size() ||
        key.compare(key.size() - suffix.size(), suffix.size(), suffix) != 0)
      continue;
    const std::string id = key.substr(0, key.size() - suffix.size());
    try {
      logger_->Information("Restoring rtsp proxy stream %s, %s", id.c_str(), proxyId.c_str());
      const std::string type_key = id + kTypeSuffix;
      const std::string subtype_key = id + kSubtypeSuffix;
      const std::string timeout_key = id + kTimeoutSuffix;
      const long long type =
          ParseDecimal(RecordValue(group, type_key, "Missing type field"), false, type_key);
      const long long subtype =
          ParseDecimal(RecordValue(group, subtype_key, "Missing type field"), false, subtype_key);
      const std::string& url = RecordValue(group, id + kUrlSuffix, "Missing url field");
      const long long timeout =
          ParseDecimal(RecordValue(group, timeout_key, "Missing timeout field"), true, timeout_key);
      if (timeout < INT_MIN || timeout > INT_MAX)
        throw osa::Exception("Invalid number '%lld' in %s", timeout, timeout_key.c_str());
      const StreamDescription* chosen = nullptr;
      if (type == kVideoSessions) {
        if (subtype >= static_cast<long long>(video.size()))
          throw osa::Exception("Invalid video sub-stream type");
        chosen = &video[static_cast<std::size_t>(subtype)];
      } else if (type == kAudioSessions) {
        if (subtype >= static_cast<long long>(audio.size()))
          throw osa::Exception("Invalid audio sub-stream type");
        chosen = &audio[static_cast<std::size_t>(subtype)];
      } else {
        throw osa::Exception("Invalid stream type");
      }
      if (!proxy_->RestoreOldSession(proxyId, url, static_cast<int>(timeout)))
        throw osa::Exception("Error restoring rtsp session");
      {
        std::lock_guard<std::mutex> lock(mutex_);
        sessions_[id] = Session(*chosen, proxyId);
      }
      logger_->Debug("Rtsp session %s restored to %s, url: %s", proxyId.c_str(),
                     chosen->getDescriptiveName().c_str(), url.c_str());
    } catch (const std::exception& e) {
      logger_->Error("Failed to reestablish old session %s (%s)", id.c_str(), e.what());
      failed.push_back(id);
    }
  }
  if (failed.empty())
    return;
  std::lock_guard<std::mutex> lock(mutex_);
  // Sessions set up meanwhile on another thread are in the server's group.
  core::IniFile current;
  client->GetSettings(kRecordGroup, current);
  for (const std::string& id : failed)
    RemoveRecordKeys(current, id);
  RewriteRecords(current);
}

void StreamManager::CleanupSession(const std::string& sessionId) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto found = sessions_.find(sessionId);
  if (found == sessions_.end())
    return;
  logger_->Debug("Cleaning up dead session: %s = %s", sessionId.c_str(),
                 found->second.proxyId.c_str());
  sessions_.erase(found);
  core::IniFile records;
  env_->GetTavikSettingsClient()->GetSettings(kRecordGroup, records);
  if (!records.HasGroup(kRecordGroup))
    return;
  RemoveRecordKeys(records, sessionId);
  RewriteRecords(records);
}

void StreamManager::CheckForFailedSessions() {
  std::vector<std::pair<std::string, std::string>> sessions;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& [id, session] : sessions_)
      sessions.emplace_back(id, session.proxyId);
  }
  for (const auto& [id, proxyId] : sessions) {
    if (!proxy_->IsStreamAlive(proxyId))
      CleanupSession(id);
  }
}

void StreamManager::RemoveRecordKeys(core::IniFile& records, const std::string& sessionId) {
  if (!records.HasGroup(kRecordGroup))
    return;
  core::IniFile::Group& group = records[kRecordGroup];
  for (const char* suffix : kRecordSuffixes)
    group.erase(sessionId + suffix);
}

void StreamManager::RewriteRecords(const core::IniFile& records) {
  settings::TavikSettingsClient* client = env_->GetTavikSettingsClient();
  client->EraseGroups(kRecordGroup);
  client->MergeSettings(records, settings::TavikSettingsClient::kNoPersist);
}

}  // namespace tavik::vorlan
