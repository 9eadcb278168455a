#pragma once

#include <list>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "tavik/vorlan/SoapContext.h"
#include "tavik/vorlan/StreamTypes.h"

struct soap;
struct StreamConfiguration__ConfigurationInfo;
struct StreamConfiguration__PresetList;
struct StreamConfiguration__QueryResult;
struct StreamConfiguration__ResourceUtilization;
struct StreamConfiguration__Setting;
struct StreamConfiguration__SettingOptions;
struct StreamConfiguration__StreamID;
struct StreamConfiguration__StreamIDSettingsList;
struct StreamConfiguration__StreamSettings;

namespace tavik::core {
class Logger;
}  // namespace tavik::core

namespace tavik::vorlan::imp {
class StreamConfigurationImp;
}  // namespace tavik::vorlan::imp

namespace tavik::vorlan {

class StreamDescription;
class VideoStreamConfigurator;

// The work of one StreamConfiguration request: describes the video streams
// of a configurator as named settings with the values each may take (its
// options), applies a client's settings to the stream descriptions, and reads,
// queries and saves through the stream configuration object.
//
// Everything it builds for the reply lives in the request's memory (released
// with the request). One request's thread. Client mistakes throw
// ClientFaultException; other failures pass as the framework's exceptions.
class StreamConfigurationCommand {
 public:
  explicit StreamConfigurationCommand(struct soap* soap);
  virtual ~StreamConfigurationCommand();
  StreamConfigurationCommand(const StreamConfigurationCommand&) = delete;
  StreamConfigurationCommand& operator=(const StreamConfigurationCommand&) = delete;

  const SoapContext& GetContext() const { return context_; }

  // Records in the request's memory.
  StreamConfiguration__Setting* CreateSetting(const char* name, const std::string& value) const;
  StreamConfiguration__Setting* CreateSetting(const char* name, const char* value) const {
    return CreateSetting(name, std::string(value));
  }
  StreamConfiguration__Setting* CreateSetting(const char* name, double value) const;
  StreamConfiguration__Setting* CreateSetting(const char* name, int value) const;
  StreamConfiguration__Setting* CreateSetting(const char* name, unsigned int value) const;
  StreamConfiguration__Setting* CreateSetting(const char* name, int width, int height) const;
  StreamConfiguration__Setting* CreateSetting(const char* name, bool value) const;
  StreamConfiguration__SettingOptions* CreateSettingOptions(
      const char* name, const std::list<std::string>& values) const;
  StreamConfiguration__SettingOptions* CreateSettingOptions(const char* name, int min, int max,
                                                            int default_value) const;
  StreamConfiguration__SettingOptions* CreateSettingOptions(const char* name,
                                                            bool default_value) const;
  // Frames per kilosecond written as decimal frames per second.
  StreamConfiguration__SettingOptions* CreateFramerateOptions(
      const char* name, const std::list<int>& frames_per_kilosecond) const;

  // Appends stream `type`'s settings and options (either vector may be
  // null). A name in `filter_names` whose value the options do not hold
  // throws "Invalid value for encoding", "... framerate" or "... resolution".
  void GetSettingsAndOptions(const VideoStreamConfigurator& cfg, tStream::Type type,
                             const std::set<std::string>& filter_names,
                             std::vector<StreamConfiguration__Setting>* settings,
                             std::vector<StreamConfiguration__SettingOptions>* options) const;
  // The H.264 and MPEG-4 defaults of streams 0 and 1 (profile "High" with
  // "CVBR", GOP structure "IP", the default GOP length), and with
  // `fill_bitrate` the default bit rate of an encoded stream without one.
  void ConfigureEncoderSpecificSettingsForAllStreams(VideoStreamConfigurator& cfg,
                                                     bool fill_bitrate) const;
  // The secondary stream's suggested bit rate under the primary stream's
  // suggested one; osa::Exception "Invalid adjusted secondary bitrate" when
  // it falls outside the secondary range.
  void FixSecondaryBitrateSuggestion(StreamConfiguration__ConfigurationInfo* info,
                                     VideoStreamConfigurator& cfg) const;
  // "ipipe", "dsp", "coprocessor", "bandwidth", "cpu", each rounded up.
  void AddResourceUtilization(StreamConfiguration__ConfigurationInfo* info,
                              const VideoStreamConfigurator& cfg) const;
  void FillResourceUtilization(StreamConfiguration__ResourceUtilization* record, const char* name,
                               float share) const;
  // Streams 0 and 1, each with its filter name set (two sets).
  void GetAllSettingsAndOptions(StreamConfiguration__ConfigurationInfo* info,
                                const std::vector<std::set<std::string>>& filter_names,
                                const VideoStreamConfigurator& cfg) const;
  void GetAllSettingsFromMgr(StreamConfiguration__StreamIDSettingsList* list,
                             const VideoStreamConfigurator& cfg) const;

  // Applies the settings in order to `desc`, collecting their names in
  // `names`; a name seen twice throws "<name>: duplicate setting found"
  // before its second copy is applied.
  void ApplySettings(const StreamConfiguration__StreamSettings* settings, StreamDescription& desc,
                     std::set<std::string>& names) const;

  // The operations of the service.
  // The stream id 0..2; "Invalid value for streamID" otherwise.
  static tStream::Type GetStreamType(const StreamConfiguration__StreamID* stream);
  void GetCurrentConfig(const StreamConfiguration__StreamID* stream,
                        StreamConfiguration__QueryResult* result);
  void PerformQuery(const StreamConfiguration__StreamID* stream,
                    const StreamConfiguration__StreamSettings* filter,
                    StreamConfiguration__QueryResult* result);
  void PerformQuery(tStream::Type type, bool current,
                    const StreamConfiguration__StreamSettings* filter,
                    StreamConfiguration__QueryResult* result);
  void SaveSettings(const StreamConfiguration__StreamID* stream,
                    const StreamConfiguration__StreamSettings* settings);
  void PopulateStreamDescription(const StreamConfiguration__StreamSettings* settings,
                                 tStream::Type type, StreamDescription& desc) const;
  void GetAllSettings(StreamConfiguration__StreamIDSettingsList* list);
  void GetAllCurrentConfig(StreamConfiguration__ConfigurationInfo* info);
  void QueryAllOptions(const StreamConfiguration__StreamIDSettingsList* list,
                       StreamConfiguration__ConfigurationInfo* info);
  void PerformAllQuery(bool current, const StreamConfiguration__StreamIDSettingsList* list,
                       StreamConfiguration__ConfigurationInfo* info);
  void SaveAllSettings(const StreamConfiguration__StreamIDSettingsList* list);
  // Checks, completes streams 0 and 1 (not fully specified ones become JPEG
  // and leave the media profiles), fits the source mode and saves.
  void TrySaveConfiguration(imp::StreamConfigurationImp& imp,
                            std::unique_ptr<VideoStreamConfigurator>& cfg) const;
  void GetPresets(StreamConfiguration__PresetList* presets);
  std::string GetCurrentPresetName();

 private:
  core::Logger* logger_;
  SoapContext context_;
};

}  // namespace tavik::vorlan
