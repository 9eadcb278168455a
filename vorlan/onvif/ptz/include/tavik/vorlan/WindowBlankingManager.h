#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tavik/vorlan/IVorlanService.h"

namespace tavik::core {
class Logger;
}  // namespace tavik::core

namespace tavik::interfaces {
class IAxisProvider;
class IWindowBlankingProvider;
}  // namespace tavik::interfaces

namespace tavik::vorlan {

class VorlanEnv;

// One privacy block: a named rectangle in the window-blanking service's
// screen coordinates (passed through unchanged) and its colour.
struct WindowBlankingRegion {
  std::string name;
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
  std::uint8_t alpha = 0;
  double topLeftX = 0.0;
  double topLeftY = 0.0;
  double bottomRightX = 0.0;
  double bottomRightY = 0.0;
};

// The web service's client of the video pipeline's window-blanking service
// ("com.vantrel.imaging.windowBlanking"): converts regions to and from the
// bus forms, reads the JSON region list and turns the head to a region.
// Holds no state of its own beyond its clients; every operation is one or
// more synchronous bus calls.
class WindowBlankingManager : public IVorlanService {
 public:
  // The bus client on the environment's bus and the head's axes (null while
  // the positioning object cannot be had).
  explicit WindowBlankingManager(VorlanEnv* env);
  // Takes the client over; the axes are not owned and may be null.
  WindowBlankingManager(interfaces::IWindowBlankingProvider* provider,
                        interfaces::IAxisProvider* pan, interfaces::IAxisProvider* tilt);
  ~WindowBlankingManager() override;
  WindowBlankingManager(const WindowBlankingManager&) = delete;
  WindowBlankingManager& operator=(const WindowBlankingManager&) = delete;

  // The environment's object (made on first use).
  static WindowBlankingManager& Get(VorlanEnv* env);

  unsigned NumRegions() const;
  double GetMaxScreenPercentage() const;
  bool IsEnabled() const;
  bool CanEnable() const;
  void SetEnabled(bool enabled);
  bool IsSpeedCeilingEnabled() const;
  void SetSpeedCeilingEnabled(bool enabled);
  // Null unless the service answers four coordinates and four colours.
  std::unique_ptr<WindowBlankingRegion> GetRegion(const std::string& name) const;
  // Every region, or none when the list cannot be read whole.
  std::vector<std::unique_ptr<WindowBlankingRegion>> GetRegions() const;
  // Reads a region list text as the service writes it; throws on any fault
  // of it (not JSON, a member missing or of the wrong type, a colour number
  // that is not a finite value of 0 to 4294967295).
  static std::vector<std::unique_ptr<WindowBlankingRegion>> ReadRegions(const std::string& text);
  // Adds the region, or replaces the one of its name.
  void AddRegion(const WindowBlankingRegion& region);
  void DeleteRegion(const std::string& name);
  double GetScreenPercent(const WindowBlankingRegion& region) const;
  // Turns the head to the region's centre; nothing without axes or when
  // the service does not know the centre.
  void GotoRegion(const std::string& name, int priority);

 private:
  const core::Logger* logger_;
  std::unique_ptr<interfaces::IWindowBlankingProvider> provider_;
  interfaces::IAxisProvider* pan_;
  interfaces::IAxisProvider* tilt_;
};

}  // namespace tavik::vorlan
