#pragma once

#include <cstdint>
#include <string>

#include "tavik/trelund/ImagingSettings.h"
#include "tavik/trelund/VcpImagingControlInterface.h"

namespace tavik::trelund {

// The platform's imaging settings: its table of rows, all served by one
// image-control interface, the groups it follows, and the capture of the
// lens position when the focus mode turns "Manual".
class TessvarImagingSettings : public ImagingSettings {
 public:
  // Fetches the followed groups and subscribes to them; throws as the
  // model does.
  explicit TessvarImagingSettings(void* transport);
  ~TessvarImagingSettings() override;

  void OnChange(const tavik::settings::GroupNameCollection& groups,
                const tavik::core::IniFile& settings) override;
  // Registers the table's rows and sends every row's value once.
  int Initialize() override;
  void setupVcpEntry(const std::string& group, const std::string& key, std::uint16_t parameter,
                     const std::string& parameter_name, const std::string& default_value,
                     bool always_apply);
  // The focus lens position in percent of its travel, 17 significant digits.
  bool getFocusPosition(std::string& position) const;

 private:
  VcpImagingControlInterface control_;
  void* transport_;
};

}  // namespace tavik::trelund
