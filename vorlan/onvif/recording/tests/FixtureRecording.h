#pragma once

// Test support: a recording written into the camera's real catalogue over
// /media/sd through the recording manager, from a clip made by ffmpeg: two
// seconds of H.264 at 25 frames per second and of G.711 mu-law at 8 kHz,
// recorded at kBase and again 602 s later (a ten-minute hole), a metadata
// record in each part and the history of both tracks. Times are in the
// past (2015). Used by the catalogue tests and the fixture catalogue program.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "RecordingTestSupport.h"

namespace tavik::vorlan::test {

// Standard output of a command line (the tests' own fixed commands).
inline std::string Shell(const std::string& command) {
  FILE* pipe = ::popen(command.c_str(), "r");
  std::string out;
  char buffer[4096];
  std::size_t n = 0;
  while (pipe != nullptr && (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
    out.append(buffer, n);
  if (pipe != nullptr)
    ::pclose(pipe);
  while (!out.empty() && out.back() == '\n')
    out.pop_back();
  return out;
}

// "key=value" lines as ffprobe's default writer prints them.
inline std::map<std::string, std::string> Fields(const std::string& text) {
  std::map<std::string, std::string> fields;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    const std::size_t eq = line.find('=');
    if (eq != std::string::npos)
      fields[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return fields;
}

inline std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The clip, made in `dir`, with what ffprobe reports of it.
struct Clip {
  struct Packet {
    std::string data;
    bool key = false;
  };
  std::vector<Packet> video;
  std::string audio;  // raw mu-law samples
  std::map<std::string, std::string> video_stream;
  std::map<std::string, std::string> audio_stream;

  static Clip Make(const std::string& dir) {
    std::filesystem::create_directories(dir);
    Shell(
        "ffmpeg -v error -y -f lavfi -i testsrc=size=320x240:rate=25 -t 2 -c:v libx264 "
        "-pix_fmt yuv420p -g 25 -bf 0 -b:v 200k " +
        dir + "/clip.mp4");
    Shell(
        "ffmpeg -v error -y -f lavfi -i sine=frequency=440:sample_rate=8000 -t 2 -c:a pcm_mulaw " +
        dir + "/clip.wav");
    Shell("ffmpeg -v error -y -i " + dir + "/clip.wav -f mulaw " + dir + "/clip.ulaw");
    Clip clip;
    clip.video_stream =
        Fields(Shell("ffprobe -v error -select_streams v:0 -show_entries "
                     "stream=codec_name,width,height,r_frame_rate,bit_rate -of default=nw=1 " +
                     dir + "/clip.mp4"));
    clip.audio_stream =
        Fields(Shell("ffprobe -v error -select_streams a:0 -show_entries "
                     "stream=codec_name,sample_rate,channels,bit_rate -of default=nw=1 " +
                     dir + "/clip.wav"));
    const std::string mp4 = Slurp(dir + "/clip.mp4");
    std::istringstream packets(
        Shell("ffprobe -v error -select_streams v:0 -show_entries "
              "packet=pos,size,flags -of csv=p=0 " +
              dir + "/clip.mp4"));
    for (std::string line; std::getline(packets, line);) {
      std::istringstream fields(line);
      std::string size, pos, flags;
      std::getline(fields, size, ',');
      std::getline(fields, pos, ',');
      std::getline(fields, flags, ',');
      clip.video.push_back({mp4.substr(std::stoul(pos), std::stoul(size)), flags[0] == 'K'});
    }
    clip.audio = Slurp(dir + "/clip.ulaw");
    if (clip.video.size() != 50 || clip.audio.size() != 16000)
      throw std::runtime_error("ffmpeg made no two-second clip in " + dir);
    return clip;
  }
};

// The seconds after kBase at which each part of the recording starts.
inline constexpr double kFixtureParts[] = {0.0, 602.0};

// Writes the recording into the started catalogue.
inline void WriteFixtureRecording(pemberk::RecordingManager& manager, const Clip& clip) {
  using pemberk::RecordingManager;
  using pemberk::test::At;
  const std::map<std::string, std::string> video_info = {
      {RecordingManager::kVideoEncoding, "875967048"},
      {RecordingManager::kVideoWidth, clip.video_stream.at("width")},
      {RecordingManager::kVideoHeight, clip.video_stream.at("height")},
      {RecordingManager::kVideoFrameRateMilliHz, "25000"},
      {RecordingManager::kVideoBitrate, clip.video_stream.at("bit_rate")}};
  const std::map<std::string, std::string> audio_info = {
      {RecordingManager::kAudioBitsPerSample, "8"},
      {RecordingManager::kAudioNumChannels, clip.audio_stream.at("channels")},
      {RecordingManager::kAudioSamplingFrequency, clip.audio_stream.at("sample_rate")}};
  std::string text;
  RecordingManager::serializeTrackInfo(video_info, text);
  manager._videoTrack->track()->setInfo(text);
  RecordingManager::serializeTrackInfo(audio_info, text);
  manager._audioTrack->track()->setInfo(text);

  for (double start : kFixtureParts) {
    for (std::size_t i = 0; i < clip.video.size(); ++i) {
      const double at = start + 0.04 * static_cast<double>(i);
      pemberk::test::Append(*manager._videoTrack, At(at), clip.video[i].key, clip.video[i].data);
      pemberk::test::Append(*manager._audioTrack, At(at), true, clip.audio.substr(i * 320, 320));
    }
    pemberk::test::Append(*manager._metadataTrack, At(start + 1), true,
                          "<tt:MetadataStream xmlns:tt=\"http://www.onvif.org/ver10/schema\"/>");
    for (std::int32_t track : {pemberk::kVideo, pemberk::kAudio}) {
      manager.queueTrackRecordingHistoryRecord(At(start), track, true);
      manager.queueTrackRecordingHistoryRecord(At(start + 2), track, false);
    }
  }
  manager.processHistorySaveQueue();
}

}  // namespace tavik::vorlan::test
