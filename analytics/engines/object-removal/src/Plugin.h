#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Configuration.h"
#include "analytics/Interface.h"
#include "analytics/MediaFrame.h"
#include "analytics/QuadImageFile.h"
#include "analytics/ReferenceCounting.h"
#include "analytics/engines/EngineShell.h"
#include "objectremoval/ObjectRemovalCore.h"

namespace objectremoval_engine {

// The object removal engine: takes "S420" frames, runs the detection core on
// them and publishes its output record to the connected metadata sinks, with
// the background-building indicator on the frame's overlay.
//
// Thread-safe: m_lock guards every field; frames and sink calls run on the
// media source's thread with it held.
class Plugin : public analytics::ReferenceCountingImpl<analytics::MultiThreadModel>,
               public analytics::IPlugin,
               public analytics::IVideoSink,
               public analytics::IMetadataSource {
  SCENA_BEGIN_INTERFACE_MAP(Plugin)
  SCENA_INTERFACE_ENTRY(analytics::IPlugin)
  SCENA_INTERFACE_ENTRY(analytics::IVideoSink)
  SCENA_INTERFACE_ENTRY(analytics::IMetadataSource)
  SCENA_END_INTERFACE_MAP()

 public:
  Plugin();
  ~Plugin() override;

  analytics::RESULT GetId(std::string& id) override;
  analytics::RESULT SetConfiguration(const std::string& xml) override;
  analytics::RESULT GetConfiguration(std::string& xml) override;
  analytics::RESULT Start() override;
  analytics::RESULT Stop() override;
  analytics::RESULT Control(int command, void* data, size_t size) override;

  analytics::RESULT AcceptedMediaType(analytics::MediaType& type) override;
  analytics::RESULT SetResolution(int width, int height) override;
  analytics::RESULT SetFrameRate(int rate) override;
  analytics::RESULT OnMediaFrame(analytics::MediaFrame& frame) override;

  analytics::RESULT GeneratedMediaType(analytics::MediaType& type) override;
  analytics::RESULT Connect(analytics::IMetadataSink* sink) override;
  analytics::RESULT Disconnect(analytics::IMetadataSink* sink) override;

 private:
  analytics::RESULT StopImpl();
  analytics::RESULT ApplyConfiguration();
  analytics::RESULT NotifyMetadata(analytics::Metadata& metadata);
  void ProcessEvents(analytics::Metadata& metadata);

  std::mutex m_lock;
  std::string m_configuration;                              // Guarded by m_lock.
  Configuration m_config;                                   // Guarded by m_lock.
  bool m_started = false;                                   // Guarded by m_lock.
  objectremoval::ObjectRemovalHandle m_handle = nullptr;    // Guarded by m_lock.
  ImageBuffer m_imgBuffer{};                                // Guarded by m_lock.
  std::unique_ptr<objectremoval::OutData> m_outdata;        // Guarded by m_lock.
  AlgDataBuffer m_quadImgBuffer{};                          // Guarded by m_lock.
  std::vector<unsigned char> m_quadRawBuffer;               // Guarded by m_lock.
  bool m_emptyMetadata = false;                             // Guarded by m_lock.
  bool m_buildingBackground = false;                        // Guarded by m_lock.
  std::unique_ptr<analytics::QuadImageFile> m_quadImageFile;  // Guarded by m_lock.
  analytics::engines::MetadataSinkList m_clients;             // Guarded by m_lock.
  analytics::engines::CameraEventGate m_cameraEvents;         // Guarded by m_lock.
};

}  // namespace objectremoval_engine
