#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tavik/core/IniFile.h"
#include "tavik/core/Logger.h"
#include "tavik/cutil/spheremap.h"
#include "tavik/interfaces/IWindowBlankingProvider.h"
#include "tavik/pemberk/PemberkEnv.h"

namespace tavik::pemberk {

// Window blanking (privacy masks): up to 16 named solid rectangles painted
// over the video by the front end. The handler keeps the regions, persists
// them in "Imaging/WindowBlanking" (one "Region#<n>" subgroup per slot, with
// four "Point#<k>" subgroups of pan and tilt in degrees), serves
// "com.vantrel.imaging.windowBlanking" on the environment's bus, converts
// between the clients' normalised screen coordinates (-1 to 1, y upward,
// over the running crop of the crop stream) and the sphere directions the
// regions are stored as, and after every change calls ApplyRegions, which
// the image source implements to program the front end's slots.
//
// Thread-safe: every operation runs under one recursive lock, held also
// while ApplyRegions runs, so that the hook sees a consistent state.
class WinBlankHandler : public interfaces::IWindowBlankingProvider {
 public:
  static constexpr int kSlots = 16;

  struct _region {
    int slot = 0;  // 1 to 16
    std::uint8_t colour[4] = {0, 0, 0, 255};  // R, G, B, A
    // Corners top-left, top-right, bottom-right, bottom-left; Q10 degrees.
    std::vector<smap_sphere_pt_t> points;
  };

  // Loads the stored regions and starts serving the bus interface (not
  // served when the environment has no bus). The view is 1920 x 1080 until
  // the owner sets the sensor size.
  WinBlankHandler(PemberkEnv* env, int crop_stream);
  ~WinBlankHandler() override;

  unsigned int GetNumRegions() override { return kSlots; }
  double GetMaxScreenPercentage() override { return 50.0; }
  bool IsSpeedCeilingEnabled() override;
  void SetSpeedCeilingEnabled(bool enabled) override;
  bool IsEnabled() override;
  bool CanEnable() override { return true; }
  void SetEnabled(bool enabled) override;
  std::vector<double> GetRegion(const std::string& name,
                                std::vector<unsigned int>& colour) override;
  std::string GetRegions() override;
  void AddOrUpdateRegion(const std::string& name, const std::vector<double>& rectangle,
                         const std::vector<unsigned int>& colour) override;
  void DeleteRegion(const std::string& name) override;
  double GetScreenPercent(const std::string& name, const std::vector<double>& rectangle) override;
  int GetRegionCenterInMilliDegrees(const std::string& name, int& second) override;

  // Programs the regions; nothing here.
  virtual void ApplyRegions() {}

 protected:
  // Reads the crop stream's running crop.
  virtual void UpdateCropRegion();
  unsigned NormalToScreenX(double x) const;
  unsigned NormalToScreenY(double y) const;
  double ScreenToNormalX(int px) const;
  double ScreenToNormalY(int py) const;
  // The region's corners on the image; false when one lies behind the view.
  bool ToScreen(const _region& region, smap_screen_pt_t (&corners)[4]) const;

  std::recursive_mutex mutex_;
  int crop_stream_;
  bool enabled_ = false;                // Guarded by mutex_.
  bool speed_ceiling_enabled_ = false;  // Guarded by mutex_.
  smap_view_t view_{1920, 1080, 0, 0, 92160};  // Guarded by mutex_.
  // x position, y position, width, height in 1/10000.
  int crop_[4] = {0, 0, 10000, 10000};          // Guarded by mutex_.
  std::uint32_t slot_flags_[kSlots] = {};       // Guarded by mutex_.
  std::map<std::string, _region> regions_;      // Guarded by mutex_.
  PemberkEnv* handler_env_;
  core::Logger* wblank_log_;

 private:
  void AddRegion(const core::IniFile& ini, int slot);
  bool AddToMap(const std::string& name, const _region& region);
  int DeleteFromMap(std::map<std::string, _region>::iterator at);
  void ClearMap();
  void PopulateIni(const _region& region, const std::string& name, core::IniFile& ini) const;
  void PopulateIni(const _region& region, const std::string& name);
  void DeleteFromTavikSettings(int slot);
  std::vector<double> NormalCorners(const _region& region) const;

  std::unique_ptr<interfaces::InterfaceServer> server_;
};

}  // namespace tavik::pemberk
