#pragma once

// A host-side consumer of the simulated chip's four host input links: it
// wakes on the links' ready callback, takes every full buffer, copies what
// tests look at and gives the buffer back (or keeps it, when told to).

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "chip/link_api.h"

extern char** environ;

namespace chiptest {

struct Bits {
  uint32_t link, channel, coding_type, time_stamp, width, height;
  bool key;
  std::vector<uint8_t> data;
};

struct Frame {
  uint32_t link, channel, time_stamp, width, height, pitch;
  std::vector<uint8_t> luma;    // width x height
  std::vector<uint8_t> chroma;  // width x height / 2, interleaved Cb Cr
};

class Consumer {
 public:
  static void OnReady(void* context) {
    auto* self = static_cast<Consumer*>(context);
    {
      std::lock_guard lock(self->mutex_);
      self->ready_ = true;
    }
    self->wake_.notify_all();
  }

  // `decoded_margin`: frames of these links lie 24 rows down and 32 bytes in.
  explicit Consumer(std::vector<uint32_t> padded_links = {}) : padded_(std::move(padded_links)) {
    thread_ = std::thread([this] { Run(); });
  }
  ~Consumer() { Finish(); }

  void Finish() {
    {
      std::lock_guard lock(mutex_);
      quit_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable())
      thread_.join();
  }

  // Keep buffers instead of giving them back.
  void Hold(bool hold) {
    std::lock_guard lock(mutex_);
    hold_ = hold;
  }

  std::vector<Bits> BitsOf(uint32_t link, uint32_t channel) {
    std::lock_guard lock(mutex_);
    std::vector<Bits> out;
    for (const auto& b : bits_)
      if (b.link == link && b.channel == channel)
        out.push_back(b);
    return out;
  }
  std::vector<Frame> FramesOf(uint32_t link, uint32_t channel) {
    std::lock_guard lock(mutex_);
    std::vector<Frame> out;
    for (const auto& f : frames_)
      if (f.link == link && f.channel == channel)
        out.push_back(f);
    return out;
  }
  std::vector<Bitstream_Buf*> HeldBits() {
    std::lock_guard lock(mutex_);
    return held_bits_;
  }
  std::vector<std::pair<uint32_t, VIDFrame_Buf>> HeldFrames() {
    std::lock_guard lock(mutex_);
    return held_frames_;
  }
  std::size_t Callbacks() {
    std::lock_guard lock(mutex_);
    return callbacks_;
  }

 private:
  void Run() {
    for (;;) {
      {
        std::unique_lock lock(mutex_);
        wake_.wait_for(lock, std::chrono::milliseconds(100), [this] { return ready_ || quit_; });
        if (quit_)
          return;
        if (ready_)
          ++callbacks_;
        ready_ = false;
      }
      for (uint32_t link : {0x3000001au, 0x3000001bu}) {
        VIDFrame_BufList list;
        list.count = 77;
        IpcFramesInLink_getFullVideoFrames(link, &list);
        for (uint32_t i = 0; i < list.count; ++i) {
          const VIDFrame_Buf& f = list.frames[i];
          Frame copy{link, f.channel, f.time_stamp, f.width, f.height, f.pitch, {}, {}};
          const bool padded = std::find(padded_.begin(), padded_.end(), link) != padded_.end();
          const auto* base = static_cast<const uint8_t*>(f.cpu_address);
          const std::size_t luma_rows = padded ? f.height + 48 : f.height;
          for (uint32_t y = 0; y < f.height; ++y) {
            const uint8_t* row = base + (padded ? 32 + (24 + y) * f.pitch : y * f.pitch);
            copy.luma.insert(copy.luma.end(), row, row + f.width);
          }
          for (uint32_t y = 0; y < f.height / 2; ++y) {
            const uint8_t* row = base + luma_rows * f.pitch +
                                 (padded ? 32 + (12 + y) * f.pitch : y * f.pitch);
            copy.chroma.insert(copy.chroma.end(), row, row + f.width);
          }
          VIDFrame_BufList one;
          one.count = 1;
          one.frames[0] = f;
          std::lock_guard lock(mutex_);
          frames_.push_back(std::move(copy));
          if (hold_)
            held_frames_.emplace_back(link, f);
          else
            IpcFramesInLink_putEmptyVideoFrames(link, &one);
        }
      }
      for (uint32_t link : {0x3000001eu, 0x3000001fu}) {
        Bitstream_BufList list;
        list.count = 77;
        IpcBitsInLink_getFullVideoBitStreamBufs(link, &list);
        for (uint32_t i = 0; i < list.count; ++i) {
          Bitstream_Buf* b = list.buffers[i];
          Bits copy{link,         b->channel,     b->coding_type, b->time_stamp,
                    b->frame_width, b->frame_height, b->key_frame != 0, {}};
          copy.data.assign(b->cpu_address + b->start_offset,
                           b->cpu_address + b->start_offset + b->fill_length);
          Bitstream_BufList one;
          one.count = 1;
          one.buffers[0] = b;
          std::lock_guard lock(mutex_);
          bits_.push_back(std::move(copy));
          if (hold_)
            held_bits_.push_back(b);
          else
            IpcBitsInLink_putEmptyVideoBitStreamBufs(link, &one);
        }
      }
    }
  }

  const std::vector<uint32_t> padded_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool ready_ = false;
  bool quit_ = false;
  bool hold_ = false;
  std::size_t callbacks_ = 0;
  std::vector<Bits> bits_;
  std::vector<Frame> frames_;
  std::vector<Bitstream_Buf*> held_bits_;
  std::vector<std::pair<uint32_t, VIDFrame_Buf>> held_frames_;
  std::thread thread_;
};

// Runs a program from an argument vector; its standard output, or "" when
// it failed.
inline std::string RunProgram(const std::vector<std::string>& argv, int* status_out = nullptr) {
  int fds[2];
  if (pipe(fds) != 0)
    return "";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  std::vector<char*> args;
  for (const auto& a : argv)
    args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid;
  const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  std::string out;
  char buffer[4096];
  ssize_t n;
  while (spawned == 0 && (n = read(fds[0], buffer, sizeof buffer)) > 0)
    out.append(buffer, static_cast<std::size_t>(n));
  close(fds[0]);
  int status = -1;
  if (spawned == 0)
    waitpid(pid, &status, 0);
  if (status_out != nullptr)
    *status_out = status;
  return out;
}

}  // namespace chiptest
