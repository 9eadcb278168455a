#include "tavik/vorlan/WindowBlankingManager.h"

#include <cmath>
#include <sstream>

#include "json/reader.h"
#include "tavik/core/Logger.h"
#include "tavik/interfaces/IAxisProvider.h"
#include "tavik/interfaces/IWindowBlankingProvider.h"
#include "tavik/vorlan/ServiceRegistry.h"
#include "tavik/vorlan/VorlanEnv.h"
#include "tavik/vorlan/imp/MsgBusImp.h"
#include "tavik/vorlan/imp/PositioningImp.h"

namespace tavik::vorlan {

namespace {

// A colour number of the list: its low 8 bits. A value that is not a finite
// number of 0 to 4294967295 is an error of the whole list.
std::uint8_t ColourByte(const json::Object& colour, const char* member) {
  const double value = static_cast<const json::Number&>(colour[member]);
  if (!std::isfinite(value) || value < 0.0 || value > 4294967295.0)
    throw json::Exception(std::string("Colour out of range: ") + member);
  return static_cast<std::uint8_t>(static_cast<std::uint32_t>(value) & 0xff);
}

double Coordinate(const json::Object& point, const char* member) {
  return static_cast<const json::Number&>(point[member]);
}

template <class Getter>
interfaces::IAxisProvider* AxisOrNull(Getter get) {
  try {
    return get();
  } catch (const std::exception&) {
    return nullptr;
  }
}

}  // namespace

WindowBlankingManager::WindowBlankingManager(VorlanEnv* env)
    : WindowBlankingManager(
          interfaces::IWindowBlankingProvider::CreateClient(&imp::MsgBusImp::GetMsgBus(env)),
          AxisOrNull([env] { return imp::PositioningImp::GetPanInterface(env); }),
          AxisOrNull([env] { return imp::PositioningImp::GetTiltInterface(env); })) {}

WindowBlankingManager::WindowBlankingManager(interfaces::IWindowBlankingProvider* provider,
                                             interfaces::IAxisProvider* pan,
                                             interfaces::IAxisProvider* tilt)
    : logger_(core::Logger::GetLogger("WindowBlankingManager")),
      provider_(provider),
      pan_(pan),
      tilt_(tilt) {}

WindowBlankingManager::~WindowBlankingManager() = default;

WindowBlankingManager& WindowBlankingManager::Get(VorlanEnv* env) {
  return env->SummonImpAs<WindowBlankingManager>();
}

unsigned WindowBlankingManager::NumRegions() const {
  return provider_->GetNumRegions();
}

double WindowBlankingManager::GetMaxScreenPercentage() const {
  return provider_->GetMaxScreenPercentage();
}

bool WindowBlankingManager::IsEnabled() const {
  return provider_->IsEnabled();
}

bool WindowBlankingManager::CanEnable() const {
  return provider_->CanEnable();
}

void WindowBlankingManager::SetEnabled(bool enabled) {
  provider_->SetEnabled(enabled);
}

bool WindowBlankingManager::IsSpeedCeilingEnabled() const {
  return provider_->IsSpeedCeilingEnabled();
}

void WindowBlankingManager::SetSpeedCeilingEnabled(bool enabled) {
  provider_->SetSpeedCeilingEnabled(enabled);
}

std::unique_ptr<WindowBlankingRegion> WindowBlankingManager::GetRegion(
    const std::string& name) const {
  std::vector<unsigned int> colour;
  const std::vector<double> corners = provider_->GetRegion(name, colour);
  if (corners.size() != 4 || colour.size() != 4)
    return nullptr;
  auto region = std::make_unique<WindowBlankingRegion>();
  region->name = name;
  region->red = static_cast<std::uint8_t>(colour[0]);
  region->green = static_cast<std::uint8_t>(colour[1]);
  region->blue = static_cast<std::uint8_t>(colour[2]);
  region->alpha = static_cast<std::uint8_t>(colour[3]);
  region->topLeftX = corners[0];
  region->topLeftY = corners[1];
  region->bottomRightX = corners[2];
  region->bottomRightY = corners[3];
  return region;
}

std::vector<std::unique_ptr<WindowBlankingRegion>> WindowBlankingManager::ReadRegions(
    const std::string& text) {
  std::istringstream in(text);
  json::Object root;
  json::Reader::Read(root, in);
  std::vector<std::unique_ptr<WindowBlankingRegion>> regions;
  const json::Object& list = root;
  // No list, or another kind of member, is an empty list.
  const auto found = list.Find("Regions");
  if (found == list.End() || found->element.GetKind() != json::UnknownElement::Kind::kArray)
    return regions;
  const json::Array& entries = found->element;
  for (const json::UnknownElement& element : entries) {
    auto region = std::make_unique<WindowBlankingRegion>();
    region->name = "Empty";
    const json::Object& entry = element;
    region->name = static_cast<const json::String&>(entry["Name"]).Value();
    const json::Object& colour = entry["Color"];
    region->red = ColourByte(colour, "r");
    region->green = ColourByte(colour, "g");
    region->blue = ColourByte(colour, "b");
    region->alpha = ColourByte(colour, "a");
    const json::Object& top_left = entry["TopLeft"];
    region->topLeftX = Coordinate(top_left, "x");
    region->topLeftY = Coordinate(top_left, "y");
    const json::Object& bottom_right = entry["BottomRight"];
    region->bottomRightX = Coordinate(bottom_right, "x");
    region->bottomRightY = Coordinate(bottom_right, "y");
    regions.push_back(std::move(region));
  }
  return regions;
}

std::vector<std::unique_ptr<WindowBlankingRegion>> WindowBlankingManager::GetRegions() const {
  const std::string text = provider_->GetRegions();
  try {
    return ReadRegions(text);
  } catch (const json::Exception&) {
    logger_->Warning("Cannot read json object: %s", text.c_str());
    return {};
  }
}

void WindowBlankingManager::AddRegion(const WindowBlankingRegion& region) {
  provider_->AddOrUpdateRegion(
      region.name, {region.topLeftX, region.topLeftY, region.bottomRightX, region.bottomRightY},
      {region.red, region.green, region.blue, region.alpha});
}

void WindowBlankingManager::DeleteRegion(const std::string& name) {
  provider_->DeleteRegion(name);
}

double WindowBlankingManager::GetScreenPercent(const WindowBlankingRegion& region) const {
  return provider_->GetScreenPercent(
      region.name, {region.topLeftX, region.topLeftY, region.bottomRightX, region.bottomRightY});
}

void WindowBlankingManager::GotoRegion(const std::string& name, int priority) {
  logger_->Debug("WindowBlankingManager::GotoRegion: %s", name.c_str());
  if (pan_ == nullptr || tilt_ == nullptr)
    return;
  int tilt = 0;
  const int pan = provider_->GetRegionCenterInMilliDegrees(name, tilt);
  if (pan < 0)
    return;
  logger_->Debug("goto pan = %f, tilt = %f", static_cast<double>(static_cast<float>(pan) / 1000.0f),
                 static_cast<double>(static_cast<float>(tilt) / 1000.0f));
  pan_->SetPosition(pan, priority);
  tilt_->SetPosition(tilt, priority);
}

static const ImpRegistration<WindowBlankingManager> kRegistration(
    [](VorlanEnv* env) -> IVorlanService* { return new WindowBlankingManager(env); });

}  // namespace tavik::vorlan
