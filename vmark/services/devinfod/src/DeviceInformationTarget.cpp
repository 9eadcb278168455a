#include "DeviceInformationTarget.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "eeprom/tagUtil.h"

namespace {

class EepromTags : public devinfod::IProductTags {
 public:
  EepromTags() : tags_("myname") {}
  unsigned int get_product_number() override { return tags_.get_product_number(); }
  std::string get_board_rev() override { return tags_.get_board_rev(); }
  std::string get_date_code() override { return tags_.get_date_code(); }
  std::string get_model_number() override { return tags_.get_model_number(); }
  std::string get_serial_number() override { return tags_.get_serial_number(); }

 private:
  tagUtil tags_;
};

// A bounded format: an over-long value cuts the text at
// kComposedTextSize - 1 characters.
std::string Compose(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Compose(const char* format, ...) {
  char buffer[VmarkApiDeviceInformationTargetImpl::kComposedTextSize];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  return buffer;
}

}  // namespace

VmarkApiDeviceInformationTargetImpl::VmarkApiDeviceInformationTargetImpl(void* log_cookie)
    : VmarkApiDeviceInformationTargetImpl(log_cookie, devinfod::IdentitySources{}) {}

VmarkApiDeviceInformationTargetImpl::VmarkApiDeviceInformationTargetImpl(
    void* log_cookie, devinfod::IdentitySources sources)
    : VmarkApiDeviceInformationTargetImplBase(log_cookie), sources_(std::move(sources)) {
  if (!sources_.uname)
    sources_.uname = [](struct utsname* name) { return ::uname(name); };
  if (!sources_.tags)
    sources_.tags = [] { return std::make_unique<EepromTags>(); };
  initialize();
}

VmarkApiDeviceInformationTargetImpl::~VmarkApiDeviceInformationTargetImpl() = default;

void VmarkApiDeviceInformationTargetImpl::initialize() {
  getUnameInformation();
  getMynameInformation();
  getFirmwareVersion();
}

void VmarkApiDeviceInformationTargetImpl::getUnameInformation() {
  struct utsname name {};
  if (sources_.uname(&name) != 0) {
    log(VMARK_CORE_LOG_PRIORITY_ERR, "%s: call to uname failed with errno %d",
        "getUnameInformation", errno);
    return;
  }
  os_ = name.sysname;
  log(VMARK_CORE_LOG_PRIORITY_DEBUG, "%s: OS %s", "getUnameInformation", os_.c_str());
  architecture_ = name.machine;
  log(VMARK_CORE_LOG_PRIORITY_DEBUG, "%s: architecture %s", "getUnameInformation",
      architecture_.c_str());
}

void VmarkApiDeviceInformationTargetImpl::getMynameInformation() {
  static constexpr const char* kWhere = "getMynameInformation";
  auto tags = sources_.tags();
  const unsigned int product_number = tags->get_product_number();
  log(VMARK_CORE_LOG_PRIORITY_DEBUG, "%s: product number %u", kWhere, product_number);
  const std::string board_rev = tags->get_board_rev();
  log(VMARK_CORE_LOG_PRIORITY_DEBUG, "%s: board revision %s", kWhere, board_rev.c_str());
  const std::string date_code = tags->get_date_code();
  log(VMARK_CORE_LOG_PRIORITY_DEBUG, "%s: date code %s", kWhere, date_code.c_str());
  model_number_ = tags->get_model_number();
  log(VMARK_CORE_LOG_PRIORITY_DEBUG, "%s: model number %s", kWhere, model_number_.c_str());
  serial_number_ = tags->get_serial_number();
  log(VMARK_CORE_LOG_PRIORITY_DEBUG, "%s: serial number %s", kWhere, serial_number_.c_str());
  hardware_id_ = serial_number_;
  log(VMARK_CORE_LOG_PRIORITY_DEBUG, "%s: device ID %s", kWhere, hardware_id_.c_str());
  model_name_ = model_number_;
  log(VMARK_CORE_LOG_PRIORITY_DEBUG, "%s: model name %s", kWhere, model_name_.c_str());
  // Unsigned: a product number above 2^31 must not print negative.
  hardware_family_ = Compose("%04u-%s", product_number, board_rev.c_str());
  log(VMARK_CORE_LOG_PRIORITY_DEBUG, "%s: hardware family %s", kWhere, hardware_family_.c_str());
  hardware_version_ = Compose("%04u-%s-%s", product_number, board_rev.c_str(), date_code.c_str());
  log(VMARK_CORE_LOG_PRIORITY_DEBUG, "%s: hardware version %s", kWhere, hardware_version_.c_str());
  friendly_name_ = Compose("IP Camera - %s-%s", model_name_.c_str(), serial_number_.c_str());
  log(VMARK_CORE_LOG_PRIORITY_DEBUG, "%s: friendly name %s", kWhere, friendly_name_.c_str());
}

void VmarkApiDeviceInformationTargetImpl::getFirmwareVersion() {
  static constexpr const char* kWhere = "getFirmwareVersion";
  const char* path = sources_.version_path.c_str();
  struct stat info {};
  if (::stat(path, &info) != 0) {
    log(VMARK_CORE_LOG_PRIORITY_ERR, "%s: stat(2) failed to open file %s with errno = %d", kWhere,
        path, errno);
    return;
  }
  log(VMARK_CORE_LOG_PRIORITY_DEBUG, "%s: version file size %d", kWhere,
      static_cast<int>(info.st_size));
  std::ifstream in(path);
  if (!in)
    log(VMARK_CORE_LOG_PRIORITY_ERR, "%s: failed to open file %s", kWhere, path);
  // A stream that failed to open reads nothing and leaves the field as it
  // was; an empty file empties it.
  if (!std::getline(in, firmware_version_)) {
    log(VMARK_CORE_LOG_PRIORITY_ERR, "%s: failed to read a version from file %s", kWhere, path);
    return;
  }
  log(VMARK_CORE_LOG_PRIORITY_DEBUG, "%s: firmware revision %s", kWhere, firmware_version_.c_str());
}

vmark_core_status VmarkApiDeviceInformationTargetImpl::getAll(
    char** group_model_name, char** group_model_number, char** group_firmware_version,
    char** group_hardware_version, char** group_serial_number, char** group_hardware_ID,
    char** group_hardware_family, char** group_friendly_name, char** group_OS,
    char** group_architecture) {
  char** outputs[] = {group_model_name,       group_model_number,  group_firmware_version,
                      group_hardware_version, group_serial_number, group_hardware_ID,
                      group_hardware_family,  group_friendly_name, group_OS,
                      group_architecture};
  const std::string* texts[] = {&model_name_,       &model_number_,  &firmware_version_,
                                &hardware_version_, &serial_number_, &hardware_id_,
                                &hardware_family_,  &friendly_name_, &os_,
                                &architecture_};
  for (char** output : outputs) {
    if (output == nullptr || *output != nullptr)
      return VMARK_CORE_STATUS_INVALID_PARAMS;
  }
  bool failed = false;
  for (std::size_t i = 0; i < std::size(outputs); ++i) {
    *outputs[i] = ::strdup(texts[i]->c_str());
    failed = failed || *outputs[i] == nullptr;
  }
  if (failed) {
    log(VMARK_CORE_LOG_PRIORITY_ERR, "%s: alloc failed", "getAll");
    for (char** output : outputs) {
      std::free(*output);
      *output = nullptr;
    }
    return VMARK_CORE_STATUS_ALLOC_FAILED;
  }
  return VMARK_CORE_STATUS_NO_ERROR;
}
