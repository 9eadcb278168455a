// The front-end object's exchange: the video and audio queues, the tracking
// slots, the video exchange thread that lends the chain's buffers to the
// stream interfaces and gives returned ones back to their links, and the time
// thread. Its construction, destruction and the flat function API are in
// FrontEnd.cpp, the stream interfaces in StreamInterface.cpp.

#include "ImageLink.h"

#include <sys/time.h>

#include <chrono>
#include <cstring>

#include "Internal.h"
#include "imagelink/image_exchange.h"

namespace imagelink {

std::atomic<bool> g_running{true};

_image_buffer Command(int code) {
  _image_buffer record{};
  record.buf_size = code;
  return record;
}

}  // namespace imagelink

namespace {

using Clock = std::chrono::steady_clock;
using namespace imagelink;

constexpr unsigned int kExchangeTimeoutMs = 15000;

image_time ImageTime(timeval t) {
  return image_time{static_cast<int32_t>(t.tv_sec), static_cast<int32_t>(t.tv_usec)};
}

}  // namespace

// ---- ImageLink

StreamInterface* ImageLink::GetStreamInterface(unsigned int stream) {
  return stream < IMAGELINK_STREAMS ? streams_[stream] : nullptr;
}

void ImageLink::requestBufferReturn() {
  _image_buffer marker{};
  marker.buf_addr = &marker_;
  marker.data_addr = &marker_;
  for (auto* stream : streams_)
    if (stream != nullptr && stream->active())
      stream->sendBuffer(&marker);
}

int ImageLink::sendVidBuffer(const _image_buffer* record) {
  {
    std::lock_guard<std::mutex> lock(video_mutex_);
    video_queue_.push_back(*record);
  }
  video_condition_.notify_one();
  return 0;
}

int ImageLink::sendAudioBuffer(const _image_buffer* record) {
  {
    std::lock_guard<std::mutex> lock(audio_mutex_);
    audio_queue_.push_back(*record);
  }
  audio_condition_.notify_one();
  return 0;
}

int ImageLink::rcvVidBuffer(_image_buffer* record, unsigned int timeout_ms) {
  std::unique_lock<std::mutex> lock(video_mutex_);
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  if (!video_condition_.wait_until(lock, deadline, [this] { return !video_queue_.empty(); }))
    return -1;
  *record = video_queue_.front();
  video_queue_.pop_front();
  return 0;
}

ImageLink::bit_frame_buf* ImageLink::TakeSlot() {
  if (free_slots_.empty())
    return nullptr;
  bit_frame_buf* slot = free_slots_.front();
  free_slots_.pop_front();
  return slot;
}

void ImageLink::PutBits(unsigned int link, Bitstream_Buf* buffer, bit_frame_buf* slot) {
  Bitstream_BufList one{};
  one.count = 1;
  one.buffers[0] = buffer;
  IpcBitsInLink_putEmptyVideoBitStreamBufs(link, &one);
  inc_check_out_count(-1);
  if (slot != nullptr) {
    slot->lent = false;
    free_slots_.push_back(slot);
  }
}

void ImageLink::PutFrame(unsigned int link, const VIDFrame_Buf& frame, bit_frame_buf* slot) {
  auto one = std::make_unique<VIDFrame_BufList>();
  one->count = 1;
  one->frames[0] = frame;
  IpcFramesInLink_putEmptyVideoFrames(link, one.get());
  inc_check_out_count(-1);
  if (slot != nullptr) {
    slot->lent = false;
    free_slots_.push_back(slot);
  }
}

timeval ImageLink::StreamWallTime(int stream, timeval capture) {
  return NextStreamWallTime(last_wall_[stream], video_filter_.getWallTime(capture));
}

void ImageLink::SendBitBufs(unsigned int link, int offset, int first_frame,
                            Bitstream_BufList& list) {
  const uint32_t count = std::min<uint32_t>(list.count, CHIP_MAX_LIST);
  for (uint32_t i = 0; i < count; ++i) {
    Bitstream_Buf* buffer = list.buffers[i];
    // A null entry has nothing to give back: it takes no slot and is not
    // counted as out, or the count would never return to zero.
    if (buffer == nullptr) {
      Log(3, "invalid channel %d\n", -1);
      continue;
    }
    inc_check_out_count(1);
    bit_frame_buf* slot = TakeSlot();
    if (slot == nullptr) {
      Log(4, "Free Buf empty\n");
      PutBits(link, buffer, nullptr);
      continue;
    }
    slot->kind = true;
    slot->link_id = link;
    slot->bits = buffer;
    const int channel = offset + static_cast<int>(buffer->channel);
    if (channel < 0 || channel > 9) {
      Log(3, "invalid channel %d\n", buffer->channel);
      PutBits(link, buffer, slot);
      continue;
    }
    const int stream = bit_map_[channel];
    if (stream == -1) {
      Log(3, "invalid streamtype mapping %d\n", buffer->channel);
      PutBits(link, buffer, slot);
      continue;
    }
    StreamInterface* target = streams_[stream];
    if (target == nullptr || !target->active() || !ok_to_use_mcfw()) {
      PutBits(link, buffer, slot);
      continue;
    }
    _image_buffer record{};
    record.frame_num = static_cast<uint32_t>(first_frame) + i;
    const timeval capture = conv_.conv(buffer->time_stamp);
    record.timestamp = ImageTime(capture);
    record.wall_timestamp = ImageTime(StreamWallTime(stream, capture));
    switch (buffer->coding_type) {
      case 0: record.data_type = kFormatJpeg; break;
      case 7:
      case 8:
      case 9: record.data_type = kFormatH264; break;
      default: record.data_type = kFormatUnkn; break;
    }
    record.buf_addr = buffer->cpu_address + buffer->start_offset;
    record.data_addr = record.buf_addr;
    record.phys_addr = buffer->phys_address + buffer->start_offset;
    record.buf_size = static_cast<int32_t>(buffer->capacity);
    record.data_size = static_cast<int32_t>(buffer->fill_length);
    record.width = static_cast<uint16_t>(buffer->frame_width);
    record.height = static_cast<uint16_t>(buffer->frame_height);
    record.track = slot;
    slot->lent = true;
    const int result = target->sendBuffer(&record);
    if (result != 0) {
      Log(3, "error in stream sendVidBuffer %d\n", result);
      PutBits(link, buffer, slot);
    }
  }
}

void ImageLink::SendFrameBufs(unsigned int link, int offset, int first_frame,
                              VIDFrame_BufList& list) {
  const uint32_t count = std::min<uint32_t>(list.count, CHIP_MAX_LIST);
  inc_check_out_count(static_cast<int>(count));
  for (uint32_t i = 0; i < count; ++i) {
    const VIDFrame_Buf& frame = list.frames[i];
    bit_frame_buf* slot = TakeSlot();
    if (slot == nullptr) {
      Log(4, "Free Buf empty");
      PutFrame(link, frame, nullptr);
      continue;
    }
    slot->kind = false;
    slot->link_id = link;
    slot->bits = nullptr;
    slot->frame = frame;
    const int channel = offset + static_cast<int>(frame.channel);
    if (channel < 0 || channel > 9) {
      Log(3, "invalid channel %d", frame.channel);
      PutFrame(link, frame, slot);
      continue;
    }
    const int stream = frame_map_[channel];
    if (stream == -1) {
      Log(3, "frame invalid streamtype mapping %d\n", frame.channel);
      PutFrame(link, frame, slot);
      continue;
    }
    StreamInterface* target = streams_[stream];
    if (target == nullptr || !target->active() || !ok_to_use_mcfw()) {
      PutFrame(link, frame, slot);
      continue;
    }
    _image_buffer record{};
    record.frame_num = static_cast<uint32_t>(first_frame) + i;
    const timeval capture = conv_.conv(frame.time_stamp);
    record.timestamp = ImageTime(capture);
    timeval now;
    gettimeofday(&now, nullptr);
    video_filter_.enterTimeValues(capture, now);
    record.wall_timestamp = ImageTime(StreamWallTime(stream, capture));
    record.data_type = kFormatS420;
    record.buf_addr = frame.cpu_address;
    record.data_addr = frame.cpu_address;
    record.phys_addr = frame.phys_address;
    const uint32_t size = frame.pitch * frame.height * 3 / 2;
    record.buf_size = static_cast<int32_t>(size);
    record.data_size = static_cast<int32_t>(size);
    record.width = static_cast<uint16_t>(frame.width);
    record.height = static_cast<uint16_t>(frame.height);
    record.pitch = frame.pitch;
    record.bits_per_sample = 8;
    record.track = slot;
    slot->lent = true;
    const int result = target->sendBuffer(&record);
    if (result != 0) {
      Log(3, "error in stream sendVidBuffer %d", result);
      PutFrame(link, frame, slot);
    }
  }
}

void ImageLink::GiveBack(const _image_buffer& record) {
  bit_frame_buf* slot = record.track;
  if (slot == nullptr)
    return;
  // Only a slot of this object that is out may come back: a record given
  // back twice, or one never lent, would hand a vendor buffer back twice.
  const auto* first = &slots_[0];
  const auto* end = first + kTrackingSlots;
  const auto address = reinterpret_cast<uintptr_t>(slot);
  if (address < reinterpret_cast<uintptr_t>(first) || address >= reinterpret_cast<uintptr_t>(end) ||
      (address - reinterpret_cast<uintptr_t>(first)) % sizeof(bit_frame_buf) != 0) {
    Log(3, "returned record with an unknown tracking slot dropped");
    return;
  }
  if (!slot->lent) {
    Log(3, "returned record whose buffer is not lent dropped");
    return;
  }
  if (slot->kind)
    PutBits(slot->link_id, slot->bits, slot);
  else
    PutFrame(slot->link_id, slot->frame, slot);
}

void ImageLink::imageLinkThread() {
  bool timed_out = false;
  // The lists are large: keep them off the 32 KiB stack.
  auto bits = std::make_unique<Bitstream_BufList>();
  auto frames = std::make_unique<VIDFrame_BufList>();
  const uint32_t frames1 = static_cast<uint32_t>(get_id(2, 13));
  const uint32_t frames2 = static_cast<uint32_t>(get_id(2, 14));
  const uint32_t bits1 = static_cast<uint32_t>(get_id(2, 11));
  const uint32_t bits2 = static_cast<uint32_t>(get_id(2, 12));
  for (;;) {
    _image_buffer record{};
    if (rcvVidBuffer(&record, kExchangeTimeoutMs) == 0) {
      if (timed_out)
        Log(4, "Recovered from rcvVidBuffer timeout %d", get_check_out_count());
      if (record.buf_size == IMAGELINK_CMD_TERMINATE)
        return;
      timed_out = false;
    } else {
      if (!timed_out) {
        Log(4, "rcvVidBuffer timeout %d", get_check_out_count());
        platform_specific_tweak(3, 0, nullptr);
        timed_out = true;
      }
      record = Command(IMAGELINK_CMD_BITS1);
    }
    frames->count = 0;
    IpcFramesInLink_getFullVideoFrames(frames1, frames.get());
    SendFrameBufs(frames1, get_id(1, 10), 0, *frames);
    frames->count = 0;
    IpcFramesInLink_getFullVideoFrames(frames2, frames.get());
    SendFrameBufs(frames2, get_id(2, 16), 0, *frames);
    bits->count = 0;
    IpcBitsInLink_getFullVideoBitStreamBufs(bits1, bits.get());
    SendBitBufs(bits1, 0, 0, *bits);
    bits->count = 0;
    IpcBitsInLink_getFullVideoBitStreamBufs(bits2, bits.get());
    SendBitBufs(bits2, get_id(2, 8), 0, *bits);
    if (record.buf_size < 0)
      continue;
    GiveBack(record);
  }
}

void ImageLink::timeThread() {
  while (g_running) {
    for (unsigned int s = 0; s < IMAGELINK_STREAMS; ++s)
      update_osd_overlays(s);
    // Monotonic: a step of the wall clock neither stops nor speeds the
    // overlays.
    const auto deadline = Clock::now() + std::chrono::microseconds(950000);
    std::unique_lock<std::mutex> lock(time_mutex_);
    time_condition_.wait_until(lock, deadline, [] { return !g_running; });
  }
}

