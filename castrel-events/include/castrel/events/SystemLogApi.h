#pragma once

#include <string>
#include <vector>

namespace tavik::core {
class Logger;
}

namespace castrel::events {

class UpnpRootDevice;

// A client of the VMS system log built for one message: it sends the
// entries of one message id to the system log device whose description URL
// it was given.
//
// Entries are built under the root device's lock and sent after it is
// released, so a slow system manager never holds up the device model.
// Not shared between threads.
class SystemLogApi {
 public:
  enum MessageId {
    kSystemUpnpAlive = 0,
    kSystemUpnpByeBye = 1,
    kVideoLoss = 2,
    kAlarmActive = 3,
    kAlarmClear = 4,
    kMotionAlarmActive = 5,
    kMotionAlarmClear = 6,
    kAnalyticAlarmActive = 7,
    kAnalyticAlarmClear = 8,
  };

  // One entry as sent: the service URN is left out when empty, "params"
  // when there are none.
  struct Entry {
    std::string device_udn;
    std::string device_urn;
    std::string service_urn;
    std::vector<std::string> params;
  };

  // The control URL is `device_url` up to its last "/" followed by
  // "/control/SystemLog-1". `root` (not owned) must outlive the object.
  SystemLogApi(const std::string& device_url, const UpnpRootDevice* root);
  virtual ~SystemLogApi() = default;

  const std::string& GetControlUrl() const { return control_url_; }
  // The entries of message `id` for the current model (none for an id
  // outside 0..8 or without the camera device where one is needed). Takes
  // the root device's lock.
  std::vector<Entry> BuildEntries(MessageId id) const;
  // Sends BuildEntries(id), outside the lock. Failed calls are logged.
  void SendLog(MessageId id) const;
  // Sends one entry. Throws tavik::osa::Exception "s_logInfo missing
  // MessageId <id>" for an id outside the message table.
  void SendSystemLog(MessageId id, const std::string& device_udn, const std::string& device_urn,
                     const char* service_urn, const std::vector<std::string>& params) const;
  void SendSystemLog(MessageId id, const std::string& device_udn, const std::string& device_urn,
                     const char* service_urn) const;
  void SendSystemLog(MessageId id, const std::string& device_udn, const std::string& device_urn,
                     const char* service_urn, const std::string& param) const;
  void SendSystemLog(MessageId id, const std::string& device_udn, const std::string& device_urn,
                     const char* service_urn, const std::string& param1, const std::string& param2,
                     const std::string& param3) const;

 private:
  tavik::core::Logger* logger_;
  std::string control_url_;
  const UpnpRootDevice* root_;
  std::string udn_;
  std::string model_name_;
};

}  // namespace castrel::events
