#pragma once

#include <array>
#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tavik/interfaces/IMetaDataProvider.h"

namespace tavik::core {
class Logger;
}
namespace tavik::metadata {
class MetadataReceiver;
}
namespace tavik::msgbus {
class IMsgBus;
}
namespace tavik::settings {
class TavikSettingsClient;
}

namespace tavik::pemberk {

class IPluginConfiguration;

// The text, motion data and analytics drawings of the VMS user data.
//
// The text comes from the bus interface IMetaData ("com.vantrel.video.metaData"),
// served once per process from the first instance to the last. Motion records
// (package type 5) and drawings (type 4) come from the metadata channel named
// by the plug-in's "user.data.fifo"; the latest of each stays in force and is
// repeated in every block until a newer one arrives. The channel is read only
// when "enable.motion.data" or "Analytics/Vantrel" "Enabled" is set.
//
// One owner: the injector's sending thread; the text service is thread-safe.
class CastrelMetadataUserDataImpl {
 public:
  static constexpr const char* kDefaultChannel = "/var/run/vantrelUserData.pipe";
  static constexpr unsigned short kRecordCapacity = 32768;

  // The process's text: set over the bus, read by every video stream.
  class MetaDataService : public interfaces::IMetaDataProvider {
   public:
    // `first` and `second` become the two text values; `seconds` is how long
    // the text shows (taken as signed: a negative one never shows; 0 shows it
    // until another text replaces it or an empty text clears it).
    void SetText(unsigned int first, unsigned int second, unsigned int seconds,
                 const std::string& text) override;
    void GetText(unsigned int& x, unsigned int& y, std::string& text);

   private:
    std::mutex text_lock_;
    unsigned int text_x_ = 0;  // Guarded by text_lock_.
    unsigned int text_y_ = 0;  // Guarded by text_lock_.
    boost::posix_time::ptime text_expiry_{
        boost::gregorian::date(1970, 1, 1)};  // Guarded by text_lock_.
    std::string text_;                        // Guarded by text_lock_.
  };

  // Throws tavik::osa::Exception "CastrelUserDataInjector::ctor:  <text>"
  // when the settings cannot be read, and when there is no bus or the
  // channel or the bus service cannot be set up.
  CastrelMetadataUserDataImpl(const IPluginConfiguration& config,
                              const settings::TavikSettingsClient& settings, msgbus::IMsgBus* bus,
                              core::Logger* logger);
  virtual ~CastrelMetadataUserDataImpl();

  void AddMetadata(std::vector<unsigned char>& block);
  void AddTextMetadata(std::vector<unsigned char>& block);
  void AddAnalyticsMetadata(std::vector<unsigned char>& block);
  void AddMotionData(std::vector<unsigned char>& block);
  void AddDrawingData(std::vector<unsigned char>& block);

  // The service of the process while an instance exists; null otherwise.
  static MetaDataService* Service();

 private:
  void GiveBack(unsigned char* buffer);

  core::Logger* logger_;
  bool motion_enabled_ = false;
  bool analytics_enabled_ = false;
  std::string channel_name_;
  std::array<std::vector<unsigned char>, 4> storage_;
  std::unique_ptr<metadata::MetadataReceiver> receiver_;
  unsigned char* drawing_record_ = nullptr;
  int drawing_length_ = 0;
  unsigned char* motion_record_ = nullptr;
  int motion_length_ = 0;
};

}  // namespace tavik::pemberk
