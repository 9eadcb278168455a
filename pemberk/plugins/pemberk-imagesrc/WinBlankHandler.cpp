#include "WinBlankHandler.h"

#include <cmath>
#include <sstream>

#include "imagelink/video_settings.h"
#include "json/elements.h"
#include "json/writer.h"
#include "tavik/msgbus/MsgBus.h"
#include "tavik/settings/TavikSettingsClient.h"

namespace tavik::pemberk {

namespace {

constexpr const char* kGroup = "Imaging/WindowBlanking";

std::string RegionGroup(int slot) { return std::string(kGroup) + "/Region#" + std::to_string(slot); }

std::string PointGroup(int slot, int point) {
  return RegionGroup(slot) + "/Point#" + std::to_string(point);
}

std::int32_t ToQ10(double degrees) { return static_cast<std::int32_t>(degrees * 1024 + 0.5); }

}  // namespace

WinBlankHandler::WinBlankHandler(PemberkEnv* env, int crop_stream)
    : crop_stream_(crop_stream), handler_env_(env), wblank_log_(core::Logger::GetLogger("wblank")) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  UpdateCropRegion();
  core::IniFile ini;
  settings::TavikSettingsClient* client = handler_env_ != nullptr ? handler_env_->GetTavikSettingsClient() : nullptr;
  if (client != nullptr) {
    client->GetSettings(std::string(kGroup) + "*", ini);
  }
  // A key that was never stored reads as off.
  enabled_ = ini.GetBoolOrDefault(kGroup, "Enabled", false);
  speed_ceiling_enabled_ = ini.GetBoolOrDefault(kGroup, "SpeedCeilingEnabled", false);
  ClearMap();
  for (int slot = 1; slot <= kSlots; ++slot) {
    AddRegion(ini, slot);
  }
  msgbus::MsgBus* bus = handler_env_ != nullptr ? handler_env_->GetMsgBusPtr() : nullptr;
  if (bus != nullptr) {
    server_.reset(IWindowBlankingProvider::CreateServer(bus, this));
  } else {
    wblank_log_->Warning("no message bus: window blanking is not served");
  }
  view_ = smap_view_t{1920, 1080, 0, 0, 92160};
}

WinBlankHandler::~WinBlankHandler() {
  server_.reset();
  handler_env_ = nullptr;
}

void WinBlankHandler::UpdateCropRegion() {
  int width = 0, height = 0, x0 = 0, y0 = 0;
  if (get_crop(static_cast<unsigned>(crop_stream_), 2, &width, &height, &x0, &y0, nullptr) == 0) {
    crop_[0] = x0;
    crop_[1] = y0;
    crop_[2] = width;
    crop_[3] = height;
  }
}

void WinBlankHandler::AddRegion(const core::IniFile& ini, int slot) {
  const std::string group = RegionGroup(slot);
  std::string name;
  if (!ini.TryGetValue(name, group, "Name") || name == "Empty") {
    return;
  }
  _region region;
  region.slot = slot;
  region.colour[0] = static_cast<std::uint8_t>(ini.GetIntOrDefault(group, "ColorR", 0) & 0xFF);
  region.colour[1] = static_cast<std::uint8_t>(ini.GetIntOrDefault(group, "ColorG", 0) & 0xFF);
  region.colour[2] = static_cast<std::uint8_t>(ini.GetIntOrDefault(group, "ColorB", 0) & 0xFF);
  region.colour[3] = static_cast<std::uint8_t>(ini.GetIntOrDefault(group, "ColorA", 255) & 0xFF);
  for (int k = 1; k <= 4; ++k) {
    double pan = ini.GetDoubleOrDefault(PointGroup(slot, k), "Pan", 0.0);
    double tilt = ini.GetDoubleOrDefault(PointGroup(slot, k), "Tilt", 0.0);
    if (pan < 0 || pan >= 360) {
      wblank_log_->Warning("pan_d = %lf\n", pan);
    }
    if (tilt < -90 || tilt > 90) {
      wblank_log_->Warning("tilt_d = %lf\n", tilt);
    }
    if (pan < 0 || pan >= 360 || std::isnan(pan)) {
      pan = 0;
    }
    if (tilt < -90) {
      tilt = -90;
    } else if (tilt > 90) {
      tilt = 90;
    } else if (std::isnan(tilt)) {
      tilt = 0;
    }
    region.points.push_back(smap_sphere_pt_t{ToQ10(pan), ToQ10(tilt)});
  }
  AddToMap(name, region);
}

bool WinBlankHandler::AddToMap(const std::string& name, const _region& region) {
  if (!regions_.emplace(name, region).second) {
    return false;
  }
  slot_flags_[region.slot - 1] = 1;
  return true;
}

int WinBlankHandler::DeleteFromMap(std::map<std::string, _region>::iterator at) {
  const int slot = at->second.slot;
  slot_flags_[slot - 1] = 0;
  regions_.erase(at);
  return slot;
}

void WinBlankHandler::ClearMap() {
  regions_.clear();
  for (auto& flag : slot_flags_) {
    flag = 0;
  }
}

unsigned WinBlankHandler::NormalToScreenX(double x) const {
  const auto w = static_cast<std::uint32_t>(view_.width);
  const std::uint32_t cw = w * static_cast<std::uint32_t>(crop_[2]) / 10000;
  const std::uint32_t ox = static_cast<std::uint32_t>(crop_[0]) * (w - cw) / 10000;
  if (w < 2 || cw < 1) {
    return 0;
  }
  const double v = (x + 1) * (cw - 1) * 0.5;
  const double r = v > 0.5 ? v + 0.5 : v - 0.5;
  return (r > 0 ? static_cast<std::uint32_t>(r) : 0) + ox;
}

unsigned WinBlankHandler::NormalToScreenY(double y) const {
  const auto h = static_cast<std::uint32_t>(view_.height);
  const std::uint32_t ch = h * static_cast<std::uint32_t>(crop_[3]) / 10000;
  const std::uint32_t oy = static_cast<std::uint32_t>(crop_[1]) * (h - ch) / 10000;
  if (h < 2 || ch < 1) {
    return 0;
  }
  const double v = (1 - y) * (ch - 1) * 0.5;
  const double r = v > 0.5 ? v + 0.5 : v - 0.5;
  return (r > 0 ? static_cast<std::uint32_t>(r) : 0) + oy;
}

double WinBlankHandler::ScreenToNormalX(int px) const {
  const auto w = static_cast<std::uint32_t>(view_.width);
  const std::uint32_t cw = w * static_cast<std::uint32_t>(crop_[2]) / 10000;
  const std::uint32_t ox = static_cast<std::uint32_t>(crop_[0]) * (w - cw) / 10000;
  if (w < 2 || cw < 2) {
    return 0.0;
  }
  return 2.0 / (cw - 1) * (px - static_cast<int>(ox)) - 1;
}

double WinBlankHandler::ScreenToNormalY(int py) const {
  const auto h = static_cast<std::uint32_t>(view_.height);
  const std::uint32_t ch = h * static_cast<std::uint32_t>(crop_[3]) / 10000;
  const std::uint32_t oy = static_cast<std::uint32_t>(crop_[1]) * (h - ch) / 10000;
  if (h < 2 || ch < 2) {
    return 0.0;
  }
  return 1 - 2.0 / (ch - 1) * (py - static_cast<int>(oy));
}

bool WinBlankHandler::ToScreen(const _region& region, smap_screen_pt_t (&corners)[4]) const {
  smap_sphere_list_t in{static_cast<std::uint32_t>(region.points.size()),
                        const_cast<smap_sphere_pt_t*>(region.points.data())};
  smap_screen_list_t out{4, corners};
  return region.points.size() == 4 && smap_sphere_to_screen(&in, &view_, &out);
}

std::vector<double> WinBlankHandler::NormalCorners(const _region& region) const {
  smap_screen_pt_t corners[4] = {};
  if (!ToScreen(region, corners)) {
    return {-2.0, -2.0, -2.0, -2.0};
  }
  return {ScreenToNormalX(corners[0].x), ScreenToNormalY(corners[0].y),
          ScreenToNormalX(corners[2].x), ScreenToNormalY(corners[2].y)};
}

bool WinBlankHandler::IsSpeedCeilingEnabled() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return speed_ceiling_enabled_;
}

void WinBlankHandler::SetSpeedCeilingEnabled(bool enabled) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (enabled == speed_ceiling_enabled_) {
    return;
  }
  handler_env_->GetTavikSettingsClient()->SetValue(std::string("[") + kGroup + "]SpeedCeilingEnabled",
                                           enabled ? "true" : "false");
  speed_ceiling_enabled_ = enabled;
}

bool WinBlankHandler::IsEnabled() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return enabled_;
}

void WinBlankHandler::SetEnabled(bool enabled) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (enabled == enabled_) {
    return;
  }
  handler_env_->GetTavikSettingsClient()->SetValue(std::string("[") + kGroup + "]Enabled",
                                           enabled ? "true" : "false");
  enabled_ = enabled;
  ApplyRegions();
}

std::vector<double> WinBlankHandler::GetRegion(const std::string& name,
                                               std::vector<unsigned int>& colour) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  UpdateCropRegion();
  if (view_.width == 0) {
    wblank_log_->Information("GetRegion(): can't get regions before streaming begins");
    return {};
  }
  const auto it = regions_.find(name);
  if (it == regions_.end()) {
    wblank_log_->Information("GetRegion(%s): no such region", name.c_str());
    return {};
  }
  for (std::uint8_t c : it->second.colour) {
    colour.push_back(c);
  }
  return NormalCorners(it->second);
}

std::string WinBlankHandler::GetRegions() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (view_.width == 0) {
    wblank_log_->Information("GetRegions(): can't get regions before streaming begins");
    return "";
  }
  UpdateCropRegion();
  json::Array list;
  for (const auto& [name, region] : regions_) {
    const std::vector<double> corners = NormalCorners(region);
    json::Object entry;
    entry["Name"] = json::String(name);
    json::Object color;
    color["r"] = json::Number(region.colour[0]);
    color["g"] = json::Number(region.colour[1]);
    color["b"] = json::Number(region.colour[2]);
    color["a"] = json::Number(region.colour[3]);
    entry["Color"] = color;
    json::Object top_left;
    top_left["x"] = json::Number(corners[0]);
    top_left["y"] = json::Number(corners[1]);
    entry["TopLeft"] = top_left;
    json::Object bottom_right;
    bottom_right["x"] = json::Number(corners[2]);
    bottom_right["y"] = json::Number(corners[3]);
    entry["BottomRight"] = bottom_right;
    list.Insert(entry);
  }
  json::Object document;
  document["Regions"] = list;
  std::ostringstream out;
  json::Writer::Write(document, out);
  return out.str();
}

void WinBlankHandler::AddOrUpdateRegion(const std::string& name,
                                        const std::vector<double>& rectangle,
                                        const std::vector<unsigned int>& colour) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (view_.width == 0) {
    wblank_log_->Information("AddOrUpdateRegion(): can't modify regions before streaming begins");
    return;
  }
  if (name.empty()) {
    wblank_log_->Error("AddOrUpdateRegion(): invalid name");
    return;
  }
  bool points_ok = rectangle.size() == 4;
  for (double v : rectangle) {
    points_ok = points_ok && v >= -1.0 && v <= 1.0;
  }
  if (!points_ok || std::fabs(rectangle[2] - rectangle[0]) < 1e-6 ||
      std::fabs(rectangle[3] - rectangle[1]) < 1e-6) {
    wblank_log_->Error("AddOrUpdateRegion(): invalid points array");
    return;
  }
  bool colour_ok = colour.size() == 4;
  for (unsigned int c : colour) {
    colour_ok = colour_ok && c <= 255;
  }
  if (!colour_ok) {
    wblank_log_->Error("AddOrUpdateRegion(): invalid color array");
    return;
  }
  int slot = 0;
  const auto existing = regions_.find(name);
  if (existing != regions_.end()) {
    slot = DeleteFromMap(existing);
  } else {
    for (int s = 0; s < kSlots && slot == 0; ++s) {
      if (slot_flags_[s] == 0) {
        slot = s + 1;
      }
    }
    if (slot == 0) {
      wblank_log_->Information("AddOrUpdateRegion(): trying to exceed max regions");
      return;
    }
  }
  DeleteFromTavikSettings(slot);

  // The crop may have changed since it was last read; the corners follow
  // the running one.
  UpdateCropRegion();
  const auto x1 = static_cast<std::int32_t>(NormalToScreenX(rectangle[0]));
  const auto y1 = static_cast<std::int32_t>(NormalToScreenY(rectangle[1]));
  const auto x2 = static_cast<std::int32_t>(NormalToScreenX(rectangle[2]));
  const auto y2 = static_cast<std::int32_t>(NormalToScreenY(rectangle[3]));
  smap_screen_pt_t screen[4] = {{x1, y1}, {x2, y1}, {x2, y2}, {x1, y2}};
  _region region;
  region.slot = slot;
  for (int i = 0; i < 4; ++i) {
    region.colour[i] = static_cast<std::uint8_t>(colour[static_cast<std::size_t>(i)]);
  }
  region.points.resize(4);
  smap_screen_list_t in{4, screen};
  smap_sphere_list_t out{4, region.points.data()};
  smap_screen_to_sphere(&in, &view_, &out);
  AddToMap(name, region);
  PopulateIni(region, name);
  ApplyRegions();
}

void WinBlankHandler::DeleteRegion(const std::string& name) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (name.empty()) {
    wblank_log_->Error("DeleteRegion(): invalid name");
    return;
  }
  const auto it = regions_.find(name);
  if (it == regions_.end()) {
    wblank_log_->Warning("DeleteRegion(): region %s does not exist", name.c_str());
    return;
  }
  DeleteFromTavikSettings(DeleteFromMap(it));
  ApplyRegions();
}

double WinBlankHandler::GetScreenPercent(const std::string& name,
                                         const std::vector<double>& rectangle) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (view_.width == 0) {
    wblank_log_->Information("GetScreenPercent(): can't get regions before streaming begins");
    return 100.0;
  }
  if (rectangle.size() < 4) {
    wblank_log_->Error("GetScreenPercent(): the candidate needs four values, not %zu",
                   rectangle.size());
    return 100.0;
  }
  double area = std::fabs(rectangle[2] - rectangle[0]) * std::fabs(rectangle[3] - rectangle[1]);
  for (const auto& [other, region] : regions_) {
    smap_screen_pt_t corners[4] = {};
    if (other == name || !ToScreen(region, corners)) {
      continue;
    }
    area += std::fabs(ScreenToNormalX(corners[0].x) - ScreenToNormalX(corners[2].x)) *
            std::fabs(ScreenToNormalY(corners[0].y) - ScreenToNormalY(corners[2].y));
  }
  return area * 100 * 0.25;
}

int WinBlankHandler::GetRegionCenterInMilliDegrees(const std::string& name, int& second) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  second = 0;
  if (name.empty()) {
    wblank_log_->Error("GetRegionCenterInMilliDegrees(): invalid name");
    return -1;
  }
  const auto it = regions_.find(name);
  if (it == regions_.end()) {
    wblank_log_->Warning("GetRegionCenterInMilliDegrees(): region %s does not exist", name.c_str());
    return -1;
  }
  double sx = 0, sy = 0, sz = 0;
  for (const smap_sphere_pt_t& p : it->second.points) {
    const double pan = p.pan / 1024.0 * M_PI / 180;
    const double tilt = p.tilt / 1024.0 * M_PI / 180;
    sx += std::cos(tilt) * std::cos(pan);
    sy += std::cos(tilt) * std::sin(pan);
    sz += std::sin(tilt);
  }
  sx /= 4;
  sy /= 4;
  sz /= 4;
  double pan = std::atan2(sy, sx) * 180 / M_PI;
  while (pan < 0) {
    pan += 360;
  }
  const double tilt = std::asin(sz) * 180 / M_PI;
  second = static_cast<int>(tilt * 1000 + 0.5);
  return static_cast<int>(pan * 1000 + 0.5);
}

void WinBlankHandler::PopulateIni(const _region& region, const std::string& name,
                                  core::IniFile& ini) const {
  const std::string group = RegionGroup(region.slot);
  ini.SetValue(group, "Name", name);
  ini.SetInt(group, "ColorR", region.colour[0]);
  ini.SetInt(group, "ColorG", region.colour[1]);
  ini.SetInt(group, "ColorB", region.colour[2]);
  ini.SetInt(group, "ColorA", region.colour[3]);
  for (int k = 1; k <= 4; ++k) {
    const smap_sphere_pt_t& p = region.points[static_cast<std::size_t>(k - 1)];
    ini.SetDouble(PointGroup(region.slot, k), "Pan", p.pan / 1024.0);
    ini.SetDouble(PointGroup(region.slot, k), "Tilt", p.tilt / 1024.0);
  }
}

void WinBlankHandler::PopulateIni(const _region& region, const std::string& name) {
  core::IniFile ini;
  PopulateIni(region, name, ini);
  handler_env_->GetTavikSettingsClient()->MergeSettings(ini);
}

void WinBlankHandler::DeleteFromTavikSettings(int slot) {
  handler_env_->GetTavikSettingsClient()->SetValue("[" + RegionGroup(slot) + "]Name", "Empty");
}

}  // namespace tavik::pemberk
