// The exported names of libvmark-interfaces, checked against the names that
// the interface descriptions promise to every client: the C-linkage initiator
// functions by their plain symbol, the C++ target functions and classes by
// their demangled names.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

namespace {

struct InterfaceNames {
  std::string name;   // <if>
  std::string cap;    // <If>
  std::string camel;  // <IfCamel>
  std::vector<std::string> methods;
  std::vector<std::string> method_camels;  // <MCamel> in declaration order
  std::vector<std::string> events;
  std::vector<std::string> event_camels;  // <ECamel>
};

const InterfaceNames kInterfaces[] = {
    {"device_management",
     "Device_management",
     "DeviceManagement",
     {"validate_firmware", "upgrade_firmware", "reboot", "restore_factory_defaults",
      "get_system_logs", "backup", "restore_from_backup"},
     {"ValidateFirmware", "UpgradeFirmware", "Reboot", "RestoreFactoryDefaults", "GetSystemLogs",
      "Backup", "RestoreFromBackup"},
     {"device_restart"},
     {"DeviceRestart"}},
    {"log",
     "Log",
     "Log",
     {"get_tags", "get_settings", "get_settings_core", "set_settings"},
     {"GetTags", "GetSettings", "GetSettingsCore", "SetSettings"},
     {"new_settings"},
     {"NewSettings"}},
    {"broker",
     "Broker",
     "Broker",
     {"enable_tcp", "get_targets"},
     {"EnableTcp", "GetTargets"},
     {"new_target"},
     {"NewTarget"}},
    {"device_information",
     "Device_information",
     "DeviceInformation",
     {"get_all"},
     {"GetAll"},
     {},
     {}},
    {"demo",
     "Demo",
     "Demo",
     {"increment", "delayed_event"},
     {"Increment", "DelayedEvent"},
     {"delayed_event", "string1_event", "string2_event"},
     {"DelayedEvent", "String1Event", "String2Event"}},
    {"rtsp_server_config",
     "Rtsp_server_config",
     "RtspServerConfig",
     {"get_server_config", "set_server_config", "get_live_video_streams",
      "get_uri_presentation_name", "get_available_resource", "set_available_resource"},
     {"GetServerConfig", "SetServerConfig", "GetLiveVideoStreams", "GetUriPresentationName",
      "GetAvailableResource", "SetAvailableResource"},
     {},
     {}},
    {"rtp_stream_config",
     "Rtp_stream_config",
     "RtpStreamConfig",
     {"get_config", "set_config", "test_config", "get_resource_model", "set_resource_model",
      "get_enabled", "set_enabled", "get_auto_start_multicast", "set_auto_start_multicast",
      "set_synchronization_point"},
     {"GetConfig", "SetConfig", "TestConfig", "GetResourceModel", "SetResourceModel", "GetEnabled",
      "SetEnabled", "GetAutoStartMulticast", "SetAutoStartMulticast", "SetSynchronizationPoint"},
     {},
     {}},
    {"castrel_stream_config",
     "Castrel_stream_config",
     "CastrelStreamConfig",
     {"get_signing_mode", "set_signing_mode"},
     {"GetSigningMode", "SetSigningMode"},
     {},
     {}},
    {"audio_param",
     "Audio_param",
     "AudioParam",
     {"apply_static_audio_settings", "get_audio_type", "set_audio_type", "get_audio_rate",
      "set_audio_rate", "get_audio_volume", "set_audio_volume", "get_audio_playback_volume",
      "set_audio_playback_volume", "get_audio_source", "set_audio_source", "get_audio_frame_size",
      "set_audio_frame_size"},
     {"ApplyStaticAudioSettings", "GetAudioType", "SetAudioType", "GetAudioRate", "SetAudioRate",
      "GetAudioVolume", "SetAudioVolume", "GetAudioPlaybackVolume", "SetAudioPlaybackVolume",
      "GetAudioSource", "SetAudioSource", "GetAudioFrameSize", "SetAudioFrameSize"},
     {},
     {}},
    {"onvif_metadata_streamer",
     "Onvif_metadata_streamer",
     "OnvifMetadataStreamer",
     {"send_onvif_metadata_xml"},
     {"SendOnvifMetadataXml"},
     {},
     {}},
};

// Every defined dynamic symbol of the library, demangled.
std::set<std::string> DemangledSymbols() {
  std::set<std::string> names;
  const std::string command =
      std::string("nm -DC --defined-only '") + VMARK_INTERFACES_LIBRARY + "'";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr)
    return names;
  char line[4096];
  while (std::fgets(line, sizeof line, pipe) != nullptr) {
    std::string text(line);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
      text.pop_back();
    // "<address> <kind> <name>"
    const auto first = text.find(' ');
    const auto second = first == std::string::npos ? first : text.find(' ', first + 1);
    if (second != std::string::npos)
      names.insert(text.substr(second + 1));
  }
  pclose(pipe);
  return names;
}

bool HasFunction(const std::set<std::string>& names, const std::string& qualified) {
  const std::string prefix = qualified + "(";
  auto it = names.lower_bound(prefix);
  return it != names.end() && it->compare(0, prefix.size(), prefix) == 0;
}

class ApiSymbolsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    library_ = dlopen(VMARK_INTERFACES_LIBRARY, RTLD_NOW | RTLD_GLOBAL);
    names_ = new std::set<std::string>(DemangledSymbols());
  }
  static void TearDownTestSuite() { delete names_; }

  static void* library_;
  static std::set<std::string>* names_;
};

void* ApiSymbolsTest::library_ = nullptr;
std::set<std::string>* ApiSymbolsTest::names_ = nullptr;

TEST_F(ApiSymbolsTest, InitiatorFunctionsHaveCLinkage) {
  ASSERT_NE(library_, nullptr) << dlerror();
  for (const auto& i : kInterfaces) {
    SCOPED_TRACE(i.name);
    const std::string api = "vmark_api_" + i.name;
    std::vector<std::string> expected = {
        api + "_initiator_init",
        api + "_initiator_deinit",
        api + "_get_initiator_version",
        api + "_free_uuid",
        api + "_register_default_callbacks",
        api + "_unregister_default_callbacks",
        api + "___get_target_version___send",
        api + "___get_target_version___non_blocking_send",
        api + "___get_target_version___receive",
        api + "___get_target_version___send_async",
        api + "___get_target_version___cancel_async",
    };
    for (const auto& m : i.methods) {
      for (const char* suffix : {"_send", "_send_with_timeout", "_non_blocking_send", "_receive",
                                 "_receive_with_timeout", "_send_async", "_cancel_async"})
        expected.push_back(api + "_" + m + suffix);
    }
    for (const auto& e : i.events) {
      for (const char* suffix : {"_register_event_handler", "_unregister_event_handler",
                                 "_unregister_event_handler_with_context", "_receive_event"})
        expected.push_back(api + "_" + e + suffix);
    }
    for (const auto& symbol : expected)
      EXPECT_NE(dlsym(library_, symbol.c_str()), nullptr) << symbol;
    // The version family has no time-out variants.
    for (const char* absent : {"___get_target_version___send_with_timeout",
                               "___get_target_version___receive_with_timeout"})
      EXPECT_EQ(dlsym(library_, (api + absent).c_str()), nullptr) << absent;
  }
}

TEST_F(ApiSymbolsTest, TargetFunctionsCarryTheirArgumentTypes) {
  for (const auto& i : kInterfaces) {
    SCOPED_TRACE(i.name);
    const std::string api = "vmark_api_" + i.name;
    std::vector<std::string> expected = {api + "_register_callback_target",
                                         api + "_register_target", api + "_unregister_target",
                                         api + "_set_callback_context"};
    for (const auto& m : i.methods) {
      expected.push_back(api + "_" + m + "_receive_command");
      expected.push_back(api + "_" + m + "_send_response");
    }
    for (const auto& e : i.events)
      expected.push_back(api + "_" + e + "_send_event");
    for (const auto& name : expected) {
      EXPECT_TRUE(HasFunction(*names_, name)) << name;
      // C++ linkage: no plain symbol of that name.
      EXPECT_EQ(dlsym(library_, name.c_str()), nullptr) << name;
    }
  }
}

TEST_F(ApiSymbolsTest, ClassesHaveThePatternMembers) {
  for (const auto& i : kInterfaces) {
    SCOPED_TRACE(i.name);
    const std::string initiator = "I" + i.cap + "Initiator";
    const std::string target = "I" + i.cap + "Target";
    const std::string impl = "VmarkApi" + i.camel + "TargetImplBase";
    const std::string run = "VmarkApi" + i.camel + "TargetRun";
    std::vector<std::string> expected = {
        initiator + "::" + initiator,
        initiator + "::~" + initiator,
        initiator + "::checkVersions",
        initiator + "::" + i.name + "___get_target_version___send",
        initiator + "::" + i.name + "___get_target_version___utility_send",
        initiator + "::" + i.name + "__get_target_version__Callback",
        initiator + "::" + i.name + "_get_initiator_version",
        target + "::" + target,
        target + "::~" + target,
        target + "::_privateGetVersion",
        impl + "::setTargetCookie",
        impl + "::log",
        run + "::" + run,
        run + "::~" + run,
        run + "::log",
    };
    for (std::size_t k = 0; k < i.methods.size(); ++k) {
      const std::string& m = i.methods[k];
      std::string big_m = m;
      big_m[0] = static_cast<char>(std::toupper(big_m[0]));
      for (const char* suffix : {"_send", "_non_blocking_send", "_receive", "_send_async",
                                 "_cancel_async", "_utility_send"})
        expected.push_back(initiator + "::" + i.name + "_" + m + suffix);
      expected.push_back(initiator + "::" + i.name + big_m + "Callback");
      expected.push_back(target + "::" + i.name + m);
      expected.push_back(target + "::" + i.name + "_" + m + "_receive_command");
      expected.push_back(target + "::" + i.name + "_" + m + "_send_response");
      expected.push_back(run + "::cb" + i.method_camels[k]);
    }
    for (std::size_t k = 0; k < i.events.size(); ++k) {
      const std::string& e = i.events[k];
      std::string big_e = e;
      big_e[0] = static_cast<char>(std::toupper(big_e[0]));
      expected.push_back(initiator + "::" + i.name + "_" + e + "_register_event_handler");
      expected.push_back(initiator + "::" + i.name + "_" + e + "_unregister_event_handler");
      expected.push_back(initiator + "::" + i.name + "_" + e + "_receive_event");
      expected.push_back(initiator + "::" + i.name + big_e);
      expected.push_back(target + "::" + i.name + "_" + e + "_send_event");
      expected.push_back(impl + "::sendEvent" + i.event_camels[k]);
    }
    for (const auto& name : expected)
      EXPECT_TRUE(HasFunction(*names_, name)) << name;
  }
}

TEST_F(ApiSymbolsTest, NamesGivenOneByOne) {
  // Names that the interface descriptions spell out individually.
  for (const char* name : {
           "IDevice_managementInitiator::device_managementValidate_firmwareCallback",
           "IDevice_managementInitiator::device_managementDevice_restart",
           "IDevice_managementTarget::device_managementvalidate_firmware",
           "VmarkApiDeviceManagementTargetRun::cbValidateFirmware",
           "VmarkApiDeviceManagementTargetImplBase::sendEventDeviceRestart",
           "ILogInitiator::logGet_settings_coreCallback",
           "ILogInitiator::log__get_target_version__Callback",
           "ILogInitiator::logNew_settings",
           "ILogTarget::logget_settings_core",
           "ILogTarget::logset_settings",
           "VmarkApiLogTargetImplBase::sendEventNewSettings",
           "IBrokerInitiator::brokerGet_targetsCallback",
           "IBrokerInitiator::brokerEnable_tcpCallback",
           "IBrokerInitiator::brokerNew_target",
           "IBrokerTarget::brokerenable_tcp",
           "IBrokerTarget::brokerget_targets",
           "VmarkApiBrokerTargetImplBase::sendEventNewTarget",
           "IDevice_informationTarget::device_informationget_all",
           "VmarkApiDeviceInformationTargetRun::cbGetAll",
           "IDemoTarget::demoincrement",
           "IDemoTarget::demodelayed_event",
           "VmarkApiDemoTargetRun::cbDelayedEvent",
           "VmarkApiDemoTargetImplBase::sendEventString2Event",
           "vmark_api_demo_string1_event_send_event",
       })
    EXPECT_TRUE(HasFunction(*names_, name)) << name;
}

// The media configuration interfaces, name by name as their service and
// callers know them, with the argument types where the form matters.
TEST_F(ApiSymbolsTest, MediaConfigurationNames) {
  for (const char* name : {
           // rtsp_server_config: command handlers, response handlers, runner, base.
           "IRtsp_server_configTarget::rtsp_server_configget_server_config",
           "IRtsp_server_configTarget::rtsp_server_configset_server_config",
           "IRtsp_server_configTarget::rtsp_server_configget_live_video_streams",
           "IRtsp_server_configTarget::rtsp_server_configget_uri_presentation_name",
           "IRtsp_server_configTarget::rtsp_server_configget_available_resource",
           "IRtsp_server_configTarget::rtsp_server_configset_available_resource",
           "IRtsp_server_configTarget::rtsp_server_config_get_server_config_receive_command",
           "IRtsp_server_configTarget::rtsp_server_config_get_server_config_send_response",
           "IRtsp_server_configTarget::subclassCommandDispatch",
           "IRtsp_server_configInitiator::rtsp_server_config__get_target_version__Callback",
           "IRtsp_server_configInitiator::rtsp_server_configGet_server_configCallback",
           "IRtsp_server_configInitiator::rtsp_server_configSet_server_configCallback",
           "IRtsp_server_configInitiator::rtsp_server_configGet_live_video_streamsCallback",
           "IRtsp_server_configInitiator::rtsp_server_configGet_uri_presentation_nameCallback",
           "IRtsp_server_configInitiator::rtsp_server_configGet_available_resourceCallback",
           "IRtsp_server_configInitiator::rtsp_server_configSet_available_resourceCallback",
           "IRtsp_server_configInitiator::rtsp_server_config_get_uri_presentation_name_utility_send",
           "IRtsp_server_configInitiator::subclassResponseDispatch",
           "IRtsp_server_configInitiator::initializeMethodStructures",
           "VmarkApiRtspServerConfigTargetRun::cbGetServerConfig",
           "VmarkApiRtspServerConfigTargetRun::cbSetServerConfig",
           "VmarkApiRtspServerConfigTargetRun::cbGetLiveVideoStreams",
           "VmarkApiRtspServerConfigTargetRun::cbGetUriPresentationName",
           "VmarkApiRtspServerConfigTargetRun::cbGetAvailableResource",
           "VmarkApiRtspServerConfigTargetRun::cbSetAvailableResource",
           // rtp_stream_config.
           "IRtp_stream_configTarget::rtp_stream_configget_config",
           "IRtp_stream_configTarget::rtp_stream_configset_config",
           "IRtp_stream_configTarget::rtp_stream_configtest_config",
           "IRtp_stream_configTarget::rtp_stream_configget_resource_model",
           "IRtp_stream_configTarget::rtp_stream_configset_resource_model",
           "IRtp_stream_configTarget::rtp_stream_configget_enabled",
           "IRtp_stream_configTarget::rtp_stream_configset_enabled",
           "IRtp_stream_configTarget::rtp_stream_configget_auto_start_multicast",
           "IRtp_stream_configTarget::rtp_stream_configset_auto_start_multicast",
           "IRtp_stream_configTarget::rtp_stream_configset_synchronization_point",
           "IRtp_stream_configInitiator::rtp_stream_configGet_configCallback",
           "IRtp_stream_configInitiator::rtp_stream_configSet_synchronization_pointCallback",
           "IRtp_stream_configInitiator::rtp_stream_config__get_target_version__Callback",
           "VmarkApiRtpStreamConfigTargetRun::cbGetConfig",
           "VmarkApiRtpStreamConfigTargetRun::cbSetConfig",
           "VmarkApiRtpStreamConfigTargetRun::cbTestConfig",
           "VmarkApiRtpStreamConfigTargetRun::cbGetResourceModel",
           "VmarkApiRtpStreamConfigTargetRun::cbSetResourceModel",
           "VmarkApiRtpStreamConfigTargetRun::cbGetEnabled",
           "VmarkApiRtpStreamConfigTargetRun::cbSetEnabled",
           "VmarkApiRtpStreamConfigTargetRun::cbGetAutoStartMulticast",
           "VmarkApiRtpStreamConfigTargetRun::cbSetAutoStartMulticast",
           "VmarkApiRtpStreamConfigTargetRun::cbSetSynchronizationPoint",
       })
    EXPECT_TRUE(HasFunction(*names_, name)) << name;

  // Whole signatures: the method table is read-only, the polling functions
  // take their places as the service expects them.
  for (const char* signature : {
           "vmark_api_rtsp_server_config_register_callback_target(char const*, void*, void**, "
           "vmark_api_rtsp_server_config_target_methods const*, void*, char const*)",
           "vmark_api_rtp_stream_config_register_callback_target(char const*, void*, void**, "
           "vmark_api_rtp_stream_config_target_methods const*, void*, char const*)",
           "vmark_api_rtsp_server_config_set_callback_context(void*, void*)",
           "vmark_api_rtsp_server_config_get_uri_presentation_name_receive_command(void*, "
           "unsigned int, char**, char**, char const**, unsigned char*, unsigned char*, "
           "unsigned char*)",
           "vmark_api_rtsp_server_config_get_live_video_streams_send_response(void*, char const*, "
           "char const*, vmark_core_status, char**)",
           "vmark_api_rtsp_server_config_set_available_resource_receive_command(void*, unsigned "
           "int, char**, char**, int*)",
           "vmark_api_rtp_stream_config_get_config_send_response(void*, char const*, char const*, "
           "vmark_core_status, char const*, unsigned int, unsigned int, unsigned int, unsigned "
           "int, unsigned int)",
           "vmark_api_rtp_stream_config_set_resource_model_receive_command(void*, unsigned int, "
           "char**, char**, unsigned int*, int*, double*, double*)",
           "VmarkApiRtspServerConfigTargetRun::VmarkApiRtspServerConfigTargetRun(std::__cxx11::"
           "basic_string<char, std::char_traits<char>, std::allocator<char> > const&, void*, "
           "std::shared_ptr<VmarkApiRtspServerConfigTargetImplBase>)",
       })
    EXPECT_EQ(names_->count(signature), 1u) << signature;
}

// Signing mode, audio parameters and metadata hand-over, name by name.
TEST_F(ApiSymbolsTest, StreamParameterNames) {
  for (const char* name : {
           "ICastrel_stream_configTarget::castrel_stream_configget_signing_mode",
           "ICastrel_stream_configTarget::castrel_stream_configset_signing_mode",
           "ICastrel_stream_configInitiator::castrel_stream_configGet_signing_modeCallback",
           "ICastrel_stream_configInitiator::castrel_stream_configSet_signing_modeCallback",
           "VmarkApiCastrelStreamConfigTargetRun::cbGetSigningMode",
           "VmarkApiCastrelStreamConfigTargetRun::cbSetSigningMode",
           "IAudio_paramTarget::audio_paramapply_static_audio_settings",
           "IAudio_paramTarget::audio_paramget_audio_rate",
           "IAudio_paramTarget::audio_paramset_audio_playback_volume",
           "IAudio_paramTarget::audio_paramget_audio_frame_size",
           "IAudio_paramInitiator::audio_paramApply_static_audio_settingsCallback",
           "IAudio_paramInitiator::audio_paramGet_audio_playback_volumeCallback",
           "IAudio_paramInitiator::audio_param__get_target_version__Callback",
           "VmarkApiAudioParamTargetRun::cbApplyStaticAudioSettings",
           "VmarkApiAudioParamTargetRun::cbSetAudioFrameSize",
           "IOnvif_metadata_streamerTarget::onvif_metadata_streamersend_onvif_metadata_xml",
           "IOnvif_metadata_streamerInitiator::onvif_metadata_streamerSend_onvif_metadata_xmlCallback",
           "IOnvif_metadata_streamerInitiator::"
           "onvif_metadata_streamer_send_onvif_metadata_xml_utility_send",
           "VmarkApiOnvifMetadataStreamerTargetRun::cbSendOnvifMetadataXml",
       })
    EXPECT_TRUE(HasFunction(*names_, name)) << name;
  for (const char* signature : {
           "vmark_api_audio_param_get_audio_volume_receive_command(void*, unsigned int, char**, "
           "char**, unsigned int*, int*)",
           "vmark_api_audio_param_get_audio_volume_send_response(void*, char const*, char const*, "
           "vmark_core_status, int)",
           "vmark_api_onvif_metadata_streamer_send_onvif_metadata_xml_receive_command(void*, "
           "unsigned int, char**, char**, char const**)",
           "vmark_api_castrel_stream_config_register_callback_target(char const*, void*, void**, "
           "vmark_api_castrel_stream_config_target_methods const*, void*, char const*)",
       })
    EXPECT_EQ(names_->count(signature), 1u) << signature;
}

// The recording interfaces export exactly their families of functions: the
// initiator's under plain names, the target's under mangled ones.
TEST_F(ApiSymbolsTest, RecordingInterfacesExportTheirFunctionCounts) {
  const struct {
    const char* name;
    std::size_t initiator;
    std::size_t target;
  } kCounts[] = {
      {"recording_control", 50, 15},
      {"recording_information", 54, 16},
      {"recording_data_access", 32, 10},
      {"recording_search", 69, 20},
  };
  for (const auto& c : kCounts) {
    SCOPED_TRACE(c.name);
    const std::string prefix = std::string("vmark_api_") + c.name + "_";
    std::size_t plain = 0;
    std::size_t mangled = 0;
    for (const auto& symbol : *names_) {
      if (symbol.compare(0, prefix.size(), prefix) != 0)
        continue;
      if (symbol.find('(') == std::string::npos)
        ++plain;
      else
        ++mangled;
    }
    EXPECT_EQ(plain, c.initiator);
    EXPECT_EQ(mangled, c.target);
  }
  for (const char* name : {
           "IRecording_controlInitiator::recording_controlSet_recording_streamsCallback",
           "IRecording_controlInitiator::recording_controlRecording_state_changed",
           "IRecording_controlTarget::recording_controlclear_recordings",
           "VmarkApiRecordingControlTargetRun::cbGetCurrentRecordingState",
           "VmarkApiRecordingControlTargetImplBase::sendEventRecordingStateChanged",
           "IRecording_informationInitiator::recording_informationData_present",
           "IRecording_informationTarget::recording_informationget_video_attributes",
           "VmarkApiRecordingInformationTargetRun::cbGetAudioAttributes",
           "VmarkApiRecordingInformationTargetImplBase::sendEventDataDeleted",
           "IRecording_data_accessInitiator::recording_data_accessGet_metadataCallback",
           "IRecording_data_accessTarget::recording_data_accessget_recording_history_event",
           "VmarkApiRecordingDataAccessTargetRun::cbGetFirstRecordingHistoryEventTime",
           "IRecording_searchInitiator::recording_searchSearch_completed",
           "IRecording_searchInitiator::recording_searchCreate_event_searchCallback",
           "IRecording_searchTarget::recording_searchcreate_metadata_search",
           "VmarkApiRecordingSearchTargetRun::cbEndSearch",
           "VmarkApiRecordingSearchTargetImplBase::sendEventTrackStateEventSearchResult",
       })
    EXPECT_TRUE(HasFunction(*names_, name)) << name;
}

}  // namespace
