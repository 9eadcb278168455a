#pragma once

#include <sys/utsname.h>

#include <functional>
#include <memory>
#include <string>

#include "vmark/interfaces/device_information_target.h"

namespace devinfod {

// The product EEPROM's identity tags, read in the order of the getters.
class IProductTags {
 public:
  virtual ~IProductTags() = default;
  virtual unsigned int get_product_number() = 0;
  virtual std::string get_board_rev() = 0;
  virtual std::string get_date_code() = 0;
  virtual std::string get_model_number() = 0;
  virtual std::string get_serial_number() = 0;
};

// Where the identity texts come from; the defaults are the camera's own.
struct IdentitySources {
  std::string version_path = "/etc/version";
  // As uname(2): 0, or -1 with errno set.
  std::function<int(struct utsname*)> uname;
  // Opens the EEPROM's "myname" record; may throw, which ends the service.
  std::function<std::unique_ptr<IProductTags>()> tags;
};

}  // namespace devinfod

// Serves device_information: the ten identity texts, gathered once at
// construction (kernel, version file, product EEPROM) and only read after.
// getAll runs on the target's poll thread; no locks are needed.
class VmarkApiDeviceInformationTargetImpl : public VmarkApiDeviceInformationTargetImplBase {
 public:
  // Composed texts are cut to this size, terminator included.
  static constexpr std::size_t kComposedTextSize = 64;

  explicit VmarkApiDeviceInformationTargetImpl(void* log_cookie);
  // Throws whatever the EEPROM source throws.
  VmarkApiDeviceInformationTargetImpl(void* log_cookie, devinfod::IdentitySources sources);
  ~VmarkApiDeviceInformationTargetImpl() override;

  vmark_core_status getAll(char** group_model_name, char** group_model_number,
                           char** group_firmware_version, char** group_hardware_version,
                           char** group_serial_number, char** group_hardware_ID,
                           char** group_hardware_family, char** group_friendly_name,
                           char** group_OS, char** group_architecture) override;

 private:
  void initialize();
  void getUnameInformation();
  void getMynameInformation();
  void getFirmwareVersion();

  devinfod::IdentitySources sources_;
  std::string model_name_ = "unavailable";
  std::string model_number_ = "unavailable";
  std::string firmware_version_ = "unavailable";
  std::string hardware_version_ = "unavailable";
  std::string serial_number_ = "unavailable";
  std::string hardware_id_ = "unavailable";
  std::string hardware_family_ = "Tessvar";
  std::string friendly_name_ = "unavailable";
  std::string os_ = "Linux";
  std::string architecture_ = "arm";
};
