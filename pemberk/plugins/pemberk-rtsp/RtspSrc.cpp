#include "RtspSrc.h"

#include <chrono>
#include <cstdlib>

#include "RtpReceiver.h"
#include "tavik/core/AllocatorProps.h"
#include "tavik/core/BufferPoolAllocator.h"
#include "tavik/core/Logger.h"
#include "tavik/interfaces/InterfaceServer.h"
#include "tavik/msgbus/MsgBus.h"
#include "tavik/osa/Exception.h"
#include "tavik/osa/Semaphore.h"
#include "tavik/pemberk/IPluginConfiguration.h"
#include "tavik/pemberk/PemberkEnv.h"
#include "tavik/settings/TavikSettingsClient.h"

namespace tavik::pemberk {

namespace {

constexpr const char* kAudioIn = "Audio/In";

// The group port a SETUP answer gives a multicast medium ("port=5000-5001"
// in its Transport line); 0 without one.
int TransportGroupPort(const std::string& response) {
  const std::size_t line = response.find("Transport:");
  if (line == std::string::npos) {
    return 0;
  }
  const std::size_t end = response.find('\n', line);
  const std::string transport = response.substr(line, end == std::string::npos ? end : end - line);
  for (std::size_t at = transport.find("port="); at != std::string::npos;
       at = transport.find("port=", at + 5)) {
    if (transport[at - 1] == ';') {
      const int port = std::atoi(transport.c_str() + at + 5);
      return port > 0 && port < 65535 ? port : 0;
    }
  }
  return 0;
}

std::int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

void RtspSrc::ReleaseKeepingPending(osa::Semaphore& semaphore) {
  try {
    semaphore.Release();
  } catch (const osa::LockException&) {
    // A signal already pending is kept as it is.
  }
}

RtspSrc::RtspSrc(PemberkEnv* env, const IPluginConfiguration& config)
    : MultiOutputSourcePlugin(config),
      _url(config.GetStringOrDefault("rtsp.url", "")),
      _rtsp(config.GetIntOrDefault("rtsp.portnum", 554)),
      _logger(core::Logger::GetLogger("RtpClient")),
      _wakeSem(std::make_unique<osa::Semaphore>("RtspSrcWake", 1, 1)),
      _connectDone(std::make_unique<osa::Semaphore>("RtspSrcConnect", 1, 1)),
      _priority(config.GetIntOrDefault("thread.priority", -22)),
      _hold(config.GetIntOrDefault("num.buffers.hold", 20)),
      _wait(config.GetIntOrDefault("num.buffers.wait", 10)) {
  const int count = config.GetIntOrDefault("num.buffers", 50);
  const int size = config.GetIntOrDefault("buffer.size", 1600);
  if (!config.GetStringOrDefault("t.pipeline.next.audio", "").empty()) {
    _audioSource = CreateSource("audio");
  }
  if (!config.GetStringOrDefault("t.pipeline.next.video", "").empty()) {
    _videoSource = CreateSource("video");
  }
  if (!config.GetStringOrDefault("t.pipeline.next.metadata", "").empty()) {
    _metadataSource = CreateSource("metadata");
  }
  // The pool lives over the environment's memory, which outlives it.
  _allocator = env->AddPrivateAllocator(new core::BufferPoolAllocator(
      env->GetDefaultAllocator(core::AllocatorProps::kAddressable),
      static_cast<unsigned>(std::max(count, 1)), static_cast<unsigned>(std::max(size, 1600)),
      false));
  msgbus::MsgBus* bus = env->GetMsgBusPtr();
  if (bus == nullptr) {
    _logger->Warning("No bus connection: audio.lineout is not served");
  } else {
    try {
      _lineOutServer.reset(IAudioLineOutProvider::CreateServer(bus, this));
    } catch (const std::exception& e) {
      _logger->Warning("audio.lineout is not served: %s", e.what());
    }
  }
  _settingsClient = env->GetTavikSettingsClient();
  if (_settingsClient != nullptr) {
    const settings::GroupNameCollection groups{std::string(kAudioIn) + "*"};
    _settingsClient->GetSettings(groups, _settings);
    try {
      _settingsClient->Subscribe(this, groups);
      _subscribed = true;
    } catch (const std::exception& e) {
      _logger->Warning("Audio/In changes are not followed: %s", e.what());
    }
  }
  std::string url;
  if (_settings.TryGetValue(url, kAudioIn, "Url")) {
    _targetUrl = url;
    if (url != _url) {
      _url = url;
    }
  }
}

RtspSrc::~RtspSrc() {
  _lineOutServer.reset();
  // No settings change reaches a plug-in that is going.
  if (_subscribed) {
    try {
      _settingsClient->UnSubscribe(this);
    } catch (...) {
    }
  }
  Teardown();
  CleanupReceivers();
  _audioSource = _videoSource = _metadataSource = nullptr;
}

void RtspSrc::CleanupReceivers() {
  while (!_receivers.empty()) {
    _receivers.pop_back();
  }
}

void RtspSrc::Teardown() {
  std::string response;
  try {
    _rtsp.Teardown(_url, _sessionId, response);
  } catch (const std::exception& e) {
    _logger->Debug("TEARDOWN of %s failed: %s", _url.c_str(), e.what());
    _rtsp.Disconnect();
  }
}

void RtspSrc::Start() {
  if (_url.compare(0, 4, "rtsp") != 0) {
    if (!_url.empty()) {
      _logger->Trace("URL format not implemented %s", _url.c_str());
    }
    _status = 1;
    return;
  }
  if (!_rtsp.Connect(_url)) {
    _logger->Trace("failed to connect to %s", _url.c_str());
    _status = 4;
    return;
  }
  try {
    std::string response;
    _rtsp.Describe(_url, response);
    RtspCmds::ParseDescribe(response, _mediaList);
    for (RtspCmds::MediaInfo& m : _mediaList) {
      std::unique_ptr<RtpReceiver> receiver;
      try {
        if (_audioSource != nullptr && m.media == "audio") {
          receiver = std::make_unique<AudioRtpReceiver>(m, _priority, _hold, _wait, _allocator,
                                                        _audioSource);
        } else if (_videoSource != nullptr && m.media == "video") {
          receiver =
              std::make_unique<RtpReceiver>(m, _priority, _hold, _wait, _allocator, _videoSource);
        } else if (_metadataSource != nullptr && m.media == "metadata") {
          receiver = std::make_unique<RtpReceiver>(m, _priority, _hold, _wait, _allocator,
                                                   _metadataSource);
        }
      } catch (const std::exception& e) {
        _logger->Warning("No receiver for %s: %s", m.media.c_str(), e.what());
        receiver.reset();
      }
      // A multicast medium whose description names no port (port 0) learns
      // its group port from the SETUP answer and is bound after it.
      const bool portFromSetup = receiver && receiver->castMode != 0 && m.port == 0;
      if (!receiver || receiver->unsupported != 0 || (!portFromSetup && !receiver->Bind())) {
        continue;
      }
      _rtsp.Setup(_url, m.control,
                  static_cast<RtspCmds::tTransport>(receiver->castMode), receiver->localPort,
                  response, _receivers.empty() ? std::string() : _sessionId);
      RtspCmds::ParseSetup(response, m.sessionId, m.sessionTimeout, m.serverPort);
      _sessionId = m.sessionId;
      if (portFromSetup) {
        m.port = TransportGroupPort(response);
        receiver->SetGroupPort(m.port);
        if (m.port == 0 || !receiver->Bind()) {
          _logger->Warning("No group port for %s of %s", m.control.c_str(), _url.c_str());
          continue;
        }
      }
      _receivers.push_back(std::move(receiver));
    }
    if (_mediaList.empty()) {
      // No answer or no media: no session to tear down, and a server that
      // never answered would hold a TEARDOWN for its whole time-out too.
      _logger->Trace("Found no streams at %s", _url.c_str());
      _rtsp.Disconnect();
      _status = 4;
      return;
    }
    if (_receivers.empty()) {
      _rtsp.Teardown(_url, _sessionId, response);
      CleanupReceivers();
      _url.clear();
      _status = 2;
      return;
    }
    _rtsp.Play(_url, _sessionId, response);
    for (auto& r : _receivers) {
      r->enabled = true;
      r->Wake();
    }
  } catch (const std::exception& e) {
    // A failed SETUP, PLAY or TEARDOWN ends this attempt, not the pipeline.
    _logger->Warning("RTSP exchange with %s failed: %s", _url.c_str(), e.what());
    _rtsp.Disconnect();
    CleanupReceivers();
    _status = 4;
  }
}

bool RtspSrc::OnGenerateBuffer(osa::TimeStruct& /*delay*/) {
  bool lost = false;
  if (_rtsp._connected) {
    for (const auto& r : _receivers) {
      lost = lost || !r->isRunning();
    }
    lost = lost || !_rtsp.ConnectOk();
  } else {
    Start();
  }
  if (_requestApplied) {
    _triedNumber = _appliedNumber;
    ReleaseKeepingPending(*_connectDone);
    _requestApplied = false;
  }
  _wakeSem->TryLock(2000);
  UpdateSettings();
  if (lost || _reconnect) {
    Teardown();
    CleanupReceivers();
    _url = _targetUrl;
    _reconnect = false;
  }
  bool ended = false;
  {
    std::lock_guard<std::mutex> lock(_mutex);
    if (_expiryMs != 0 && _expiryMs < NowMs()) {
      _streamId = 0;
      _expiryMs = 0;
      _keepAliveSecs = -1;
      ended = true;
    }
  }
  if (ended) {
    Teardown();
    CleanupReceivers();
    _url.clear();
  }
  return true;
}

void RtspSrc::UpdateSettings() {
  _reconnect = false;
  std::unique_lock<std::mutex> lock(_mutex, std::try_to_lock);
  if (!lock.owns_lock()) {
    return;
  }
  if (_settingsChanged) {
    for (const std::string& g : _changedGroups) {
      _settings.RemoveGroup(g);
    }
    _settings.MergeSettings(_pendingSettings);
    _changedGroups.clear();
    _pendingSettings.Clear();
    _settingsChanged = false;
    std::string url;
    if (_settings.TryGetValue(url, kAudioIn, "Url")) {
      _targetUrl = url;
      _reconnect = url != _url;
    }
  }
  if (_requestPending) {
    _requestPending = false;
    _targetUrl = _requestedUrl;
    _reconnect = _reconnect || _targetUrl != _url;
    _requestApplied = true;
    _appliedNumber = _requestNumber;
  }
}

void RtspSrc::OnChange(const settings::GroupNameCollection& groups,
                       const core::IniFile& settings) {
  {
    std::lock_guard<std::mutex> lock(_mutex);
    for (const std::string& g : groups) {
      _pendingSettings.RemoveGroup(g);
      _changedGroups.insert(g);
    }
    _pendingSettings.MergeSettings(settings);
    _settingsChanged = true;
  }
  ReleaseKeepingPending(*_wakeSem);
}

RtspSrc::ConnectResult RtspSrc::Connect(const std::string& url, int timeout, int channelId) {
  ConnectResult result;
  result.streamId = std::rand();
  if (result.streamId < 1) {
    result.streamId = 1;
  }
  result.status = "Ok";
  if (channelId != 0) {
    result.status = "Bad ChannelId";
    return result;
  }
  unsigned number = 0;
  {
    std::lock_guard<std::mutex> lock(_mutex);
    number = ++_requestNumber;
    _requestPending = true;
    _requestedUrl = url;
    _keepAliveSecs = timeout;
    _expiryMs = timeout == -1 ? 0 : NowMs() + static_cast<std::int64_t>(timeout) * 1000;
    _streamId = result.streamId;
    _connectDone->TryLock(0);
  }
  ReleaseKeepingPending(*_wakeSem);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(3000);
  bool tried = false;
  while (!tried) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    if (left <= 0 || !_connectDone->TryLock(static_cast<unsigned>(left))) {
      break;
    }
    tried = static_cast<int>(_triedNumber.load() - number) >= 0;
  }
  if (!tried) {
    result.status = "Failed";
  } else if (_rtsp._connected) {
    result.status = "Ok";
  } else {
    const int status = _status.load();
    result.status = status == 1 ? "Invalid Url" : status == 2 ? "Unsupported Format" : "Failed";
  }
  return result;
}

std::string RtspSrc::Disconnect(int streamId) {
  std::lock_guard<std::mutex> lock(_mutex);
  ReleaseKeepingPending(*_wakeSem);
  if (_streamId == 0 || _streamId != streamId) {
    return "Bad StreamId";
  }
  _requestPending = true;
  _requestedUrl.clear();
  _streamId = 0;
  _keepAliveSecs = -1;
  _expiryMs = 0;
  return "Ok";
}

std::string RtspSrc::KeepAlive(int streamId) {
  std::lock_guard<std::mutex> lock(_mutex);
  if (streamId != _streamId) {
    return "Bad StreamId";
  }
  if (_keepAliveSecs != -1) {
    _expiryMs = NowMs() + static_cast<std::int64_t>(_keepAliveSecs) * 1000;
  }
  return "Ok";
}

std::vector<RtspSrc::QueryResult> RtspSrc::Query() {
  QueryResult entry;
  entry.channelId = 0;
  entry.status = _rtsp._connected ? "Inuse" : "Available";
  return {entry};
}

}  // namespace tavik::pemberk
