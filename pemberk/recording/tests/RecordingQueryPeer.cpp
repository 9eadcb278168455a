// A process of its own that asks the recording targets through the
// generated initiators and prints each answer on one line:
//
//   recording-query-peer metadata|history <s> <us>
//   recording-query-peer first | summary | track <n>
//   recording-query-peer video|audio|state <s> <us>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "vmark/core/Status.h"
#include "vmark/interfaces/recording_data_access_initiator.h"
#include "vmark/interfaces/recording_information_initiator.h"

namespace {

unsigned int Arg(char** argv, int i) {
  return static_cast<unsigned int>(std::strtoul(argv[i], nullptr, 10));
}

std::string List(unsigned int** list) {
  std::string text;
  for (unsigned int** slot = list; slot != nullptr && *slot != nullptr; ++slot) {
    text += (text.empty() ? "" : ",") + std::to_string(**slot);
  }
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    return 2;
  }
  const std::string what = argv[1];
  void* access = nullptr;
  void* info = nullptr;
  if (vmark_api_recording_data_access_initiator_init(nullptr, &access, 0, nullptr) != 0 ||
      vmark_api_recording_information_initiator_init(nullptr, &info, 0, nullptr) != 0) {
    std::printf("init failed\n");
    return 1;
  }
  unsigned int c_s = 0, c_us = 0, p_s = 0, p_us = 0, n_s = 0, n_us = 0;
  vmark_core_status status = VMARK_CORE_STATUS_NO_ERROR;
  if ((what == "metadata" || what == "history") && argc == 4) {
    if (what == "metadata") {
      char* document = nullptr;
      status = vmark_api_recording_data_access_get_metadata_send(
          access, "recording_data_access", Arg(argv, 2), Arg(argv, 3), &c_s, &c_us, &p_s, &p_us,
          &n_s, &n_us, &document);
      std::printf("%d cur=%u.%06u prev=%u.%06u next=%u.%06u doc=%s\n", status, c_s, c_us, p_s,
                  p_us, n_s, n_us, document != nullptr ? document : "(none)");
      std::free(document);
    } else {
      unsigned int** names = nullptr;
      unsigned int** values = nullptr;
      status = vmark_api_recording_data_access_get_recording_history_event_send(
          access, "recording_data_access", Arg(argv, 2), Arg(argv, 3), &c_s, &c_us, &p_s, &p_us,
          &n_s, &n_us, &names, &values);
      std::printf("%d cur=%u.%06u prev=%u.%06u next=%u.%06u names=%s values=%s\n", status, c_s,
                  c_us, p_s, p_us, n_s, n_us, List(names).c_str(), List(values).c_str());
      vmark_core_free_uint_array(names);
      vmark_core_free_uint_array(values);
    }
  } else if (what == "first") {
    status = vmark_api_recording_data_access_get_first_recording_history_event_time_send(
        access, "recording_data_access", &c_s, &c_us);
    std::printf("%d cur=%u.%06u\n", status, c_s, c_us);
  } else if (what == "summary" || (what == "track" && argc == 3)) {
    status = what == "summary" ? vmark_api_recording_information_get_recording_summary_send(
                                     info, "recording_information", &c_s, &c_us, &n_s, &n_us)
                               : vmark_api_recording_information_get_track_summary_send(
                                     info, "recording_information", Arg(argv, 2), &c_s, &c_us,
                                     &n_s, &n_us);
    std::printf("%d %u.%06u %u.%06u\n", status, c_s, c_us, n_s, n_us);
  } else if (what == "video" && argc == 4) {
    unsigned int bitrate = 0, width = 0, height = 0, encoding = 0;
    double rate = 0;
    status = vmark_api_recording_information_get_video_attributes_send(
        info, "recording_information", Arg(argv, 2), Arg(argv, 3), &bitrate, &width, &height,
        &encoding, &rate, &c_s, &c_us, &n_s, &n_us);
    std::printf("%d %u %u %u %u %.3f %u.%06u %u.%06u\n", status, bitrate, width, height,
                encoding, rate, c_s, c_us, n_s, n_us);
  } else if (what == "audio" && argc == 4) {
    unsigned int bitrate = 0, encoding = 0;
    double rate = 0;
    status = vmark_api_recording_information_get_audio_attributes_send(
        info, "recording_information", Arg(argv, 2), Arg(argv, 3), &bitrate, &encoding, &rate,
        &c_s, &c_us, &n_s, &n_us);
    std::printf("%d %u %u %.1f %u.%06u %u.%06u\n", status, bitrate, encoding, rate, c_s, c_us,
                n_s, n_us);
  } else if (what == "state" && argc == 4) {
    unsigned char recording = 9, video = 9, audio = 9, metadata = 9;
    status = vmark_api_recording_information_get_recording_state_send(
        info, "recording_information", Arg(argv, 2), Arg(argv, 3), &recording, &video, &audio,
        &metadata);
    std::printf("%d %u %u %u %u\n", status, recording, video, audio, metadata);
  } else {
    return 2;
  }
  vmark_api_recording_data_access_initiator_deinit(access);
  vmark_api_recording_information_initiator_deinit(info);
  return 0;
}
