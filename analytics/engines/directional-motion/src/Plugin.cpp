#include "Plugin.h"

#include <sys/time.h>

#include <cstdio>
#include <cstring>

#include "DirectionalMotionManifest.h"
#include "ParametersTable.h"
#include "analytics/Settings.h"
#include "analytics/WindowBlankingChanges.h"
#include "analytics/userdata/Track.h"

namespace directionalmotion_engine {
namespace {

using analytics::A_OK;
using analytics::F_FAILED;
using analytics::F_INVALID_ARGS;

int BlankingToCore(void* context, int request, void* data, int size) {
  return DirectionalMotion_control(static_cast<DirectionalMotionHandle>(context), request, data,
                                   size);
}

}  // namespace

Plugin::Plugin()
    : m_quadImageFile(std::make_unique<analytics::QuadImageFile>()),
      m_idColor(std::make_unique<analytics::userdata::UserdataIdAndColor>()) {
  std::printf("Plugin::Plugin() - IPlugin implementation by directionalmotion engine\n");
  std::fflush(stdout);
  ParametersTable::Instance().LoadTable(DirectionalMotionManifest::ParametersTablePath());
}

Plugin::~Plugin() {
  std::printf("Plugin::~Plugin() - IPlugin implementation by directionalmotion engine\n");
  std::fflush(stdout);
  std::lock_guard<std::mutex> guard(m_lock);
  StopImpl();
  m_clients.Clear();
  m_quadImageFile->Close();
}

analytics::RESULT Plugin::GetId(std::string& id) {
  id = DirectionalMotionManifest::TheManifest.Id();
  return A_OK;
}

analytics::RESULT Plugin::SetConfiguration(const std::string& text) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_configuration = text;
  if (!ConfigDoc::Parse(text, m_config)) return F_INVALID_ARGS;
  return m_started ? ApplyConfiguration() : A_OK;
}

analytics::RESULT Plugin::GetConfiguration(std::string& text) {
  std::lock_guard<std::mutex> guard(m_lock);
  text = m_configuration;
  return A_OK;
}

analytics::RESULT Plugin::ApplyConfiguration() {
  Config config{};
  SharedROI rois{};
  if (!m_config.GetConfig(config) || !m_config.GetROI(rois, m_outdata)) return F_INVALID_ARGS;
  DirectionalMotion_control(m_handle, PA_SET_CONFIG, &config, sizeof config);
  DirectionalMotion_control(m_handle, PA_SET_ZONES, &rois, sizeof rois);
  return A_OK;
}

analytics::RESULT Plugin::Start() {
  std::lock_guard<std::mutex> guard(m_lock);
  if (m_started) return A_OK;
  tagDirectionalMotionStaticParameters params{m_config.GetWidth(), m_config.GetHeight(), 0, 10};
  m_handle = DirectionalMotion_create(&params);
  if (m_handle == nullptr) return F_FAILED;
  const std::size_t quad =
      static_cast<std::size_t>(m_config.GetWidth()) * m_config.GetHeight() * 8;
  m_quadRawBuffer.assign(quad, 0);
  m_quadImgBuffer = AlgDataBuffer{reinterpret_cast<std::uintptr_t>(m_quadRawBuffer.data()),
                                  static_cast<std::uint32_t>(quad), 0, 0};
  m_started = true;
  const analytics::RESULT result = ApplyConfiguration();
  if (ParametersTable::Instance().GenerateQuadImage() != 0) {
    if (!m_quadImageFile->IsOpen()) m_quadImageFile->Open(analytics::Settings::QuadOutputFile());
  } else if (m_quadImageFile->IsOpen()) {
    m_quadImageFile->Close();
  }
  analytics::WindowBlankingChanges::Instance().Subscribe(BlankingToCore, m_handle);
  return result;
}

analytics::RESULT Plugin::StopImpl() {
  if (!m_started) return F_INVALID_ARGS;
  m_started = false;
  m_quadImageFile->Close();
  analytics::WindowBlankingChanges::Instance().Unsubscribe(BlankingToCore, m_handle);
  DirectionalMotion_delete(m_handle);
  m_handle = nullptr;
  return A_OK;
}

analytics::RESULT Plugin::Stop() {
  std::lock_guard<std::mutex> guard(m_lock);
  return StopImpl();
}

analytics::RESULT Plugin::Control(int request, void* data, size_t size) {
  std::lock_guard<std::mutex> guard(m_lock);
  if (!m_started) return F_INVALID_ARGS;
  if (request == 0 || request == 2) {
    DirectionalMotion_control(m_handle, PA_RESET_BACKGROUND, data, static_cast<int>(size));
  }
  return A_OK;
}

analytics::RESULT Plugin::AcceptedMediaType(analytics::MediaType& type) {
  type = analytics::kYCC420SP;
  return A_OK;
}

analytics::RESULT Plugin::SetResolution(int width, int height) {
  if (width <= 0 || height <= 0) return F_INVALID_ARGS;
  std::lock_guard<std::mutex> guard(m_lock);
  if (width == m_config.GetWidth() && height == m_config.GetHeight()) return A_OK;
  m_config.SetWidth(width);
  m_config.SetHeight(height);
  return m_started ? ApplyConfiguration() : A_OK;
}

analytics::RESULT Plugin::SetFrameRate(int rate) {
  if (rate < 1) return F_INVALID_ARGS;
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
  if (frame.DataSize() < width * height * 3 / 2) return F_INVALID_ARGS;
  m_imgBuffer = analytics::engines::FrameImageBuffer(frame, width, height);
  m_imgBuffer.bytesPerRow = static_cast<std::uint32_t>(3 * width);
  switch (m_cameraEvents.OnFrame(frame.GetCameraEvent())) {
    case analytics::engines::CameraEventGate::Action::kDrop: return A_OK;
    case analytics::engines::CameraEventGate::Action::kResetThenProcess:
      DirectionalMotion_control(m_handle, PA_RESET_BACKGROUND, nullptr, 0);
      break;
    case analytics::engines::CameraEventGate::Action::kProcess: break;
  }
  DirectionalMotion_process(m_handle, &m_imgBuffer, &m_outdata, &m_quadImgBuffer);
  NotifyMetadata(frame.GetMetadata(), static_cast<int>(width), static_cast<int>(height));
  ProcessEvents(frame.GetMetadata());
  if (m_quadImageFile->IsOpen() && m_quadImgBuffer.usedSize != 0 && width != 0) {
    m_quadImageFile->Write(m_quadRawBuffer.data(), static_cast<int>(width),
                           static_cast<int>(m_quadImgBuffer.usedSize / width),
                           static_cast<int>(m_quadImgBuffer.usedSize));
  }
  return A_OK;
}

void Plugin::NotifyMetadata(analytics::Metadata& metadata, int width, int height) {
  if (m_outdata.numMetadataObjs < 1 && m_outdata.numMetadataEvents < 1 && m_emptyMetadata) {
    metadata.Data(0, nullptr);
  } else {
    m_outdata.width = width;
    m_outdata.height = height;
    m_emptyMetadata = m_outdata.numMetadataObjs < 1;
    metadata.Data(sizeof m_outdata, &m_outdata);
  }
  metadata.Id(DirectionalMotionManifest::TheManifest.Id());
  m_clients.Notify(metadata);
  metadata.Data(0, nullptr);
}

void Plugin::ProcessEvents(analytics::Metadata& metadata) {
  for (int i = 0; i < m_outdata.numMetadataObjs && i < kMaxOutObjects; ++i) {
    const tagOutObj& o = m_outdata.objects[i];
    short id = 0;
    analytics::userdata::Color color = analytics::userdata::Blue;
    m_idColor->GetIdAndColor(o.id, id, color);
    auto* track = new analytics::userdata::Track(id, color);
    track->AddPoint(analytics::types::Point(o.left, o.top));
    track->AddPoint(analytics::types::Point(o.right, o.bottom));
    metadata.Add(track);
  }
  if (m_outdata.numMetadataObjs >= 1) m_idColor->UpdateColorIdMap();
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

}  // namespace directionalmotion_engine
