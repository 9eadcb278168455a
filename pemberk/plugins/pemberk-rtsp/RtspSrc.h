#pragma once

#include <list>
#include <memory>
#include <mutex>
#include <string>

#include "RtspCmds.h"
#include "tavik/core/IniFile.h"
#include "tavik/interfaces/IAudioLineOutProvider.h"
#include "tavik/osa/TimeStruct.h"
#include "tavik/pemberk/MultiOutputSourcePlugin.h"
#include "tavik/settings/IChangeCallback.h"

namespace tavik::core {
class IMemoryAllocator;
class Logger;
}
namespace tavik::interfaces {
class InterfaceServer;
}
namespace tavik::osa {
class Semaphore;
}
namespace tavik::settings {
class TavikSettingsClient;
}

namespace tavik::pemberk {

class IPluginConfiguration;
class PemberkEnv;
class RtpReceiver;
class Source;

// Pulls a remote RTSP presentation into the pipeline: one RTP receiver per
// medium it has an output for ("audio", "video", "metadata"). The URL comes
// from "rtsp.url", the settings "Audio/In" "Url", and the bus interface
// "com.vantrel.audio.lineout" that it serves.
//
// Threads: the pipeline thread runs the control step; the settings client's
// thread OnChange; the bus thread Connect, Disconnect, KeepAlive and Query;
// each receiver its own. `_mutex` guards the pending requests and settings.
class RtspSrc : public MultiOutputSourcePlugin,
                public settings::IChangeCallback,
                public interfaces::IAudioLineOutProvider {
 public:
  RtspSrc(PemberkEnv* env, const IPluginConfiguration& config);
  ~RtspSrc() override;

  bool OnGenerateBuffer(osa::TimeStruct& delay) override;
  void OnChange(const settings::GroupNameCollection& groups, const core::IniFile& settings) override;

  ConnectResult Connect(const std::string& url, int timeout, int channelId) override;
  std::string Disconnect(int streamId) override;
  std::vector<QueryResult> Query() override;
  std::string KeepAlive(int streamId) override;

 private:
  void Start();
  void UpdateSettings();
  // TEARDOWN that never ends the pipeline: a failure is logged.
  void Teardown();
  void CleanupReceivers();
  static void ReleaseKeepingPending(osa::Semaphore& semaphore);

  std::string _url;
  std::string _targetUrl;
  RtspCmds _rtsp;
  std::list<RtspCmds::MediaInfo> _mediaList;
  std::string _sessionId;
  std::list<std::unique_ptr<RtpReceiver>> _receivers;
  Source* _audioSource = nullptr;
  Source* _videoSource = nullptr;
  Source* _metadataSource = nullptr;
  core::IMemoryAllocator* _allocator = nullptr;
  core::Logger* _logger;
  bool _reconnect = false;
  std::unique_ptr<osa::Semaphore> _wakeSem;
  core::IniFile _settings;
  bool _requestApplied = false;
  std::unique_ptr<osa::Semaphore> _connectDone;
  std::atomic<int> _status{0};
  int _priority;
  int _hold;
  int _wait;
  settings::TavikSettingsClient* _settingsClient = nullptr;
  bool _subscribed = false;
  std::unique_ptr<interfaces::InterfaceServer> _lineOutServer;

  std::mutex _mutex;
  settings::GroupNameCollection _changedGroups;  // Guarded by _mutex.
  core::IniFile _pendingSettings;                // Guarded by _mutex.
  bool _settingsChanged = false;                 // Guarded by _mutex.
  bool _requestPending = false;                  // Guarded by _mutex.
  std::string _requestedUrl;                     // Guarded by _mutex.
  int _keepAliveSecs = -1;                       // Guarded by _mutex.
  int _streamId = 0;                             // Guarded by _mutex.
  std::int64_t _expiryMs = 0;                    // Guarded by _mutex; 0: none.
  // Bus requests by number: a Connect answers only once the step has tried
  // its own request, never on the signal of an earlier one.
  unsigned _requestNumber = 0;                   // Guarded by _mutex.
  unsigned _appliedNumber = 0;                   // Pipeline thread.
  std::atomic<unsigned> _triedNumber{0};
};

}  // namespace tavik::pemberk
