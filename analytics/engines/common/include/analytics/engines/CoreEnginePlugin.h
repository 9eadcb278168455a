#pragma once

// The plug-in of an engine whose algorithm core is C with the four entry
// points of AlgorithmCore.h: one class over a table of the core's functions,
// types and constants, so that each such engine writes only that table.

#include <sys/time.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "analytics/Interface.h"
#include "analytics/MediaFrame.h"
#include "analytics/QuadImageFile.h"
#include "analytics/ReferenceCounting.h"
#include "analytics/Settings.h"
#include "analytics/WindowBlankingChanges.h"
#include "analytics/engines/AlgorithmCore.h"
#include "analytics/engines/EngineShell.h"
#include "analytics/userdata/BuildBackground.h"
#include "analytics/userdata/Track.h"
#include "analytics/userdata/UserdataIdAndColor.h"

namespace analytics::engines {

// The engine's plug-in: takes "S420" frames, runs the core on them and
// publishes its output record to the connected metadata sinks, then adds
// object tracks and the background-building indicator to the frame's
// overlay. Core gives:
//   using Handle, StaticParameters, OutData, MetadataObject, Configuration;
//   static constexpr const char* kName;            // in the construction traces
//   static constexpr int kMaxOutEvents, kMaxOutObjects;
//   static constexpr int kEventResetBackground, kEventResetBackgroundEnd;
//   static Handle Create(const StaticParameters*);
//   static int Delete(Handle);
//   static int Control(Handle, int request, void* data, int size);
//   static int Process(Handle, const ImageBuffer*, OutData*, AlgDataBuffer* quad);
//   static const Manifest& TheManifest();
//   static void LoadTables();                      // at construction
//   static bool GenerateQuadImage();               // the tuning table's switch
//   static bool ApplyConfiguration(Handle, const Configuration&);  // config, then zones
//   static int QuadHeight(std::size_t usedSize, std::size_t width, std::size_t height);
// The Configuration gives FromString, GetWidth/SetWidth, GetHeight/SetHeight
// and SetFrameRate.
//
// Thread-safe: m_lock guards every field; frames and sink calls run on the
// media source's thread with it held. The window-blanking watcher reaches
// the core directly from its own thread with a rebuild request that the core
// takes atomically; the core is deleted only after unsubscribing, which
// waits for a delivery in progress.
template <typename Core>
class CoreEnginePlugin : public ReferenceCountingImpl<MultiThreadModel>,
                         public IPlugin,
                         public IVideoSink,
                         public IMetadataSource {
  SCENA_BEGIN_INTERFACE_MAP(CoreEnginePlugin)
  SCENA_INTERFACE_ENTRY(IPlugin)
  SCENA_INTERFACE_ENTRY(IVideoSink)
  SCENA_INTERFACE_ENTRY(IMetadataSource)
  SCENA_END_INTERFACE_MAP()

 public:
  CoreEnginePlugin()
      : m_outdata(std::make_unique<typename Core::OutData>()),
        m_quadImageFile(std::make_unique<QuadImageFile>()),
        m_idColor(std::make_unique<userdata::UserdataIdAndColor>()) {
    std::printf("Plugin::Plugin() - IPlugin implementation by %s\n", Core::kName);
    std::fflush(stdout);
    Core::LoadTables();
  }

  ~CoreEnginePlugin() override {
    std::printf("Plugin::~Plugin() - IPlugin implementation by %s\n", Core::kName);
    std::fflush(stdout);
    std::lock_guard<std::mutex> guard(m_lock);
    StopImpl();
    m_clients.Clear();
    m_quadImageFile->Close();
  }

  RESULT GetId(std::string& id) override {
    id = Core::TheManifest().Id();
    return A_OK;
  }

  RESULT SetConfiguration(const std::string& xml) override {
    std::lock_guard<std::mutex> guard(m_lock);
    m_configuration = xml;
    if (!m_config.FromString(xml)) {
      return F_INVALID_ARGS;
    }
    return m_started ? ApplyConfiguration() : A_OK;
  }

  RESULT GetConfiguration(std::string& xml) override {
    std::lock_guard<std::mutex> guard(m_lock);
    xml = m_configuration;
    return A_OK;
  }

  RESULT Start() override {
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_started) {
      return A_OK;
    }
    typename Core::StaticParameters params{};
    params.imageWidth = m_config.GetWidth();
    params.imageHeight = m_config.GetHeight();
    m_handle = Core::Create(&params);
    if (m_handle == nullptr) {
      return F_FAILED;
    }
    SizeQuadStorage();
    m_started = true;
    m_buildingBackground = false;
    const RESULT result = ApplyConfiguration();
    if (Core::GenerateQuadImage()) {
      if (!m_quadImageFile->IsOpen()) {
        m_quadImageFile->Open(Settings::QuadOutputFile());
      }
    } else if (m_quadImageFile->IsOpen()) {
      m_quadImageFile->Close();
    }
    WindowBlankingChanges::Instance().Subscribe(BlankingToCore, m_handle);
    return result;
  }

  RESULT Stop() override {
    std::lock_guard<std::mutex> guard(m_lock);
    return StopImpl();
  }

  RESULT Control(int command, void* data, size_t size) override {
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_started) {
      return F_INVALID_ARGS;
    }
    if (command == 0 || command == 2) {
      Core::Control(m_handle, PA_RESET_BACKGROUND, data, static_cast<int>(size));
    }
    return A_OK;
  }

  RESULT AcceptedMediaType(MediaType& type) override {
    type = kYCC420SP;
    return A_OK;
  }

  RESULT SetResolution(int width, int height) override {
    if (width < 1 || height < 1) {
      return F_INVALID_ARGS;
    }
    std::lock_guard<std::mutex> guard(m_lock);
    if (width == m_config.GetWidth() && height == m_config.GetHeight()) {
      return A_OK;
    }
    m_config.SetWidth(width);
    m_config.SetHeight(height);
    if (!m_started) {
      return A_OK;
    }
    // A larger picture keeps its quad image.
    SizeQuadStorage();
    return ApplyConfiguration();
  }

  RESULT SetFrameRate(int rate) override {
    if (rate < 1) {
      return F_INVALID_ARGS;
    }
    std::lock_guard<std::mutex> guard(m_lock);
    m_config.SetFrameRate(rate);
    return A_OK;
  }

  RESULT OnMediaFrame(MediaFrame& frame) override {
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_started || frame.DataSize() == 0 || frame.Data() == nullptr ||
        frame.GetMediaType() != kYCC420SP) {
      return F_INVALID_ARGS;
    }
    const std::size_t width = static_cast<std::size_t>(m_config.GetWidth());
    const std::size_t height = static_cast<std::size_t>(m_config.GetHeight());
    // The core reads a whole picture of the configured size.
    if (frame.DataSize() < width * height * 3 / 2) {
      return F_INVALID_ARGS;
    }
    m_imgBuffer = FrameImageBuffer(frame, width, height);
    switch (m_cameraEvents.OnFrame(frame.GetCameraEvent())) {
      case CameraEventGate::Action::kDrop:
        return A_OK;
      case CameraEventGate::Action::kResetThenProcess:
        Core::Control(m_handle, PA_RESET_BACKGROUND, nullptr, 0);
        break;
      case CameraEventGate::Action::kProcess:
        break;
    }
    Core::Process(m_handle, &m_imgBuffer, m_outdata.get(), &m_quadImgBuffer);
    NotifyMetadata(frame.GetMetadata(), static_cast<int>(width), static_cast<int>(height));
    ProcessEvents(frame.GetMetadata());
    if (m_quadImageFile->IsOpen() && m_quadImgBuffer.usedSize != 0) {
      m_quadImageFile->Write(m_quadRawBuffer.data(), static_cast<int>(width),
                             Core::QuadHeight(m_quadImgBuffer.usedSize, width, height),
                             static_cast<int>(m_quadImgBuffer.usedSize));
    }
    return A_OK;
  }

  RESULT GeneratedMediaType(MediaType& type) override {
    type = kMetaOnvif;
    return A_OK;
  }

  RESULT Connect(IMetadataSink* sink) override {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_clients.Connect(sink);
  }

  RESULT Disconnect(IMetadataSink* sink) override {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_clients.Disconnect(sink);
  }

 private:
  using Handle = typename Core::Handle;

  // The watcher's callback, on its own thread: the core only records an
  // atomic rebuild request for PA_SET_WINDOWBLANKING.
  static int BlankingToCore(void* context, int request, void* data, int size) {
    return Core::Control(static_cast<Handle>(context), request, data, size);
  }

  RESULT ApplyConfiguration() {
    return Core::ApplyConfiguration(m_handle, m_config) ? A_OK : F_INVALID_ARGS;
  }

  void SizeQuadStorage() {
    const std::size_t quad = static_cast<std::size_t>(m_config.GetWidth()) *
                             static_cast<std::size_t>(m_config.GetHeight()) * 8;
    if (m_quadRawBuffer.size() < quad) {
      m_quadRawBuffer.assign(quad, 0);
    }
    m_quadImgBuffer = AlgDataBuffer{reinterpret_cast<std::uintptr_t>(m_quadRawBuffer.data()),
                                    static_cast<std::uint32_t>(m_quadRawBuffer.size()), 0, 0};
  }

  RESULT StopImpl() {
    if (!m_started) {
      return F_INVALID_ARGS;
    }
    m_buildingBackground = false;
    m_started = false;
    m_quadImageFile->Close();
    // Returns only when no delivery to the core is running, so it can go.
    WindowBlankingChanges::Instance().Unsubscribe(BlankingToCore, m_handle);
    Core::Delete(m_handle);
    m_handle = nullptr;
    return A_OK;
  }

  void NotifyMetadata(Metadata& metadata, int width, int height) {
    const bool empty = m_outdata->numMetadataObjs < 1;
    if (empty && m_emptyMetadata && m_outdata->numMetadataEvents < 1) {
      metadata.Data(0, nullptr);
    } else {
      m_outdata->width = width;
      m_outdata->height = height;
      m_emptyMetadata = empty;
      metadata.Data(sizeof(typename Core::OutData), m_outdata.get());
    }
    metadata.Id(Core::TheManifest().Id());
    m_clients.Notify(metadata);
    metadata.Data(0, nullptr);
  }

  void ProcessEvents(Metadata& metadata) {
    auto& indicator = userdata::BuildBackground::Instance();
    for (int i = 0; i < m_outdata->numMetadataEvents && i < Core::kMaxOutEvents; ++i) {
      const int type = m_outdata->events[i].eventType;
      if (type == Core::kEventResetBackground) {
        indicator.Start(metadata.GetTimeStamp());
        m_buildingBackground = true;
      } else if (type == Core::kEventResetBackgroundEnd) {
        indicator.Stop();
        m_buildingBackground = false;
        indicator.AddPrimitives(metadata.GetTimeStamp(), *metadata.Primitives(), false);
      }
    }
    if (m_buildingBackground) {
      indicator.AddPrimitives(metadata.GetTimeStamp(), *metadata.Primitives(), false);
    }
    for (int i = 0; i < m_outdata->numMetadataObjs && i < Core::kMaxOutObjects; ++i) {
      const typename Core::MetadataObject& o = m_outdata->objects[i];
      short id = 0;
      userdata::Color color = userdata::Blue;
      m_idColor->GetIdAndColor(o.id, id, color);
      auto* track = new userdata::Track(id, color);
      track->AddPoint(types::Point(o.left, o.top));
      track->AddPoint(types::Point(o.right, o.bottom));
      metadata.Add(track);
    }
    if (m_outdata->numMetadataObjs >= 1) {
      m_idColor->UpdateColorIdMap();
    }
  }

  std::mutex m_lock;
  std::string m_configuration;                           // Guarded by m_lock.
  typename Core::Configuration m_config;                 // Guarded by m_lock.
  bool m_started = false;                                // Guarded by m_lock.
  Handle m_handle = nullptr;                             // Guarded by m_lock.
  ImageBuffer m_imgBuffer{};                             // Guarded by m_lock.
  std::unique_ptr<typename Core::OutData> m_outdata;     // Guarded by m_lock.
  AlgDataBuffer m_quadImgBuffer{};                       // Guarded by m_lock.
  std::vector<unsigned char> m_quadRawBuffer;            // Guarded by m_lock.
  bool m_emptyMetadata = false;                          // Guarded by m_lock.
  std::unique_ptr<QuadImageFile> m_quadImageFile;        // Guarded by m_lock.
  MetadataSinkList m_clients;                            // Guarded by m_lock.
  bool m_buildingBackground = false;                     // Guarded by m_lock.
  std::unique_ptr<userdata::UserdataIdAndColor> m_idColor;  // Guarded by m_lock.
  CameraEventGate m_cameraEvents;                        // Guarded by m_lock.
};

}  // namespace analytics::engines
