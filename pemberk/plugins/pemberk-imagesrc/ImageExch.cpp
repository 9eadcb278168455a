#include "ImageExch.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <ctime>
#include <memory>

#include "ImageExchMemAllocator.h"
#include "ImageExchMemHandle.h"
#include "imagelink/video_settings.h"
#include "tavik/cutil/color.h"
#include "tavik/osa/Exception.h"
#include "tavik/osa/Thread.h"

namespace tavik::pemberk {

extern "C" {
const char* const streamNames[IMAGELINK_STREAMS] = {
    "record", "view", "service", "yuv", "snapshot", "audio", "dec_yuv"};
const char* const indexNames[4] = {"jpeg", "yuv", "video", "audio"};
}

namespace {

constexpr int kJpeg = 0;
constexpr int kYuv = 1;
constexpr int kVideo = 2;
constexpr int kAudio = 3;

constexpr std::uint32_t kH264 = IMAGELINK_FOURCC('H', '2', '6', '4');
constexpr std::uint32_t kJpegCode = IMAGELINK_FOURCC('J', 'P', 'E', 'G');
constexpr std::uint32_t kS420 = IMAGELINK_FOURCC('S', '4', '2', '0');
constexpr std::uint32_t kUlaw = IMAGELINK_FOURCC('U', 'L', 'A', 'W');
constexpr std::uint32_t kAlaw = IMAGELINK_FOURCC('A', 'L', 'A', 'W');
constexpr std::uint32_t kP16b = IMAGELINK_FOURCC('P', '1', '6', 'B');
constexpr std::uint32_t kPcmu = IMAGELINK_FOURCC('P', 'C', 'M', 'U');
constexpr std::uint32_t kPcma = IMAGELINK_FOURCC('P', 'C', 'M', 'A');
constexpr std::uint32_t kL16 = IMAGELINK_FOURCC('L', '1', '6', ' ');

constexpr const char* kOverlay = "Video/Overlay";
constexpr int kHeartbeatSeconds = 900;
// A get_next_buffer that fails faster than this did not wait for a record
// (no stream interface, say); the thread pauses before asking again.
constexpr auto kNoWait = std::chrono::milliseconds(50);
constexpr auto kRetryPause = std::chrono::milliseconds(100);

// A record without data that wakes an exchange thread waiting in
// get_next_buffer; return_buffer ignores it.
_image_buffer WakeRecord() {
  _image_buffer record{};
  return record;
}

}  // namespace

ImageExch::ImageExch(PemberkEnv* env, const IPluginConfiguration& config)
    : MultiOutputSourcePlugin(config),
      WinBlankHandler(env, 2),
      env_(CheckNull(env, "ImageExch: no pipeline environment")),
      watcher_(env->GetTavikSettingsClient()),
      frame0_q_("frame0Q", kFrameQueueLimit),
      frame1_q_("frame1Q", kFrameQueueLimit) {
  SetGenerateBufferHandler(this);
  for (int s = 0; s < kStreams; ++s) {
    for (int k = 0; k < kKinds; ++k) {
      const std::string output = std::string(streamNames[s]) + "." + indexNames[k];
      const std::string key = "t.pipeline.next." + output;
      if (!config.GetStringOrDefault(key.c_str(), "").empty()) {
        outputs_[s][k] = CreateSource(output);
      }
    }
  }
  thread_priority_ = config.GetIntOrDefault("service.thread.priority", -29);

  watcher_.AddSetting(kOverlay, "Enabled", &overlay_enabled_);
  watcher_.AddSetting(kOverlay, "Position", &position_);
  watcher_.AddSetting(kOverlay, "Justification", &justification_);
  watcher_.AddSetting(kOverlay, "TimeEnabled", &time_enabled_);
  watcher_.AddSetting(kOverlay, "LogoEnabled", &logo_enabled_);
  watcher_.AddSetting(kOverlay, "LogoPosition", &logo_position_);
  watcher_.AddSetting(kOverlay, "LogoJustification", &logo_justification_);
  watcher_.AddSetting(kOverlay, "LogoPath", &logo_path_);
  watcher_.AddSetting(kOverlay, "TimeFormat", &time_format_);
  watcher_.AddSetting(kOverlay, "FriendlyEnabled", &friendly_enabled_);
  watcher_.AddSetting(kOverlay, "PTZEnabled", &ptz_enabled_);
  watcher_.AddSetting(kOverlay, "BackgroundColor", &background_color_);
  watcher_.AddSetting(kOverlay, "TextColor", &text_color_);
  watcher_.AddSetting("Device", "FriendlyName", &friendly_name_);

  // The environment owns the allocator from here on; its destruction, after
  // every pipeline and buffer, removes the front end.
  auto allocator = std::make_unique<ImageExchMemAllocator>();
  init_pipeline();
  env_->AddPrivateAllocator(allocator.release());

  watcher_.UpdateSettings();
  UpdateSettings();

  get_pipeline_type(1, &pipeline_type_, nullptr);
  try {
    if (pipeline_type_ == 1) {
      psnr_thread_ = new std::thread(PsnrThread, this);
    }
    for (int s = 0; s < kStreams; ++s) {
      bool wanted = false;
      for (int k = 0; k < kKinds; ++k) {
        wanted = wanted || outputs_[s][k] != nullptr;
      }
      if (wanted || (pipeline_type_ == 1 && (s == 3 || s == 6))) {
        StartStream(s, config);
      }
    }
  } catch (...) {
    StopThreads();
    throw;
  }

  int width = 0, height = 0;
  get_sensor_dim(1, &width, &height, nullptr);
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    view_ = smap_view_t{width, height, 0, 0, 92160};
    // The chain stands now: the crop the regions are placed in is known.
    UpdateCropRegion();
    ApplyRegions();
  }
}

void ImageExch::ApplyRegions() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  const auto per_mille = [](std::int32_t at, std::int32_t size) {
    // Corners in front of the view may still lie off the image.
    if (size <= 0 || at <= 0) {
      return 0;
    }
    return static_cast<int>(std::min<std::uint32_t>(
        static_cast<std::uint32_t>(at) * 1000u / static_cast<std::uint32_t>(size), 1000u));
  };
  for (const auto& [name, region] : regions_) {
    smap_screen_pt_t corners[4] = {};
    const int slot = region.slot - 1;
    if (!ToScreen(region, corners) || !WinBlankHandler::enabled_ || slot_flags_[slot] == 0) {
      set_wblank_settings(3, slot, 0, 0, 0, 0, 0, 128, 128, 128, nullptr);
      continue;
    }
    const std::uint8_t rgb[3] = {region.colour[0], region.colour[1], region.colour[2]};
    std::uint8_t ycc[3] = {};
    srgb_to_yccbt709(rgb, ycc, 1);
    // The front end takes Cr before Cb (its "wb.region<n>.cr" then ".cb").
    set_wblank_settings(3, slot, 1, per_mille(corners[0].x, view_.width),
                        per_mille(corners[0].y, view_.height), per_mille(corners[2].x, view_.width),
                        per_mille(corners[2].y, view_.height), ycc[0], ycc[2], ycc[1], nullptr);
  }
  for (int slot = 0; slot < kSlots; ++slot) {
    if (slot_flags_[slot] == 0) {
      set_wblank_settings(3, slot, 0, 0, 0, 0, 0, 128, 128, 128, nullptr);
    }
  }
}

ImageExch::~ImageExch() { StopThreads(); }

void ImageExch::StartStream(int index, const IPluginConfiguration& config) {
  ImageExchStream& stream = streams_[index];
  stream.owner = this;
  stream.index = index;
  stream.name = streamNames[index];
  stream.handle = init_image_exchange_lib(static_cast<unsigned>(index));

  const std::string group_key = std::string("stream.") + stream.name + ".transport.group";
  const std::string group = config.GetStringOrDefault(group_key.c_str(), "");
  if (!group.empty()) {
    auto comm = [&](const char* suffix) {
      return env_->AddCommObject(group + suffix, new PemberkEnv::PluginComm());
    };
    stream.start = comm("_start");
    stream.bitrate_max = comm("_bitrate_max");
    stream.bitrate_curr = comm("_bitrate_curr");
    stream.framerate_max = comm("_framerate_max");
    stream.framerate_div = comm("_framerate_div");

    int bitrate = 0;
    get_encode(static_cast<unsigned>(index), 1, nullptr, &bitrate, nullptr, nullptr);
    stream.bitrate_max->Set(static_cast<unsigned>(bitrate));
    stream.bitrate_curr->Set(static_cast<unsigned>(bitrate));
    int rate = 0;
    get_sensor_framerate_milli_hz(1, &rate, nullptr);
    stream.framerate_max->Set(static_cast<unsigned>(rate));
    int divider = 0;
    get_stream_fr_div(static_cast<unsigned>(index), 1, &divider, nullptr);
    stream.framerate_div->Set(static_cast<unsigned>(divider));
  }
  stream.thread = new std::thread(ImageLinkHandlerThread, &stream);
}

void ImageExch::StopThreads() {
  running_ = false;
  // A thread waits up to 15 s in get_next_buffer; a record without data
  // wakes it at once.
  const _image_buffer wake = WakeRecord();
  for (ImageExchStream& stream : streams_) {
    if (stream.thread != nullptr && stream.handle != nullptr) {
      stream.handle->sendBuffer(&wake);
    }
  }
  for (ImageExchStream& stream : streams_) {
    if (stream.thread != nullptr) {
      stream.thread->join();
      delete stream.thread;
      stream.thread = nullptr;
    }
  }
  for (ImageExchStream& stream : streams_) {
    if (stream.owner != nullptr) {
      deinit_image_exchange_lib(stream.handle);
      // Records the front end queued after the thread left go back now, so
      // none is out when the front end goes.
      if (stream.handle != nullptr) {
        _image_buffer record{};
        while (stream.handle->rcvBuffer(&record, 0) == 0) {
          return_buffer(stream.handle, &record);
        }
      }
      stream.owner = nullptr;
    }
  }
  if (psnr_thread_ != nullptr) {
    psnr_thread_->join();
    delete psnr_thread_;
    psnr_thread_ = nullptr;
  }
}

bool ImageExch::OnGenerateBuffer(osa::TimeStruct& /*delay*/) {
  // Slept in short steps so that a pipeline being stopped is not held up.
  for (int i = 0; i < 50 && running_; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  if (watcher_.UpdateSettings()) {
    UpdateSettings();
  }
  return true;
}

int ImageExch::PositionCode(const std::string& position, const std::string& justification) {
  static const struct {
    const char* position;
    const char* justification;
    int code;
  } kCodes[] = {{"top", "left", 0},    {"top", "right", 1},  {"bottom", "left", 2},
                {"bottom", "right", 3}, {"top", "center", 4}, {"bottom", "center", 5}};
  for (const auto& c : kCodes) {
    if (position == c.position && justification == c.justification) {
      return c.code;
    }
  }
  return 0;
}

void ImageExch::UpdateSettings() {
  const int code = PositionCode(position_, justification_);
  const std::string text = friendly_enabled_ ? friendly_name_ : std::string();
  for (unsigned s = 0; s < kStreams; ++s) {
    set_osd_settings(s, 3, time_enabled_ ? 1 : 0, code, text.c_str(), time_format_.c_str(),
                     nullptr);
  }
  const int logo_code = PositionCode(logo_position_, logo_justification_);
  for (unsigned s = 0; s < kStreams; ++s) {
    set_logo_settings(s, 3, logo_enabled_ ? 1 : 0, logo_code, logo_path_.c_str(), nullptr);
  }
}

void ImageExch::ImageLinkHandlerThread(void* context) {
  auto* stream = static_cast<ImageExchStream*>(context);
  ImageExch* self = stream->owner;
  if (self == nullptr) {
    return;
  }
  core::Logger* log = self->GetLogger();
  int last_status = 0;
  std::time_t last_heartbeat = 0;
  int last_bitrate = -1;
  int last_divider = -1;
  bool failing = false;
  osa::Thread::CurrentThread::SetPriority(static_cast<signed char>(self->thread_priority_));
  const auto index = static_cast<unsigned>(stream->index);

  while (stream->owner != nullptr && self->running_) {
    try {
      _image_buffer record{};
      const auto asked = std::chrono::steady_clock::now();
      const int status = get_next_buffer(stream->handle, &record);
      if (!self->running_) {
        return_buffer(stream->handle, &record);
        break;
      }

      const std::time_t now = std::time(nullptr);
      if (status != last_status || now - last_heartbeat >= kHeartbeatSeconds) {
        if (status == 0) {
          log->Debug("stream \"%s\" is alive", stream->name);
        } else {
          log->Debug("stream \"%s\" can't get imagelink buffers (%d)", stream->name, status);
        }
        last_heartbeat = now;
      }
      last_status = status;

      int bitrate = -1;
      get_encode(index, 2, nullptr, &bitrate, nullptr, nullptr);
      int divider = 1;
      get_stream_fr_div(index, 2, &divider, nullptr);
      int sensor_rate = 30000;
      get_sensor_framerate_milli_hz(1, &sensor_rate, nullptr);

      if (stream->start != nullptr && stream->start->Get() != 0) {
        stream->start->Set(0);
        log->Information("force IDR %d", stream->index);
        force_idr_frame(index, nullptr);
      }
      if (stream->bitrate_curr != nullptr) {
        if (static_cast<int>(stream->bitrate_curr->Get()) != last_bitrate) {
          bitrate = static_cast<int>(stream->bitrate_curr->Get());
          set_encode(index, 2, -1, bitrate, -1, nullptr);
        }
        if (bitrate != last_bitrate) {
          stream->bitrate_curr->Set(static_cast<unsigned>(bitrate));
          last_bitrate = bitrate;
        }
      }
      if (stream->framerate_div != nullptr) {
        if (static_cast<int>(stream->framerate_div->Get()) != last_divider) {
          divider = static_cast<int>(stream->framerate_div->Get());
          set_stream_fr_div(index, 2, divider, nullptr);
        }
        if (divider != last_divider) {
          stream->framerate_div->Set(static_cast<unsigned>(divider));
          last_divider = divider;
        }
      }
      if (stream->framerate_max != nullptr) {
        stream->framerate_max->Set(static_cast<unsigned>(sensor_rate));
      }
      const int frame_rate = divider > 0 ? sensor_rate / divider : sensor_rate;

      if (status != 0) {
        if (!failing) {
          log->Warning("%s get_next_buffer_failed %d\n", stream->name, status);
          failing = true;
        }
        if (std::chrono::steady_clock::now() - asked < kNoWait) {
          std::this_thread::sleep_for(kRetryPause);
        }
        continue;
      }
      if (failing) {
        log->Warning("%s Recovered from get_next_buffer_failed %d\n", stream->name, 0);
        failing = false;
      }
      self->Deliver(*stream, record, bitrate, frame_rate);
    } catch (const std::exception& e) {
      log->Error("%s exchange: %s", stream->name, e.what());
    } catch (...) {
      log->Error("%s exchange: unknown exception", stream->name);
    }
  }
}

void ImageExch::Push(int stream, int kind, Buffer* buffer) {
  Source* output = outputs_[stream][kind];
  if (output == nullptr) {
    delete buffer;
    return;
  }
  output->PushBuffer(buffer);
}

void ImageExch::Deliver(ImageExchStream& stream, const _image_buffer& record, int bitrate,
                        int frame_rate) {
  const std::uint32_t code = record.data_type;
  const bool known = code == kH264 || code == kJpegCode || code == kS420 || code == kUlaw ||
                     code == kAlaw || code == kP16b;
  if (record.data_size != 0 && !known) {
    return_buffer(stream.handle, &record);
    return;
  }
  if (record.data_size < 0 || record.data_size > record.buf_size) {
    GetLogger()->Error("%s: record %u holds %d bytes in a buffer of %d; given back",
                       stream.name, record.frame_num, record.data_size, record.buf_size);
    return_buffer(stream.handle, &record);
    return;
  }
  // From here the buffer owns the record: deleting it gives the record back.
  std::unique_ptr<Buffer> buffer(new Buffer(new ImageExchMemHandle(record, stream.handle)));
  const int s = stream.index;

  if (record.data_size == 0) {
    // The front end's marker: every output learns that the stream restarts.
    for (int k = 0; k < kKinds; ++k) {
      if (outputs_[s][k] != nullptr) {
        outputs_[s][k]->PushBuffer(buffer->Duplicate());
      }
    }
    return;
  }

  buffer->Resize(static_cast<std::uint32_t>(record.data_size));
  buffer->SetTimestamp(osa::TimeStruct(static_cast<unsigned>(record.wall_timestamp.tv_sec),
                                       static_cast<unsigned>(record.wall_timestamp.tv_usec)));
  BufferFormat& format = buffer->GetFormat();
  BufferMetadata& metadata = buffer->GetMetadata();
  const bool video = code == kH264 || code == kJpegCode || code == kS420;
  if (video) {
    metadata.SetValue("FrameRateMilliHz", frame_rate);
    metadata.SetValue("FrameId", static_cast<int>(record.frame_num));
    format.Set("width", record.width);
    format.Set("height", record.height);
  }

  if (code == kJpegCode) {
    format.SetFormat(kJpegCode);
    format.Set("bitrate", bitrate);
    if (outputs_[s][kJpeg] != nullptr) {
      outputs_[s][kJpeg]->PushBuffer(buffer->Duplicate());
    }
    if (outputs_[s][kVideo] != nullptr) {
      outputs_[s][kVideo]->PushBuffer(buffer->Duplicate());
    }
  } else if (code == kH264) {
    format.SetFormat(kH264);
    format.Set("interval", -1);
    format.Set("bitrate", bitrate);
    metadata.SetValue("gop", "IP");
    metadata.SetValue("profile", "Base");
    Push(s, kVideo, buffer.release());
  } else if (code == kS420) {
    format.SetFormat(kS420);
    format.Set("bytesPerRow", static_cast<int>(record.pitch));
    if (pipeline_type_ != 1) {
      Push(s, kYuv, buffer.release());
    } else if (s == 3 || s == 6) {
      osa::tMsgQueue<Buffer*>& queue = s == 3 ? frame0_q_ : frame1_q_;
      try {
        queue.SendMsg(buffer.get());
        buffer.release();
      } catch (const osa::Exception&) {
        // A full queue: the frame goes back to the front end with the buffer.
      }
    }
  } else {
    format.SetFormat(code == kUlaw ? kPcmu : code == kAlaw ? kPcma : kL16);
    format.Set("Bits", static_cast<int>(record.bits_per_sample));
    // Audio keeps its channel count in the 32-bit word of width and height.
    std::uint32_t channels = 0;
    static_assert(offsetof(_image_buffer, height) == offsetof(_image_buffer, width) + 2);
    std::memcpy(&channels, &record.width, sizeof channels);
    format.Set("Channels", static_cast<int>(channels));
    format.Set("Samples", static_cast<int>(record.pitch));
    Push(s, kAudio, buffer.release());
  }
}

}  // namespace tavik::pemberk
