#include "Plugin.h"

#include <sys/time.h>

#include <cstdio>
#include <cstring>

#include "Manifest.h"
#include "ParametersTable.h"
#include "analytics/Settings.h"
#include "analytics/userdata/BuildBackground.h"

namespace objectremoval_engine {

using namespace objectremoval;

namespace {

using analytics::A_OK;
using analytics::F_FAILED;
using analytics::F_INVALID_ARGS;

}  // namespace

Plugin::Plugin()
    : m_outdata(std::make_unique<OutData>()),
      m_quadImageFile(std::make_unique<analytics::QuadImageFile>()) {
  std::printf("Plugin::Plugin() - IPlugin implementation by object removal engine\n");
  std::fflush(stdout);
  ParametersTable::Instance().LoadConstantTable(Manifest::ConstantTablePath());
  ParametersTable::Instance().LoadSensitivityTable(Manifest::SensitivityTablePath());
}

Plugin::~Plugin() {
  std::printf("Plugin::~Plugin() - IPlugin implementation by object removal engine\n");
  std::fflush(stdout);
  std::lock_guard<std::mutex> guard(m_lock);
  StopImpl();
  m_clients.Clear();
  m_quadImageFile->Close();
}

analytics::RESULT Plugin::GetId(std::string& id) {
  id = Manifest::TheManifest.Id();
  return A_OK;
}

analytics::RESULT Plugin::SetConfiguration(const std::string& xml) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_configuration = xml;
  Configuration parsed;
  if (!ConfigDoc::Parse(xml, parsed)) {
    return F_INVALID_ARGS;
  }
  // The frame size and rate stay those the session gave: it does not send
  // them again after a reconfiguration.
  parsed.SetResolution(m_config.ImgWidth(), m_config.ImgHeight());
  parsed.SetFrameRate(m_config.FrameRate());
  m_config = parsed;
  m_config.Print();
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
  if (!m_config.GetConfig(config) || !m_config.GetROI(zones)) {
    return F_INVALID_ARGS;
  }
  // The configuration clears the zone table that the zones then fill.
  ObjectRemoval_control(m_handle, PA_SET_CONFIG, &config, sizeof config);
  ObjectRemoval_control(m_handle, PA_SET_ZONES, &zones, sizeof zones);
  return A_OK;
}

analytics::RESULT Plugin::Start() {
  std::lock_guard<std::mutex> guard(m_lock);
  if (m_started) {
    return A_OK;
  }
  ObjectRemovalStaticParameters params{};
  params.imageWidth = m_config.ImgWidth();
  params.imageHeight = m_config.ImgHeight();
  m_handle = ObjectRemoval_create(&params);
  if (m_handle == nullptr) {
    return F_FAILED;
  }
  m_quadRawBuffer.resize(static_cast<std::size_t>(m_config.ImgWidth()) *
                             static_cast<std::size_t>(m_config.ImgHeight()) * 4,
                         0);
  m_quadImgBuffer = AlgDataBuffer{reinterpret_cast<std::uintptr_t>(m_quadRawBuffer.data()),
                                  static_cast<std::uint32_t>(m_quadRawBuffer.size()), 0, 0};
  m_started = true;
  const analytics::RESULT result = ApplyConfiguration();
  if (ParametersTable::Instance().DisplayQuadImage()) {
    if (!m_quadImageFile->IsOpen()) {
      m_quadImageFile->Open(analytics::Settings::QuadOutputFile());
    }
  } else if (m_quadImageFile->IsOpen()) {
    m_quadImageFile->Close();
  }
  return result;
}

analytics::RESULT Plugin::StopImpl() {
  if (!m_started) {
    return F_INVALID_ARGS;
  }
  m_started = false;
  m_quadImageFile->Close();
  ObjectRemoval_delete(m_handle);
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
    ObjectRemoval_control(m_handle, PA_RESET_BACKGROUND, data, static_cast<uint32_t>(size));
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
  if (width == m_config.ImgWidth() && height == m_config.ImgHeight()) {
    return A_OK;
  }
  m_config.SetResolution(width, height);
  return m_started ? ApplyConfiguration() : A_OK;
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
  const std::size_t width = static_cast<std::size_t>(m_config.ImgWidth());
  const std::size_t height = static_cast<std::size_t>(m_config.ImgHeight());
  // The core reads a whole luma plane of the configured size.
  if (frame.DataSize() < width * height) {
    return F_INVALID_ARGS;
  }
  m_imgBuffer = analytics::engines::FrameImageBuffer(frame, width, height);
  switch (m_cameraEvents.OnFrame(frame.GetCameraEvent())) {
    case analytics::engines::CameraEventGate::Action::kDrop:
      return A_OK;
    case analytics::engines::CameraEventGate::Action::kResetThenProcess:
      ObjectRemoval_control(m_handle, PA_RESET_BACKGROUND, nullptr, 0);
      break;
    case analytics::engines::CameraEventGate::Action::kProcess:
      break;
  }
  ObjectRemoval_process(m_handle, &m_imgBuffer, m_outdata.get(), &m_quadImgBuffer);
  NotifyMetadata(frame.GetMetadata());
  ProcessEvents(frame.GetMetadata());
  if (m_quadImageFile->IsOpen() && m_quadImgBuffer.usedSize != 0) {
    m_quadImageFile->Write(m_quadRawBuffer.data(), static_cast<int>(width),
                           static_cast<int>(height), static_cast<int>(m_quadImgBuffer.usedSize));
  }
  return A_OK;
}

analytics::RESULT Plugin::NotifyMetadata(analytics::Metadata& metadata) {
  const bool empty = m_outdata->numMetadataObjs < 1;
  if (empty && m_emptyMetadata && m_outdata->numMetadataEvents == 0) {
    metadata.Data(0, nullptr);
  } else {
    m_emptyMetadata = empty;
    metadata.Data(sizeof(OutData), m_outdata.get());
  }
  metadata.Id(Manifest::TheManifest.Id());
  m_clients.Notify(metadata);
  metadata.Data(0, nullptr);
  return A_OK;
}

void Plugin::ProcessEvents(analytics::Metadata& metadata) {
  auto& indicator = analytics::userdata::BuildBackground::Instance();
  if (m_outdata->numMetadataEvents > 0) {
    if (m_outdata->algEvent == BUILD_BACKGROUND_BEGIN) {
      indicator.Start(metadata.GetTimeStamp());
      m_buildingBackground = true;
    } else if (m_outdata->algEvent == BUILD_BACKGROUND_END) {
      indicator.Stop();
      m_buildingBackground = false;
      indicator.AddPrimitives(metadata.GetTimeStamp(), *metadata.Primitives(), false);
    }
  }
  if (m_buildingBackground) {
    indicator.AddPrimitives(metadata.GetTimeStamp(), *metadata.Primitives(), false);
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

}  // namespace objectremoval_engine
