#pragma once

// Test support: generated recording targets standing in for the pipeline
// behind the recording service: the recorder ("recording_control"), the
// recording catalogue ("recording_information"), the encoder chain and the
// streaming configuration that the media helper reads, and the metadata
// stream. They answer the current streams of the tests' settings (H.264 on
// both video streams, G.711 mu-law line-in) and an idle recorder that keeps
// a retention time of one day until set; the test scripts the rest.

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tavik/vorlan/imp/AudioConfigurationImp.h"
#include "vmark/test/audio_param_recorder.h"
#include "vmark/test/castrel_stream_config_recorder.h"
#include "vmark/test/image_sensor_recorder.h"
#include "vmark/test/img_param_recorder.h"
#include "vmark/test/onvif_metadata_streamer_recorder.h"
#include "vmark/test/recording_control_recorder.h"
#include "vmark/test/recording_information_recorder.h"
#include "vmark/test/rtp_stream_config_recorder.h"
#include "vmark/test/rtsp_server_config_recorder.h"

namespace tavik::vorlan::test {

inline std::string Code(const char (&four)[5]) {
  return std::to_string(static_cast<int>(imp::AudioConfigurationImp::FourCc(four)));
}

// The recorder: answers as scripted and sends recording_state_changed.
class Recorder : public vmark::test::RecordingControlRecorder {
 public:
  using RecordingControlRecorder::RecordingControlRecorder;
  bool StateChanged(unsigned video, unsigned video_error, bool audio, unsigned audio_error,
                    bool metadata, unsigned metadata_error) {
    return vmark_api_recording_control_recording_state_changed_send_event(
               handle_, video, video_error, audio, audio_error, metadata, metadata_error) == 0;
  }
};

// The recording catalogue: sends data_deleted and data_present.
class Catalogue : public vmark::test::RecordingInformationRecorder {
 public:
  using RecordingInformationRecorder::RecordingInformationRecorder;
  bool Deleted(unsigned track, unsigned start, unsigned start_us, unsigned end, unsigned end_us) {
    return vmark_api_recording_information_data_deleted_send_event(handle_, track, start, start_us,
                                                                   end, end_us) == 0;
  }
  bool Present(unsigned track, bool present) {
    return vmark_api_recording_information_data_present_send_event(handle_, track, present) == 0;
  }
};

inline void Baseline(vmark::test::Journal& journal) {
  const std::string h264 = Code("H264");
  const std::vector<std::pair<std::string, std::vector<std::string>>> kAnswers = {
      {"img_param get_sensor_framerate_milli_hz 1", {"30000"}},
      {"img_param get_encode 0 1", {h264, "2000000", "15"}},
      {"img_param get_h264_settings 0 1", {"2", "1", "1"}},
      {"img_param get_stream_dim 0 1", {"1280", "720"}},
      {"img_param get_stream_fr_div 0 1", {"2"}},
      {"img_param get_encode 1 1", {h264, "500000", "15"}},
      {"img_param get_h264_settings 1 1", {"1", "1", "1"}},
      {"img_param get_stream_dim 1 1", {"640", "360"}},
      {"img_param get_stream_fr_div 1 1", {"2"}},
      {"img_param get_encode 2 1", {Code("JPEG"), "1000000", "30"}},
      {"img_param get_stream_dim 2 1", {"640", "352"}},
      {"img_param get_stream_fr_div 2 1", {"30"}},
      {"img_param get_encode 3 1", {Code("S420"), "1000000", "30"}},
      {"img_param get_stream_dim 3 1", {"320", "176"}},
      {"img_param get_stream_fr_div 3 1", {"3"}},
      {"record_video get_signing_mode", {"0"}},
      {"view_video get_signing_mode", {"0"}},
      {"rtsp_server_config get_server_config", {"554", "86", "60"}},
      {"image_sensor get_dimensions 0", {"1920", "1080"}},
      {"image_sensor get_border 0", {"0", "0", "0", "0"}},
      {"audio_param get_audio_source", {"0"}},
      {"audio_param get_audio_type", {Code("ULAW")}},
      {"audio_param get_audio_rate", {"8000"}},
      {"audio_param get_audio_frame_size", {"320"}},
      {"audio_param get_audio_volume", {"60"}},
      {"recording_control get_current_recording_state", {"0", "0", "0", "0", "0", "0"}},
      {"recording_control get_max_retention_time", {"86400", "0"}},
  };
  for (const auto& [call, outputs] : kAnswers)
    journal.Answer(call, outputs);
  for (const char* id : {"record_video", "view_video", "audio", "castrel_audio", "metadata"}) {
    const std::string p = id;
    journal.Answer(p + " get_config", {"239.1.2.3", "6780", "10", "5000", "34", "1450"});
    journal.Answer(p + " get_resource_model", {"2", "3", "1.5", "0.25"});
    journal.Answer(p + " get_enabled", {"1"});
    journal.Answer(p + " get_auto_start_multicast", {"0"});
  }
}

// Every target on one journal; the recorder remembers its retention time.
// Without `with_catalogue` the real catalogue serves "recording_information".
struct FakePipeline {
  explicit FakePipeline(vmark::test::Journal& journal, bool with_catalogue = true)
      : recorder(journal, "recording_control") {
    if (with_catalogue)
      catalogue.emplace(journal, "recording_information");
    Baseline(journal);
    journal.Echo("recording_control set_max_retention_time",
                 "recording_control get_max_retention_time", 0);
    targets.push_back(std::make_unique<vmark::test::ImgParamRecorder>(journal, "img_param"));
    targets.push_back(std::make_unique<vmark::test::ImageSensorRecorder>(journal, "image_sensor"));
    targets.push_back(
        std::make_unique<vmark::test::RtspServerConfigRecorder>(journal, "rtsp_server_config"));
    targets.push_back(std::make_unique<vmark::test::AudioParamRecorder>(journal, "audio_param"));
    targets.push_back(std::make_unique<vmark::test::OnvifMetadataStreamerRecorder>(
        journal, "onvif_metadata_streamer"));
    for (const char* id : {"record_video", "view_video"})
      targets.push_back(std::make_unique<vmark::test::CastrelStreamConfigRecorder>(journal, id));
    for (const char* id : {"audio", "castrel_audio", "metadata", "record_video", "view_video"})
      targets.push_back(std::make_unique<vmark::test::RtpStreamConfigRecorder>(journal, id));
  }
  bool Registered() const {
    for (const auto& t : targets) {
      if (!t->registered())
        return false;
    }
    return recorder.registered() && (!catalogue || catalogue->registered());
  }

  Recorder recorder;
  std::optional<Catalogue> catalogue;
  std::vector<std::unique_ptr<vmark::test::RecordingTarget>> targets;
};

}  // namespace tavik::vorlan::test
