// The motion-detection configuration object: settings, grid sizing from the
// primary stream, the analytics availability query and the listeners.
#include "tavik/vorlan/MotionDetectionManager.h"

#include <cstring>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "tavik/core/IniFile.h"
#include "tavik/core/Logger.h"
#include "tavik/core/StringUtil.h"
#include "tavik/inet/HttpParser.h"
#include "tavik/inet/HttpResponse.h"
#include "tavik/inet/TcpSocket.h"
#include "tavik/osa/Exception.h"
#include "tavik/settings/TavikSettingsClient.h"
#include "tavik/vorlan/Fault.h"
#include "tavik/vorlan/ServiceRegistry.h"
#include "tavik/vorlan/StreamCollection.h"
#include "tavik/vorlan/VideoStreamConfigurator.h"
#include "tavik/vorlan/VorlanEnv.h"
#include "tavik/xml/XmlReader.h"

namespace tavik::vorlan {

namespace {

constexpr const char* kRegionPrefix = "Video/MotionDetection/Region#";
constexpr const char* kMapGroup = "Video/MotionDetection/RegionMap";
constexpr const char* kFlagsGroup = "Video/MotionDetection";
constexpr unsigned kTimeoutSeconds = 3;

IVorlanService* Spawn(VorlanEnv* env) {
  return new MotionDetectionManager(env);
}

const ImpRegistration<MotionDetectionManager> kRegistration(&Spawn);

}  // namespace

MotionDetectionConfiguration::MotionDetectionConfiguration(unsigned count) : regions(count) {}

MotionDetectionConfiguration::MotionDetectionConfiguration(unsigned count, int rows, int columns,
                                                           bool enabled_flag)
    : regions(count), map(rows, columns), enabled(enabled_flag) {}

MotionDetectionConfiguration::MotionDetectionConfiguration(
    const MotionDetectionConfiguration& other) = default;

MotionDetectionConfiguration& MotionDetectionConfiguration::operator=(
    MotionDetectionConfiguration other) {
  swap(other);
  return *this;
}

MotionDetectionConfiguration::~MotionDetectionConfiguration() = default;

void MotionDetectionConfiguration::swap(MotionDetectionConfiguration& other) noexcept {
  regions.swap(other.regions);
  map.swap(other.map);
  std::swap(enabled, other.enabled);
  std::swap(silence, other.silence);
}

void MotionDetectionConfiguration::Clear() {
  regions.assign(regions.size(), Region());
  map.Clear();
}

// A web service without a stream configuration object (no encoder chain)
// keeps the stored grid size.
MotionDetectionManager::MotionDetectionManager(VorlanEnv* env)
    : MotionDetectionManager(env, imp::StreamConfigurationImp::TryGet()) {
  if (streams_ == nullptr)
    logger_->Warning("No stream configuration: the motion-detection grid keeps its stored size");
}

MotionDetectionManager::MotionDetectionManager(VorlanEnv* env, imp::StreamConfigurationImp* streams)
    : logger_(core::Logger::GetLogger("MotionDetectionManager")),
      settings_(env->GetTavikSettingsClient()),
      streams_(streams),
      configuration_(MaxRegions()) {
  if (settings_ == nullptr)
    throw osa::Exception("MotionDetectionManager: no settings client");
  LoadSettings();
  if (streams_ != nullptr) {
    const auto configurator =
        streams_->CreateStreamConfigurator(tStream::kSecond, ResourceCollection::EMPTY);
    StreamConfigurationChange(configurator->streams);
    streams_->AddSubscriber(this);
  }
  active_profile_request_ =
      FrameRequest(EnvelopeHead() + "<u:GetActiveProfile/></s:Body></s:Envelope>");
}

MotionDetectionManager::~MotionDetectionManager() {
  if (streams_ == nullptr)
    return;
  try {
    // Only while the environment still holds the object we subscribed to.
    if (imp::StreamConfigurationImp::TryGet() == streams_)
      streams_->RemoveSubscriber(this);
  } catch (...) {
    logger_->Error("MotionDetectionManager Destructor: exception caught on Unsubscribe");
  }
}

MotionDetectionManager& MotionDetectionManager::Get(VorlanEnv* env) {
  return env->SummonImpAs<MotionDetectionManager>();
}

void MotionDetectionManager::AddListener(core::IVoidDelegate1<bool>* delegate) {
  listeners_.AddDelegate(delegate);
}

void MotionDetectionManager::RemoveListener(void* target) {
  listeners_.RemoveDelegate(target);
}

bool MotionDetectionManager::IsEnabled() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return configuration_.enabled;
}

MotionDetectionConfiguration MotionDetectionManager::GetConfiguration() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return configuration_;
}

MotionDetectionConfiguration MotionDetectionManager::GetConfiguration(
    std::uint64_t* resizes) const {
  std::lock_guard<std::mutex> lock(mutex_);
  *resizes = resizes_;
  return configuration_;
}

void MotionDetectionManager::LoadSettings() {
  core::IniFile ini;
  settings_->GetSettings(settings::GroupNameCollection{"Video/MotionDetection*"}, ini);
  LoadFromIni(ini);
}

void MotionDetectionManager::LoadFromIni(const core::IniFile& ini) {
  std::lock_guard<std::mutex> lock(mutex_);
  LoadFromIniInto(configuration_, ini, logger_);
}

void MotionDetectionManager::LoadFromIniInto(MotionDetectionConfiguration& configuration,
                                             const core::IniFile& ini, const core::Logger* logger) {
  configuration.Clear();
  for (std::size_t i = 0; i < configuration.regions.size(); ++i) {
    const std::string group = kRegionPrefix + std::to_string(i + 1);
    if (!ini.HasGroup(group))
      continue;
    logger->Debug("Loading region %s", group.c_str());
    Region& region = configuration.regions[i];
    region.name = ini.GetValueOrDefault(group, "Name");
    region.sensitivity = ini.GetIntOrDefault(group, "Sensitivity", 0);
    region.threshold = ini.GetDoubleOrDefault(group, "Threshold", 0.0);
    region.alarmEnabled = ini.GetIntOrDefault(group, "Alarm", 0);
  }
  if (ini.HasGroup(kMapGroup)) {
    try {
      const int height = ini.GetIntOrDefault(kMapGroup, "Height", 0);
      const int width = ini.GetIntOrDefault(kMapGroup, "Width", 0);
      const std::string map = ini.GetValueOrDefault(kMapGroup, "Map");
      configuration.map.ChangeDimensions(height, width);
      configuration.map.SetMap(map);
    } catch (const std::exception&) {
      logger->Warning("Invalid RegionMap configuration");
    }
  }
  configuration.enabled = ini.GetBoolOrDefault(kFlagsGroup, "Enabled", false);
  configuration.silence = ini.GetBoolOrDefault(kFlagsGroup, "Silence", false);
}

void MotionDetectionManager::SaveToIni(core::IniFile& ini) const {
  std::lock_guard<std::mutex> lock(mutex_);
  SaveToIniFrom(configuration_, ini);
}

void MotionDetectionManager::SaveToIniFrom(const MotionDetectionConfiguration& configuration,
                                           core::IniFile& ini) {
  for (std::size_t i = 0; i < configuration.regions.size(); ++i) {
    const std::string group = kRegionPrefix + std::to_string(i + 1);
    const Region& region = configuration.regions[i];
    ini.RemoveGroup(group);
    ini.SetValue(group, "Name", region.name);
    ini.SetInt(group, "Sensitivity", region.sensitivity);
    ini.SetDouble(group, "Threshold", region.threshold);
    ini.SetInt(group, "Alarm", region.alarmEnabled);
  }
  ini.SetValue(kMapGroup, "Map", configuration.map.GetMap());
  ini.SetInt(kMapGroup, "Width", configuration.map.GetColumns());
  ini.SetInt(kMapGroup, "Height", configuration.map.GetRows());
  ini.SetBool(kFlagsGroup, "Enabled", configuration.enabled);
  ini.SetBool(kFlagsGroup, "Silence", configuration.silence);
}

void MotionDetectionManager::SaveConfig() const {
  std::lock_guard<std::mutex> lock(mutex_);
  SaveLocked();
}

// With mutex_ held, so that saves of the two threads reach the server in the
// order their changes were made.
void MotionDetectionManager::SaveLocked() const {
  core::IniFile ini;
  SaveToIniFrom(configuration_, ini);
  settings_->MergeSettings(ini);
}

void MotionDetectionManager::StreamConfigurationChange(const StreamCollection& streams) {
  const StreamDescription& primary = streams.video.at(0);
  const int rows = (primary.getImageHeight() + kCellPixels - 1) / kCellPixels;
  const int columns = (primary.getImageWidth() + kCellPixels - 1) / kCellPixels;
  std::lock_guard<std::mutex> lock(mutex_);
  if (rows == configuration_.map.GetRows() && columns == configuration_.map.GetColumns())
    return;
  logger_->Information("Stream resolution changed, clearing out motion detection configuration");
  configuration_.map.ChangeDimensions(rows, columns);
  ++resizes_;
  SaveLocked();
}

void MotionDetectionManager::SetSilence(bool silence) {
  std::lock_guard<std::mutex> lock(mutex_);
  configuration_.silence = silence;
  SaveLocked();
}

void MotionDetectionManager::SetEnabled(bool enabled) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (configuration_.enabled == enabled)
      return;
  }
  ReserveResources(enabled);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    configuration_.enabled = enabled;
    SaveLocked();
  }
  logger_->Information("%s", enabled ? "Enabling motion detection" : "Disabling motion detection");
  listeners_.FireEvent(enabled);
}

void MotionDetectionManager::SetConfig(const MotionDetectionConfiguration& configuration) {
  ReserveResources(configuration.enabled);
  MotionDetectionConfiguration copy(configuration);
  std::lock_guard<std::mutex> lock(mutex_);
  configuration_.swap(copy);
  SaveLocked();
}

void MotionDetectionManager::SetConfig(const MotionDetectionConfiguration& configuration,
                                       std::uint64_t resizes) {
  ReserveResources(configuration.enabled);
  MotionDetectionConfiguration copy(configuration);
  std::lock_guard<std::mutex> lock(mutex_);
  // A resize that came in between would otherwise be undone: the grid keeps
  // following the stream, and the painted cells are cleared as the resize
  // clears them.
  if (resizes != resizes_)
    copy.map.ChangeDimensions(configuration_.map.GetRows(), configuration_.map.GetColumns());
  configuration_.swap(copy);
  SaveLocked();
}

void MotionDetectionManager::ResetConfiguration() {
  MotionDetectionConfiguration fresh(MaxRegions());
  std::lock_guard<std::mutex> lock(mutex_);
  configuration_.swap(fresh);
  SaveLocked();
}

void MotionDetectionManager::ReserveResources(bool enabled) const {
  if (enabled && !CanEnable())
    throw ClientFaultException("Not enough resources available for MotionDetection");
}

bool MotionDetectionManager::CanEnable() const {
  return GetAvailability() != 0;
}

std::string MotionDetectionManager::EnvelopeHead() {
  return std::string(
             "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
             "xmlns:u=\"") +
         kAnalyticsNamespace + "\"><s:Body>";
}

std::string MotionDetectionManager::FrameRequest(const std::string& body) {
  return "POST /control/VideoAnalytics-2 HTTP/1.0\r\n"
         "Content-Type: text/xml;charset=UTF-8\r\n"
         "Content-Length: " +
         std::to_string(body.size()) + "\r\n\r\n" + body;
}

// One connection: the request sent whole, the reply read until the server
// closes. At most kReceiveBufferSize - 1 bytes are kept, so the text always
// ends inside the buffer.
std::string MotionDetectionManager::Exchange(const std::string& request) const {
  osa::TcpSocket socket;
  socket.Connect(kAnalyticsSocket, 0, kTimeoutSeconds);
  socket.SendAll(request.data(), static_cast<unsigned>(request.size()));
  std::vector<char> buffer(kReceiveBufferSize);
  std::size_t used = 0;
  while (used < kReceiveBufferSize - 1) {
    const int n =
        socket.Recv(buffer.data() + used, static_cast<unsigned>(kReceiveBufferSize - 1 - used),
                    kTimeoutSeconds);
    if (n <= 0)
      break;
    used += static_cast<std::size_t>(n);
  }
  return std::string(buffer.data(), used);
}

std::string MotionDetectionManager::ExtractProfileId(const std::string& reply) {
  const std::size_t begin = reply.find("<profileId>");
  const std::size_t end = reply.find("</profileId>");
  if (begin == std::string::npos || end == std::string::npos || end < begin)
    throw osa::Exception("No profileId in the GetActiveProfile reply");
  return reply.substr(begin, end + std::strlen("</profileId>") - begin);
}

int MotionDetectionManager::ParseAvailabilityReply(const std::string& reply) {
  std::istringstream in(reply);
  inet::HttpResponse response;
  inet::HttpParser().Parse(in, response);
  const char* body = response.GetBody();
  const std::string text =
      body == nullptr ? std::string() : std::string(body, strnlen(body, response.GetBodyLength()));
  xml::XmlReader reader(text);
  if (!reader.ReadToFollowing("GetBehaviorAvailabilityResponse", kAnalyticsNamespace))
    throw osa::Exception("No GetBehaviorAvailabilityResponse");
  if (!reader.ReadToDescendant("behaviors", ""))
    throw osa::Exception("No behaviors");
  int availability = -1;
  while (reader.ReadToFollowing("hiddenBehavior", "")) {
    std::string type;
    availability = -1;
    // Reads on in document order, past the end of the hidden behaviour.
    while ((type.empty() || availability < 0) && reader.Read()) {
      if (reader.GetNodeType() != xml::XmlNodeType::kElement)
        continue;
      const std::string name = reader.GetLocalName();
      if (name != "type" && name != "availability")
        continue;
      const std::string value =
          reader.IsEmptyElement() ? std::string() : reader.PeekElementString();
      if (name == "type") {
        type = value;
      } else if (!core::StringUtil::TryParse(value, availability)) {
        throw osa::Exception("Availability is not an integer: " + value);
      }
    }
    if (type == kMotionDetectionType)
      break;
    availability = -1;
  }
  if (availability < 0)
    throw osa::Exception("No availability of the motion-detection behaviour");
  return availability;
}

int MotionDetectionManager::GetAvailability() const {
  try {
    const std::string profile = ExtractProfileId(Exchange(active_profile_request_));
    const std::string request =
        FrameRequest(EnvelopeHead() + "<u:GetBehaviorAvailability>" + profile +
                     "</u:GetBehaviorAvailability></s:Body></s:Envelope>");
    return ParseAvailabilityReply(Exchange(request));
  } catch (const std::exception& e) {
    logger_->Warning("Motion detection availability query failed: %s", e.what());
  } catch (...) {
    logger_->Warning("Motion detection availability query failed");
  }
  throw ClientFaultException("Internal error calculating resources for MotionDetection");
}

}  // namespace tavik::vorlan
