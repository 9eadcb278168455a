#include "Plugin.h"

#include <sys/time.h>

#include <cstdio>
#include <cstring>

#include "ParametersTable.h"
#include "StoppedVehicleManifest.h"
#include "analytics/Settings.h"
#include "analytics/WindowBlankingChanges.h"
#include "analytics/userdata/BuildBackground.h"
#include "analytics/userdata/Track.h"

namespace stoppedvehicle_engine {
namespace {

using analytics::A_OK;
using analytics::F_FAILED;
using analytics::F_INVALID_ARGS;

// The watcher's callback, on its own thread: the core only records an
// atomic rebuild request for PA_SET_WINDOWBLANKING.
int BlankingToCore(void* context, int request, void* data, int size) {
  return StoppedVehicle_control(static_cast<StoppedVehicleHandle>(context), request, data, size);
}

}  // namespace

Plugin::Plugin()
    : m_outdata(std::make_unique<OutData>()),
      m_quadImageFile(std::make_unique<analytics::QuadImageFile>()),
      m_idColor(std::make_unique<analytics::userdata::UserdataIdAndColor>()) {
  std::printf("Plugin::Plugin() - IPlugin implementation by stoppedvehicle engine\n");
  std::fflush(stdout);
  ParametersTable::Instance().LoadTable(StoppedVehicleManifest::ParametersTablePath());
}

Plugin::~Plugin() {
  std::printf("Plugin::~Plugin() - IPlugin implementation by stoppedvehicle engine\n");
  std::fflush(stdout);
  std::lock_guard<std::mutex> guard(m_lock);
  StopImpl();
  m_clients.Clear();
  m_quadImageFile->Close();
}

analytics::RESULT Plugin::GetId(std::string& id) {
  id = StoppedVehicleManifest::TheManifest.Id();
  return A_OK;
}

analytics::RESULT Plugin::SetConfiguration(const std::string& xml) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_configuration = xml;
  if (!m_config.FromString(xml)) {
    return F_INVALID_ARGS;
  }
  return m_started ? ApplyConfiguration() : A_OK;
}

analytics::RESULT Plugin::GetConfiguration(std::string& xml) {
  std::lock_guard<std::mutex> guard(m_lock);
  xml = m_configuration;
  return A_OK;
}

analytics::RESULT Plugin::ApplyConfiguration() {
  ConfigList config{};
  SharedROI zones{};
  for (ROI& z : zones.zone) {
    z.id = -1;
  }
  int written = 0;
  if (!m_config.GetConfig(config, written) || !m_config.GetROI(zones, written)) {
    return F_INVALID_ARGS;
  }
  // The configuration clears the zone masks that the zones then draw.
  StoppedVehicle_control(m_handle, PA_SET_CONFIG, &config, sizeof config);
  StoppedVehicle_control(m_handle, PA_SET_ZONES, &zones, sizeof zones);
  return A_OK;
}

void Plugin::SizeQuadStorage() {
  const std::size_t quad = static_cast<std::size_t>(m_config.GetWidth()) *
                           static_cast<std::size_t>(m_config.GetHeight()) * 8;
  if (m_quadRawBuffer.size() < quad) {
    m_quadRawBuffer.assign(quad, 0);
  }
  m_quadImgBuffer = AlgDataBuffer{reinterpret_cast<std::uintptr_t>(m_quadRawBuffer.data()),
                                  static_cast<std::uint32_t>(m_quadRawBuffer.size()), 0, 0};
}

analytics::RESULT Plugin::Start() {
  std::lock_guard<std::mutex> guard(m_lock);
  if (m_started) {
    return A_OK;
  }
  StoppedVehicleStaticParameters params{};
  params.imageWidth = m_config.GetWidth();
  params.imageHeight = m_config.GetHeight();
  m_handle = StoppedVehicle_create(&params);
  if (m_handle == nullptr) {
    return F_FAILED;
  }
  SizeQuadStorage();
  m_started = true;
  m_buildingBackground = false;
  const analytics::RESULT result = ApplyConfiguration();
  if (ParametersTable::Instance().GenerateQuadImage() != 0) {
    if (!m_quadImageFile->IsOpen()) {
      m_quadImageFile->Open(analytics::Settings::QuadOutputFile());
    }
  } else if (m_quadImageFile->IsOpen()) {
    m_quadImageFile->Close();
  }
  analytics::WindowBlankingChanges::Instance().Subscribe(BlankingToCore, m_handle);
  return result;
}

analytics::RESULT Plugin::StopImpl() {
  if (!m_started) {
    return F_INVALID_ARGS;
  }
  m_buildingBackground = false;
  m_started = false;
  m_quadImageFile->Close();
  // Returns only when no delivery to the core is running, so it can go.
  analytics::WindowBlankingChanges::Instance().Unsubscribe(BlankingToCore, m_handle);
  StoppedVehicle_delete(m_handle);
  m_handle = nullptr;
  return A_OK;
}

analytics::RESULT Plugin::Stop() {
  std::lock_guard<std::mutex> guard(m_lock);
  return StopImpl();
}

analytics::RESULT Plugin::Control(int command, void* data, size_t size) {
  std::lock_guard<std::mutex> guard(m_lock);
  if (!m_started) {
    return F_INVALID_ARGS;
  }
  if (command == 0 || command == 2) {
    StoppedVehicle_control(m_handle, PA_RESET_BACKGROUND, data, static_cast<int>(size));
  }
  return A_OK;
}

analytics::RESULT Plugin::AcceptedMediaType(analytics::MediaType& type) {
  type = analytics::kYCC420SP;
  return A_OK;
}

analytics::RESULT Plugin::SetResolution(int width, int height) {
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

analytics::RESULT Plugin::SetFrameRate(int rate) {
  if (rate < 1) {
    return F_INVALID_ARGS;
  }
  std::lock_guard<std::mutex> guard(m_lock);
  m_config.SetFrameRate(rate);
  return A_OK;
}

analytics::RESULT Plugin::OnMediaFrame(analytics::MediaFrame& frame) {
  std::lock_guard<std::mutex> guard(m_lock);
  if (!m_started || frame.DataSize() == 0 || frame.Data() == nullptr ||
      frame.GetMediaType() != analytics::kYCC420SP) {
    return F_INVALID_ARGS;
  }
  const std::size_t width = static_cast<std::size_t>(m_config.GetWidth());
  const std::size_t height = static_cast<std::size_t>(m_config.GetHeight());
  // The core reads a whole picture of the configured size.
  if (frame.DataSize() < width * height * 3 / 2) {
    return F_INVALID_ARGS;
  }
  m_imgBuffer = ImageBuffer{};
  m_imgBuffer.physAddr = reinterpret_cast<std::uintptr_t>(frame.Data());
  m_imgBuffer.bufSize = static_cast<std::uint32_t>(frame.DataSize());
  m_imgBuffer.type = static_cast<std::uint32_t>(frame.GetMediaType());
  m_imgBuffer.width = static_cast<std::uint16_t>(width);
  m_imgBuffer.height = static_cast<std::uint16_t>(height);
  m_imgBuffer.frameId = static_cast<std::uint32_t>(frame.Id());
  timeval tv{};
  frame.GetTimeStamp().GetTimeVal(tv);
  m_imgBuffer.tv_sec = static_cast<std::uint32_t>(tv.tv_sec);
  m_imgBuffer.tv_usec = static_cast<std::uint32_t>(tv.tv_usec);
  switch (m_cameraEvents.OnFrame(frame.GetCameraEvent())) {
    case analytics::engines::CameraEventGate::Action::kDrop:
      return A_OK;
    case analytics::engines::CameraEventGate::Action::kResetThenProcess:
      StoppedVehicle_control(m_handle, PA_RESET_BACKGROUND, nullptr, 0);
      break;
    case analytics::engines::CameraEventGate::Action::kProcess:
      break;
  }
  StoppedVehicle_process(m_handle, &m_imgBuffer, m_outdata.get(), &m_quadImgBuffer);
  NotifyMetadata(frame.GetMetadata(), static_cast<int>(width), static_cast<int>(height));
  ProcessEvents(frame.GetMetadata());
  if (m_quadImageFile->IsOpen() && m_quadImgBuffer.usedSize != 0) {
    m_quadImageFile->Write(m_quadRawBuffer.data(), static_cast<int>(width),
                           static_cast<int>(height), static_cast<int>(m_quadImgBuffer.usedSize));
  }
  return A_OK;
}

analytics::RESULT Plugin::NotifyMetadata(analytics::Metadata& metadata, int width, int height) {
  const bool empty = m_outdata->numMetadataObjs < 1;
  if (empty && m_emptyMetadata && m_outdata->numMetadataEvents < 1) {
    metadata.Data(0, nullptr);
  } else {
    m_outdata->width = width;
    m_outdata->height = height;
    m_emptyMetadata = empty;
    metadata.Data(sizeof(OutData), m_outdata.get());
  }
  metadata.Id(StoppedVehicleManifest::TheManifest.Id());
  m_clients.Notify(metadata);
  metadata.Data(0, nullptr);
  return A_OK;
}

void Plugin::ProcessEvents(analytics::Metadata& metadata) {
  auto& indicator = analytics::userdata::BuildBackground::Instance();
  for (int i = 0; i < m_outdata->numMetadataEvents && i < SV_MAX_OUT_EVENTS; ++i) {
    const int type = m_outdata->events[i].eventType;
    if (type == STOPPEDVEHICLE_EVENT_RESETBACKGROUND) {
      indicator.Start(metadata.GetTimeStamp());
      m_buildingBackground = true;
    } else if (type == STOPPEDVEHICLE_EVENT_RESETBACKGROUND_END) {
      indicator.Stop();
      m_buildingBackground = false;
      indicator.AddPrimitives(metadata.GetTimeStamp(), *metadata.Primitives(), false);
    }
  }
  if (m_buildingBackground) {
    indicator.AddPrimitives(metadata.GetTimeStamp(), *metadata.Primitives(), false);
  }
  for (int i = 0; i < m_outdata->numMetadataObjs && i < SV_MAX_OUT_OBJECTS; ++i) {
    const MetadataObject& o = m_outdata->objects[i];
    short id = 0;
    analytics::userdata::Color color = analytics::userdata::Blue;
    m_idColor->GetIdAndColor(o.id, id, color);
    auto* track = new analytics::userdata::Track(id, color);
    track->AddPoint(analytics::types::Point(o.left, o.top));
    track->AddPoint(analytics::types::Point(o.right, o.bottom));
    metadata.Add(track);
  }
  if (m_outdata->numMetadataObjs >= 1) {
    m_idColor->UpdateColorIdMap();
  }
}

analytics::RESULT Plugin::GeneratedMediaType(analytics::MediaType& type) {
  type = analytics::kMetaOnvif;
  return A_OK;
}

analytics::RESULT Plugin::Connect(analytics::IMetadataSink* sink) {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_clients.Connect(sink);
}

analytics::RESULT Plugin::Disconnect(analytics::IMetadataSink* sink) {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_clients.Disconnect(sink);
}

}  // namespace stoppedvehicle_engine
