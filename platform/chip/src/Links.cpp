#include "Links.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "Encoders.h"
#include "Font.h"

namespace tavik::platform::chip {
namespace {

using Clock = std::chrono::steady_clock;  // CLOCK_MONOTONIC

uint32_t WordOf(const std::vector<uint8_t>& record, std::size_t offset) {
  if (offset + 4 > record.size())
    return 0;
  uint32_t value;
  std::memcpy(&value, record.data() + offset, 4);
  return value;
}

int32_t Signed(uint32_t value) { return static_cast<int32_t>(value); }

// ---------------------------------------------------------------------------

class CaptureLink : public Link {
 public:
  using Link::Link;
  ~CaptureLink() override { Stop(); }
  uint32_t Next(uint32_t queue) const override { return queue == 0 ? Word(156) : 0; }
  uint32_t Prev() const override { return 0; }
  void Start() override {
    std::lock_guard lock(mutex_);
    if (thread_.joinable())
      return;
    started_ = true;
    stop_ = false;
    thread_ = std::thread([this] { Run(); });
  }
  void Stop() override {
    started_ = false;
    std::thread thread;
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
      thread = std::move(thread_);
    }
    wake_.notify_all();
    if (thread.joinable())
      thread.join();
  }
  void Shutdown() override { Stop(); }
  void Accept(uint32_t, Packet) override {}

 private:
  void Run() {
    const Scene& scene = chip_.GetScene();
    const auto period = std::chrono::nanoseconds(
        static_cast<int64_t>(1e12 / std::max(1u, scene.FrameRateMilliHz())));
    const int64_t chip_start = chip_.Started();
    const auto start = Clock::now();
    uint64_t n = 0;
    for (;;) {
      const auto deadline = start + period * n;
      {
        std::unique_lock lock(mutex_);
        if (!chip_.Unpaced())
          wake_.wait_until(lock, deadline, [this] { return stop_; });
        if (stop_)
          return;
      }
      // A capture thread that fell behind loses the frames it missed, as a
      // sensor would: counted as drops of the capture.
      if (!chip_.Unpaced()) {
        const uint64_t due = static_cast<uint64_t>((Clock::now() - start) / period);
        if (due > n + 1) {
          for (uint64_t k = n; k < due; ++k)
            chip_.CountDrop(id_, 0);
          n = due;
          continue;
        }
      }
      const int64_t at_ns =
          std::chrono::duration_cast<std::chrono::nanoseconds>((start + period * n).time_since_epoch())
              .count();
      chip_.CountDelivered(id_, 0);
      Packet tick;
      tick.kind = Packet::Kind::kTick;
      tick.pts_ms = (at_ns - chip_start) / 1000000;
      tick.time_stamp = chip_.ClockStart() + static_cast<uint32_t>(tick.pts_ms);
      tick.sequence = n;
      try {
        Emit(0, std::move(tick));
      } catch (const std::exception& e) {
        chip_.Log("capture: %s", e.what());
      }
      ++n;
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  // Guarded by mutex_.
  bool stop_ = false;
  std::thread thread_;
};

// ---------------------------------------------------------------------------

class BlankingLink : public Link {
 public:
  BlankingLink(Chip& chip, uint32_t id, std::vector<uint8_t> record)
      : Link(chip, id, std::move(record)) {
    for (int r = 0; r < 16; ++r)
      regions_[r] = FromWords(12 + 40 * static_cast<std::size_t>(r), record_);
  }
  void Control(uint32_t command, const std::vector<uint8_t>& record) override {
    if (command != 0x8100 || record.size() < 40)
      return;
    const uint32_t region = WordOf(record, 4);
    if (region >= 16)
      return;
    std::lock_guard lock(mutex_);
    regions_[region] = FromWords(0, record);
  }
  void Accept(uint32_t, Packet packet) override {
    {
      std::lock_guard lock(mutex_);
      packet.regions.assign(std::begin(regions_), std::end(regions_));
    }
    Emit(0, std::move(packet));
  }

 private:
  // 0, region, enable, x ul, y ul, x lr, y lr, luma, Cr, Cb.
  static Region FromWords(std::size_t at, const std::vector<uint8_t>& record) {
    Region r;
    r.enabled = WordOf(record, at + 8) != 0;
    r.x0 = Signed(WordOf(record, at + 12));
    r.y0 = Signed(WordOf(record, at + 16));
    r.x1 = Signed(WordOf(record, at + 20));
    r.y1 = Signed(WordOf(record, at + 24));
    r.luma = static_cast<uint8_t>(WordOf(record, at + 28));
    r.cr = static_cast<uint8_t>(WordOf(record, at + 32));
    r.cb = static_cast<uint8_t>(WordOf(record, at + 36));
    return r;
  }
  std::mutex mutex_;
  Region regions_[16];  // Guarded by mutex_.
};

// ---------------------------------------------------------------------------

class ScalerLink : public Link {
 public:
  ScalerLink(Chip& chip, uint32_t id, std::vector<uint8_t> record)
      : Link(chip, id, std::move(record)) {
    for (std::size_t at = 20; at + 44 <= 364 && at + 44 <= record_.size(); at += 44) {
      Channel c;
      c.width = static_cast<int>(Word(at)) & ~1;
      c.height = static_cast<int>(Word(at + 4)) & ~1;
      c.divisor = Word(at + 12);
      c.enabled = Word(at + 16) != 0;
      c.crop_width = Word(at + 20);
      c.crop_height = Word(at + 24);
      c.crop_x = Word(at + 28);
      c.crop_y = Word(at + 32);
      if (c.width <= 0 || c.height <= 0)
        break;
      channels_.push_back(c);
    }
  }
  void Control(uint32_t command, const std::vector<uint8_t>& record) override {
    std::lock_guard lock(mutex_);
    if (command == 0x9000 && record.size() >= 12) {
      const uint32_t sc = WordOf(record, 4);
      if (sc < channels_.size()) {
        Channel& ch = channels_[sc];
        ch.divisor = WordOf(record, 0);
        ch.enabled = WordOf(record, 8) != 0;
        // The next frame comes a whole new period after the last one taken.
        ch.phase = ch.taken ? ch.last_taken : next_sequence_;
      }
    } else if (command == 0x9001 && record.size() >= 20) {
      const uint32_t sc = WordOf(record, 0);
      if (sc < channels_.size()) {
        channels_[sc].crop_width = WordOf(record, 4);
        channels_[sc].crop_height = WordOf(record, 8);
        channels_[sc].crop_x = WordOf(record, 12);
        channels_[sc].crop_y = WordOf(record, 16);
      }
    }
  }
  void Accept(uint32_t, Packet tick) override {
    if (tick.kind != Packet::Kind::kTick)
      return;
    const Scene& scene = chip_.GetScene();
    std::vector<std::pair<uint32_t, Window>> due;
    std::vector<std::pair<int, int>> sizes;
    {
      std::lock_guard lock(mutex_);
      // Every divisor-th sensor frame, counted in sensor frames: frames the
      // capture lost leave gaps in the channel, counted as its drops here.
      const uint64_t first_missed = started_sequence_ ? next_sequence_ : tick.sequence;
      started_sequence_ = true;
      next_sequence_ = tick.sequence + 1;
      for (uint32_t c = 0; c < channels_.size(); ++c) {
        Channel& ch = channels_[c];
        if (!ch.enabled || ch.divisor == 0)
          continue;
        for (uint64_t missed = first_missed; missed < tick.sequence; ++missed) {
          if (missed >= ch.phase && (missed - ch.phase) % ch.divisor == 0)
            chip_.CountDrop(id_, c);
        }
        if (tick.sequence < ch.phase || (tick.sequence - ch.phase) % ch.divisor != 0)
          continue;
        ch.taken = true;
        ch.last_taken = tick.sequence;
        due.emplace_back(c, WindowOf(ch, scene));
        sizes.emplace_back(ch.width, ch.height);
      }
    }
    for (std::size_t i = 0; i < due.size(); ++i) {
      auto image = std::make_shared<Image>();
      image->Allocate(sizes[i].first, sizes[i].second);
      scene.Render(tick.time_stamp, due[i].second, tick.regions, *image);
      Packet frame;
      frame.kind = Packet::Kind::kFrame;
      frame.channel = due[i].first;
      frame.time_stamp = tick.time_stamp;
      frame.pts_ms = tick.pts_ms;
      frame.sequence = tick.sequence;
      frame.image = std::move(image);
      Emit(0, std::move(frame));
    }
  }

 private:
  struct Channel {
    int width = 0, height = 0;
    uint32_t divisor = 1;
    bool enabled = false;
    uint32_t crop_width = 0, crop_height = 0, crop_x = 0, crop_y = 0;
    uint64_t phase = 0;  // a sensor frame the channel takes
    bool taken = false;
    uint64_t last_taken = 0;
  };
  // The crop in hundredths of a percent: its size, and where it lies in the
  // free margin (0 at the left or top edge, 10000 at the right or bottom).
  static Window WindowOf(const Channel& ch, const Scene& scene) {
    const auto part = [](uint32_t value) { return value == 0 ? 10000u : std::min(value, 10000u); };
    Window w;
    w.width = std::max(2, static_cast<int>(int64_t{scene.Width()} * part(ch.crop_width) / 10000));
    w.height = std::max(2, static_cast<int>(int64_t{scene.Height()} * part(ch.crop_height) / 10000));
    w.x = static_cast<int>(int64_t{std::min(ch.crop_x, 10000u)} * (scene.Width() - w.width) / 10000);
    w.y = static_cast<int>(int64_t{std::min(ch.crop_y, 10000u)} * (scene.Height() - w.height) / 10000);
    return w;
  }
  std::mutex mutex_;
  // Guarded by mutex_.
  std::vector<Channel> channels_;
  uint64_t next_sequence_ = 0;
  bool started_sequence_ = false;
};

// ---------------------------------------------------------------------------

class OsdLink : public Link {
 public:
  using Link::Link;
  void Control(uint32_t command, const std::vector<uint8_t>& record) override {
    if (command == 0x8001 && record.size() >= 104) {
      std::lock_guard lock(mutex_);
      Overlay& o = overlays_[WordOf(record, 0)];
      o.logo_on = WordOf(record, 4) != 0;
      o.logo_position = WordOf(record, 8);
      o.text_on = WordOf(record, 12) != 0;
      o.text_position = WordOf(record, 16);
      const char* text = reinterpret_cast<const char*>(record.data() + 20);
      o.text.assign(text, strnlen(text, 80));
    } else if (command == 0x8002 && record.size() >= 20) {
      const uint32_t channel = WordOf(record, 0);
      const int width = static_cast<int>(WordOf(record, 4)) & ~1;
      const int height = static_cast<int>(WordOf(record, 8)) & ~1;
      const uint32_t layout = WordOf(record, 16);
      if (width <= 0 || height <= 0 || width > 4096 || height > 4096) {
        chip_.Log("osd: logo of %dx%d refused", width, height);
        return;
      }
      const auto bytes = chip_.ReadShared(WordOf(record, 12),
                                          static_cast<std::size_t>(width) * height * 2);
      if (!bytes) {
        chip_.Log("osd: logo address 0x%08x is no shared buffer of %dx%d", WordOf(record, 12),
                  width, height);
        return;
      }
      Image logo;
      logo.Allocate(width, height);
      if (layout == 1) {  // NV12
        for (int y = 0; y < height; ++y)
          std::memcpy(logo.Luma(y), bytes->data() + static_cast<std::size_t>(y) * width, width);
        const uint8_t* chroma = bytes->data() + static_cast<std::size_t>(width) * height;
        for (int y = 0; y < height / 2; ++y)
          std::memcpy(logo.Chroma(y), chroma + static_cast<std::size_t>(y) * width, width);
      } else {  // UYVY
        for (int y = 0; y < height; ++y) {
          const uint8_t* row = bytes->data() + static_cast<std::size_t>(y) * width * 2;
          for (int x = 0; x < width; x += 2) {
            logo.Luma(y)[x] = row[2 * x + 1];
            logo.Luma(y)[x + 1] = row[2 * x + 3];
            if (y % 2 == 0) {
              logo.Chroma(y / 2)[x] = row[2 * x];
              logo.Chroma(y / 2)[x + 1] = row[2 * x + 2];
            }
          }
        }
      }
      std::lock_guard lock(mutex_);
      overlays_[channel].logo = std::make_shared<Image>(std::move(logo));
    } else if (command == 0x8003 && record.size() >= 40) {
      const uint32_t box = WordOf(record, 4);
      if (box > 1)
        return;
      std::lock_guard lock(mutex_);
      Box& b = overlays_[WordOf(record, 0)].boxes[box];
      b.enabled = WordOf(record, 8) != 0;
      b.x0 = Signed(WordOf(record, 12));
      b.y0 = Signed(WordOf(record, 16));
      b.x1 = Signed(WordOf(record, 20));
      b.y1 = Signed(WordOf(record, 24));
      b.luma = static_cast<uint8_t>(WordOf(record, 28));
      b.cr = static_cast<uint8_t>(WordOf(record, 32));
      b.cb = static_cast<uint8_t>(WordOf(record, 36));
    }
  }
  void Accept(uint32_t, Packet frame) override {
    if (frame.kind == Packet::Kind::kFrame && frame.image) {
      Overlay o;
      bool any = false;
      {
        std::lock_guard lock(mutex_);
        auto it = overlays_.find(frame.channel);
        if (it != overlays_.end()) {
          o = it->second;
          any = o.text_on || (o.logo_on && o.logo) || o.boxes[0].enabled || o.boxes[1].enabled;
        }
      }
      if (any) {
        auto image = std::make_shared<Image>(*frame.image);
        Draw(o, *image);
        frame.image = std::move(image);
      }
    }
    Emit(0, std::move(frame));
  }

 private:
  struct Box {
    bool enabled = false;
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // tenths of a percent of the picture
    uint8_t luma = 0, cr = 128, cb = 128;
  };
  struct Overlay {
    bool logo_on = false, text_on = false;
    uint32_t logo_position = 0, text_position = 0;
    std::string text;
    std::shared_ptr<const Image> logo;
    Box boxes[2];
  };

  static void Fill(Image& image, int x0, int y0, int x1, int y1, uint8_t luma, uint8_t cb,
                   uint8_t cr) {
    x0 = std::clamp(x0, 0, image.width) & ~1;
    x1 = std::clamp(x1, 0, image.width) & ~1;
    y0 = std::clamp(y0, 0, image.height) & ~1;
    y1 = std::clamp(y1, 0, image.height) & ~1;
    for (int y = y0; y < y1; ++y)
      std::fill(image.Luma(y) + x0, image.Luma(y) + x1, luma);
    for (int y = y0 / 2; y < y1 / 2; ++y) {
      uint8_t* c = image.Chroma(y);
      for (int x = x0; x < x1; x += 2) {
        c[x] = cb;
        c[x + 1] = cr;
      }
    }
  }

  // Where a w x h overlay goes by position code: 0 top left, 1 top right,
  // 2 bottom left, 3 bottom right, 4 top centre, 5 bottom centre.
  static std::pair<int, int> Place(uint32_t code, int w, int h, const Image& image) {
    const int margin = 8;
    const int right = image.width - margin - w;
    const int bottom = image.height - margin - h;
    const int centre = (image.width - w) / 2;
    switch (code) {
      case 1: return {right, margin};
      case 2: return {margin, bottom};
      case 3: return {right, bottom};
      case 4: return {centre, margin};
      case 5: return {centre, bottom};
      default: return {margin, margin};
    }
  }

  static void Draw(const Overlay& o, Image& image) {
    for (const Box& b : o.boxes) {
      if (!b.enabled)
        continue;
      const int x0 = static_cast<int>(int64_t{std::min(b.x0, b.x1)} * image.width / 1000);
      const int x1 = static_cast<int>(int64_t{std::max(b.x0, b.x1)} * image.width / 1000);
      const int y0 = static_cast<int>(int64_t{std::min(b.y0, b.y1)} * image.height / 1000);
      const int y1 = static_cast<int>(int64_t{std::max(b.y0, b.y1)} * image.height / 1000);
      const int t = 2;  // line width
      Fill(image, x0, y0, x1, y0 + t, b.luma, b.cb, b.cr);
      Fill(image, x0, y1 - t, x1, y1, b.luma, b.cb, b.cr);
      Fill(image, x0, y0, x0 + t, y1, b.luma, b.cb, b.cr);
      Fill(image, x1 - t, y0, x1, y1, b.luma, b.cb, b.cr);
    }
    if (o.logo_on && o.logo) {
      const Image& logo = *o.logo;
      const int w = std::min(logo.width, image.width) & ~1;
      const int h = std::min(logo.height, image.height) & ~1;
      auto [px, py] = Place(o.logo_position, w, h, image);
      px = std::clamp(px, 0, image.width - w) & ~1;
      py = std::clamp(py, 0, image.height - h) & ~1;
      for (int y = 0; y < h; ++y)
        std::memcpy(image.Luma(py + y) + px, logo.Luma(y), w);
      for (int y = 0; y < h / 2; ++y)
        std::memcpy(image.Chroma(py / 2 + y) + px, logo.Chroma(y), w);
    }
    if (o.text_on && !o.text.empty()) {
      // White letters on a black band, scaled with the picture.
      const int scale = std::max(1, image.height / 180);
      const int cell = (kGlyphWidth + 1) * scale;
      const int w = std::min(image.width, static_cast<int>(o.text.size()) * cell + scale + 1) & ~1;
      const int h = std::min(image.height, (kGlyphHeight + 2) * scale + 1) & ~1;
      auto [px, py] = Place(o.text_position, w, h, image);
      px = std::clamp(px, 0, image.width - w) & ~1;
      py = std::clamp(py, 0, image.height - h) & ~1;
      Fill(image, px, py, px + w, py + h, 16, 128, 128);
      for (std::size_t i = 0; i < o.text.size(); ++i) {
        const uint8_t* rows = Glyph(o.text[i]);
        const int gx = px + scale + static_cast<int>(i) * cell;
        for (int r = 0; r < kGlyphHeight; ++r) {
          for (int col = 0; col < kGlyphWidth; ++col) {
            if ((rows[r] >> (kGlyphWidth - 1 - col) & 1) == 0)
              continue;
            for (int dy = 0; dy < scale; ++dy) {
              const int y = py + scale + r * scale + dy;
              const int x = gx + col * scale;
              if (y >= py + h || x + scale > px + w)
                continue;
              std::fill(image.Luma(y) + x, image.Luma(y) + x + scale, 235);
            }
          }
        }
      }
    }
  }

  std::mutex mutex_;
  std::map<uint32_t, Overlay> overlays_;  // by channel; guarded by mutex_
};

// ---------------------------------------------------------------------------

class SelectorLink : public Link {
 public:
  using Link::Link;
  uint32_t Prev() const override { return Word(4); }
  uint32_t PrevQueue() const override { return Word(8); }
  uint32_t Next(uint32_t queue) const override {
    return queue < Queues() ? Word(24 + 4 * static_cast<std::size_t>(queue)) : 0;
  }
  void Accept(uint32_t in_queue, Packet packet) override {
    struct Route {
      uint32_t queue, channel;
    };
    std::vector<Route> routes;
    for (uint32_t q = 0; q < Queues(); ++q) {
      const std::size_t entry = 36 + 76 * static_cast<std::size_t>(q);
      const uint32_t count = std::min(Word(entry), 6u);
      for (uint32_t i = 0; i < count; ++i) {
        const std::size_t at = entry + 4 + 12 * static_cast<std::size_t>(i);
        if (Word(at) == in_queue && Word(at + 4) == packet.channel)
          routes.push_back({q, i});
      }
    }
    // A frame that goes both to an encoder and straight out is paired with
    // its decoded twin when the chain decodes what it encodes.
    if (routes.size() > 1 && packet.kind == Packet::Kind::kFrame && !packet.pair &&
        chip_.HasLink(kDecoderLink))
      packet.pair = std::make_shared<Pair>();
    for (const Route& r : routes) {
      Packet copy = packet;
      copy.channel = r.channel;
      Emit(r.queue, std::move(copy));
    }
  }

 private:
  uint32_t Queues() const { return std::min(Word(20), 3u); }
};

class TransferLink : public Link {
 public:
  using Link::Link;
  void Accept(uint32_t, Packet packet) override { Emit(0, std::move(packet)); }
};

class DecoderLink : public Link {
 public:
  using Link::Link;
  void Accept(uint32_t, Packet bits) override {
    if (bits.kind != Packet::Kind::kBits || !bits.image) {
      chip_.CountDrop(id_, bits.channel);
      if (bits.pair)
        bits.pair->Drop();
      return;
    }
    Packet frame;
    frame.kind = Packet::Kind::kFrame;
    frame.channel = bits.channel;
    frame.time_stamp = bits.time_stamp;
    frame.pts_ms = bits.pts_ms;
    frame.sequence = bits.sequence;
    frame.image = std::move(bits.image);
    frame.pair = std::move(bits.pair);
    Emit(0, std::move(frame));
  }
};

// ---------------------------------------------------------------------------

// A link that works on a thread of its own behind a short queue (two frames
// per channel): a frame that finds its channel's share full is dropped and
// counted (in the unpaced mode the producer waits instead).
class WorkerLink : public Link {
 public:
  using Link::Link;
  ~WorkerLink() override { Shutdown(); }
  void Start() override {
    std::lock_guard lock(mutex_);
    started_ = true;
    if (!thread_.joinable()) {
      quit_ = false;
      thread_ = std::thread([this] { Run(); });
    }
  }
  void Stop() override {
    std::lock_guard lock(mutex_);
    started_ = false;
    queue_.clear();
    changed_.notify_all();
  }
  void Shutdown() override {
    std::thread thread;
    {
      std::lock_guard lock(mutex_);
      started_ = false;
      quit_ = true;
      queue_.clear();
      thread = std::move(thread_);
    }
    changed_.notify_all();
    if (thread.joinable())
      thread.join();
  }
  void Accept(uint32_t, Packet packet) override {
    if (packet.kind != Packet::Kind::kFrame || !packet.image)
      return;
    std::unique_lock lock(mutex_);
    if (!started_)
      return;
    const uint32_t channel = packet.channel;
    auto queued = [this, channel] {
      return static_cast<std::size_t>(std::count_if(
          queue_.begin(), queue_.end(), [channel](const Packet& p) { return p.channel == channel; }));
    };
    if (chip_.Unpaced())
      changed_.wait(lock, [&] { return queued() < kDepth || !started_; });
    if (queued() >= kDepth || !started_) {
      lock.unlock();
      chip_.CountDrop(id_, packet.channel);
      if (packet.pair)
        packet.pair->Drop();
      return;
    }
    queue_.push_back(std::move(packet));
    changed_.notify_all();
  }

 protected:
  virtual void Process(Packet& frame) = 0;

 private:
  static constexpr std::size_t kDepth = 2;
  void Run() {
    for (;;) {
      Packet packet;
      {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return quit_ || !queue_.empty(); });
        if (quit_)
          return;
        packet = std::move(queue_.front());
        queue_.pop_front();
        changed_.notify_all();
      }
      try {
        Process(packet);
      } catch (const std::exception& e) {
        chip_.Log("link 0x%08x: %s", id_, e.what());
        chip_.CountDrop(id_, packet.channel);
        if (packet.pair)
          packet.pair->Drop();
      }
    }
  }
  std::mutex mutex_;
  std::condition_variable changed_;
  // Guarded by mutex_.
  std::deque<Packet> queue_;
  bool quit_ = false;
  std::thread thread_;
};

class JpegLink : public WorkerLink {
 public:
  JpegLink(Chip& chip, uint32_t id, std::vector<uint8_t> record)
      : WorkerLink(chip, id, std::move(record)), quality_(static_cast<int>(Word(24))) {}
  ~JpegLink() override { Shutdown(); }
  void Control(uint32_t command, const std::vector<uint8_t>& record) override {
    if (command == 0x6008 && record.size() >= 8)
      quality_ = static_cast<int>(WordOf(record, 4));
  }

 protected:
  void Process(Packet& frame) override {
    Packet bits;
    bits.kind = Packet::Kind::kBits;
    bits.channel = frame.channel;
    bits.time_stamp = frame.time_stamp;
    bits.pts_ms = frame.pts_ms;
    bits.sequence = frame.sequence;
    bits.data = std::make_shared<std::vector<uint8_t>>(EncodeJpeg(*frame.image, quality_));
    bits.coding_type = 0;
    bits.width = frame.image->width;
    bits.height = frame.image->height;
    bits.key = true;
    Emit(0, std::move(bits));
  }

 private:
  std::atomic<int> quality_;
};

class EncoderLink : public WorkerLink {
 public:
  EncoderLink(Chip& chip, uint32_t id, std::vector<uint8_t> record)
      : WorkerLink(chip, id, std::move(record)) {
    for (uint32_t k = 0; k < 4; ++k) {
      const std::size_t e = 12 + 92 * static_cast<std::size_t>(k);
      Channel& c = channels_[k];
      c.codec = Word(e);
      c.profile = Signed(Word(e + 4));
      c.bit_rate = std::max(1, Signed(Word(e + 52)));
      c.max_bit_rate = std::max(c.bit_rate, Signed(Word(e + 28)));
      c.gop = std::max(1, Signed(Word(e + 48)));
      c.frame_rate = std::max(1, Signed(Word(e + 64)));
    }
  }
  ~EncoderLink() override { Shutdown(); }
  void Control(uint32_t command, const std::vector<uint8_t>& record) override {
    const uint32_t ec = WordOf(record, 0);
    if (record.size() < 4 || ec >= 4)
      return;
    std::lock_guard lock(mutex_);
    Channel& c = channels_[ec];
    switch (command) {
      case 0x5003:  // bit rate
        if (record.size() >= 8)
          SetRate(c, Signed(WordOf(record, 4)));
        break;
      case 0x5004:  // frame rate in thousandths of a frame per second, bit rate
        if (record.size() >= 12) {
          c.frame_rate = std::max(1, Signed(WordOf(record, 4)) / 1000);
          c.frame_rate_changed = true;
          SetRate(c, Signed(WordOf(record, 8)));
        }
        break;
      case 0x5007:  // the next picture an IDR
        c.idr = true;
        break;
      case 0x5009:  // quality of a JPEG channel
        if (record.size() >= 8 && c.codec == 24)
          c.quality = Signed(WordOf(record, 4));
        break;
      default:
        break;
    }
  }

 protected:
  void Process(Packet& frame) override {
    const uint32_t ec = frame.channel;
    if (ec >= 4)
      return;
    Channel c;
    {
      std::lock_guard lock(mutex_);
      c = channels_[ec];
      channels_[ec].idr = channels_[ec].rate_changed = channels_[ec].frame_rate_changed = false;
    }
    Packet bits;
    bits.kind = Packet::Kind::kBits;
    bits.channel = ec;
    bits.time_stamp = frame.time_stamp;
    bits.pts_ms = frame.pts_ms;
    bits.sequence = frame.sequence;
    bits.width = frame.image->width;
    bits.height = frame.image->height;
    bits.pair = frame.pair;
    if (c.codec == 24) {
      bits.data = std::make_shared<std::vector<uint8_t>>(EncodeJpeg(*frame.image, c.quality));
      bits.coding_type = 0;
      bits.key = true;
    } else if (c.codec >= 7 && c.codec <= 9) {
      auto& state = encoders_[ec];
      if (state.encoder && (state.encoder->Settings().width != frame.image->width ||
                            state.encoder->Settings().height != frame.image->height))
        state.encoder.reset();
      if (!state.encoder) {
        H264Settings s;
        s.width = frame.image->width;
        s.height = frame.image->height;
        s.profile = c.profile;
        s.bit_rate = c.bit_rate;
        s.max_bit_rate = c.max_bit_rate;
        s.gop = c.gop;
        s.frame_rate = c.frame_rate;
        s.reconstruct = chip_.HasLink(kDecoderLink);
        state.encoder = std::make_unique<H264Encoder>(s);
      } else {
        if (c.rate_changed)
          state.encoder->SetBitRate(c.bit_rate, c.max_bit_rate);
        if (c.frame_rate_changed)
          state.encoder->SetFrameRate(c.frame_rate);
      }
      if (c.idr)
        state.encoder->ForceIdr();
      if (chip_.Unpaced() && state.replay) {
        bits.data = state.replay;
        bits.key = true;
      } else {
        auto data = std::make_shared<std::vector<uint8_t>>();
        std::shared_ptr<Image> recon;
        if (state.encoder->Settings().reconstruct)
          recon = std::make_shared<Image>();
        bool idr = false;
        if (!state.encoder->Encode(*frame.image, frame.pts_ms, *data, idr, recon.get())) {
          chip_.CountDrop(id_, ec);
          if (frame.pair)
            frame.pair->Drop();
          return;
        }
        bits.data = data;
        bits.key = idr;
        bits.image = std::move(recon);
        if (chip_.Unpaced() && idr)
          state.replay = data;
      }
      bits.coding_type = c.codec;
    } else {
      chip_.CountDrop(id_, ec);
      if (frame.pair)
        frame.pair->Drop();
      return;
    }
    Emit(0, std::move(bits));
  }

 private:
  struct Channel {
    uint32_t codec = 0;
    int profile = 100;
    int bit_rate = 1;
    int max_bit_rate = 1;
    int gop = 1;
    int frame_rate = 30;
    int quality = 50;
    bool idr = false;
    bool rate_changed = false;
    bool frame_rate_changed = false;
  };
  struct State {
    std::unique_ptr<H264Encoder> encoder;
    std::shared_ptr<const std::vector<uint8_t>> replay;
  };
  // A new bit rate keeps the channel's ratio of maximum to target rate.
  static void SetRate(Channel& c, int bit_rate) {
    if (bit_rate <= 0)
      return;
    const double ratio = static_cast<double>(c.max_bit_rate) / std::max(1, c.bit_rate);
    c.bit_rate = bit_rate;
    c.max_bit_rate = std::max(bit_rate, static_cast<int>(bit_rate * ratio));
    c.rate_changed = true;
  }
  std::mutex mutex_;
  Channel channels_[4];  // Guarded by mutex_.
  State encoders_[4];    // The worker thread's own.
};

// ---------------------------------------------------------------------------

// A host input link: full buffers wait for the host's getFull call; its pool
// bounds the buffers full or lent out.
class HostInLink : public Link, public std::enable_shared_from_this<HostInLink> {
 public:
  HostInLink(Chip& chip, uint32_t id, std::vector<uint8_t> record, bool frames)
      : Link(chip, id, std::move(record)),
        frames_(frames),
        free_(chip.PoolSize()),
        generation_(chip.Generation()) {
    if (record_.size() >= CHIP_HOST_IN_CONTEXT_OFFSET + sizeof(void*)) {
      std::memcpy(&callback_, record_.data() + CHIP_HOST_IN_CALLBACK_OFFSET, sizeof callback_);
      std::memcpy(&context_, record_.data() + CHIP_HOST_IN_CONTEXT_OFFSET, sizeof context_);
    }
  }
  uint64_t Generation() const { return generation_; }
  bool Frames() const { return frames_; }
  void Stop() override {
    Link::Stop();
    changed_.notify_all();
  }

  void Accept(uint32_t, Packet packet) override {
    const bool wanted = frames_ ? packet.kind == Packet::Kind::kFrame && packet.image
                                : packet.kind == Packet::Kind::kBits && packet.data;
    const bool paired = frames_ && packet.pair;
    if (!wanted || !started_) {
      if (paired)
        packet.pair->Drop();
      return;
    }
    std::shared_ptr<HostBuffer> buffer;
    {
      std::unique_lock lock(mutex_);
      if (chip_.Unpaced())
        changed_.wait(lock, [this] { return free_ > 0 || !started_; });
      if (free_ == 0 || !started_) {
        lock.unlock();
        chip_.CountDrop(id_, packet.channel);
        if (paired)
          packet.pair->Drop();
        return;
      }
      --free_;
      if (!idle_.empty()) {
        buffer = std::move(idle_.back());
        idle_.pop_back();
      } else {
        buffer = std::make_shared<HostBuffer>();
        buffer->link = id_;
        buffer->link_generation = generation_;
        buffer->frame = frames_;
      }
    }
    Fill(*buffer, packet);
    if (paired) {
      std::weak_ptr<HostInLink> self = weak_from_this();
      const uint32_t channel = packet.channel;
      packet.pair->Arrive([self, buffer, channel](bool deliver) {
        if (auto link = self.lock())
          link->Settle(buffer, channel, deliver);
      });
    } else {
      Settle(buffer, packet.channel, true);
    }
  }

  // The full buffers, up to the list's size, now lent out.
  template <typename List>
  void TakeFull(List* list) {
    std::lock_guard lock(mutex_);
    uint32_t n = 0;
    while (!full_.empty() && n < CHIP_MAX_LIST) {
      auto buffer = std::move(full_.front());
      full_.pop_front();
      if constexpr (std::is_same_v<List, Bitstream_BufList>) {
        chip_.Lend(buffer, reinterpret_cast<uintptr_t>(&buffer->bits));
        list->buffers[n++] = &buffer->bits;
      } else {
        chip_.Lend(buffer, reinterpret_cast<uintptr_t>(buffer->picture.cpu_address));
        list->frames[n++] = buffer->picture;
      }
    }
    list->count = n;
  }

  void Release(const std::shared_ptr<HostBuffer>& buffer) {
    {
      std::lock_guard lock(mutex_);
      buffer->image.reset();
      buffer->pair.reset();
      ++free_;
      idle_.push_back(buffer);
    }
    changed_.notify_all();
  }

  std::size_t Held() {
    std::lock_guard lock(mutex_);
    return full_.size();
  }

 private:
  void Fill(HostBuffer& b, const Packet& p) {
    if (frames_) {
      const Image& image = *p.image;
      b.image = p.image;
      b.picture = VIDFrame_Buf{};
      // The picture's planes start at the buffer (margins included): a
      // decoded picture lies 24 rows down and 32 bytes in.
      b.picture.cpu_address = const_cast<uint8_t*>(image.bytes.data());
      b.picture.phys_address = chip_.NewPhysical(image.bytes.size());
      b.picture.channel = p.channel;
      b.picture.time_stamp = p.time_stamp;
      b.picture.width = static_cast<uint32_t>(image.width);
      b.picture.height = static_cast<uint32_t>(image.height);
      b.picture.pitch = static_cast<uint32_t>(image.pitch);
    } else {
      const std::size_t before = b.memory.capacity();
      b.memory.assign(p.data->begin(), p.data->end());
      if (b.bits.phys_address == 0 || b.memory.capacity() != before)
        b.bits.phys_address = chip_.NewPhysical(b.memory.capacity());
      b.bits.cpu_address = b.memory.data();
      b.bits.capacity = static_cast<uint32_t>(b.memory.capacity());
      b.bits.fill_length = static_cast<uint32_t>(p.data->size());
      b.bits.start_offset = 0;
      b.bits.channel = p.channel;
      b.bits.coding_type = p.coding_type;
      b.bits.time_stamp = p.time_stamp;
      b.bits.frame_width = static_cast<uint32_t>(p.width);
      b.bits.frame_height = static_cast<uint32_t>(p.height);
      b.bits.key_frame = p.key ? 1 : 0;
    }
  }

  void Settle(const std::shared_ptr<HostBuffer>& buffer, uint32_t channel, bool deliver) {
    if (!deliver) {
      chip_.CountDrop(id_, channel);
      Release(buffer);
      return;
    }
    {
      std::lock_guard lock(mutex_);
      full_.push_back(buffer);
    }
    chip_.CountDelivered(id_, channel);
    if (callback_ != nullptr)
      callback_(context_);
  }

  const bool frames_;
  ChipLinkCallback callback_ = nullptr;
  void* context_ = nullptr;
  std::mutex mutex_;
  std::condition_variable changed_;
  // Guarded by mutex_.
  unsigned int free_;
  std::deque<std::shared_ptr<HostBuffer>> full_;
  std::vector<std::shared_ptr<HostBuffer>> idle_;
  const uint64_t generation_;
};

}  // namespace

Link::Link(Chip& chip, uint32_t id, std::vector<uint8_t> record)
    : chip_(chip), id_(id), record_(std::move(record)) {}

uint32_t Link::Word(std::size_t offset) const { return WordOf(record_, offset); }

uint32_t Link::Next(uint32_t queue) const { return queue == 0 ? Word(8) : 0; }

void Link::Emit(uint32_t queue, Packet packet) { chip_.Forward(id_, queue, std::move(packet)); }

bool TakeFull(Link& link, Bitstream_BufList* list) {
  list->count = 0;
  auto* host = dynamic_cast<HostInLink*>(&link);
  if (host == nullptr || host->Frames())
    return false;
  host->TakeFull(list);
  return true;
}

bool TakeFull(Link& link, VIDFrame_BufList* list) {
  list->count = 0;
  auto* host = dynamic_cast<HostInLink*>(&link);
  if (host == nullptr || !host->Frames())
    return false;
  host->TakeFull(list);
  return true;
}

bool GiveBack(Link& link, const std::shared_ptr<HostBuffer>& buffer) {
  auto* host = dynamic_cast<HostInLink*>(&link);
  if (host == nullptr || host->Generation() != buffer->link_generation)
    return false;
  host->Release(buffer);
  return true;
}

std::shared_ptr<Link> MakeLink(Chip& chip, uint32_t id, std::vector<uint8_t> record) {
  switch (id) {
    case kCaptureLink:
      return std::make_shared<CaptureLink>(chip, id, std::move(record));
    case kBlankingLink:
      return std::make_shared<BlankingLink>(chip, id, std::move(record));
    case kScalerLink:
      return std::make_shared<ScalerLink>(chip, id, std::move(record));
    case kOsdLink:
      return std::make_shared<OsdLink>(chip, id, std::move(record));
    case 0x20000020:
    case 0x10000020:
    case 0x10000021:
      return std::make_shared<SelectorLink>(chip, id, std::move(record));
    case kJpegLink:
      return std::make_shared<JpegLink>(chip, id, std::move(record));
    case kEncoderLink:
      return std::make_shared<EncoderLink>(chip, id, std::move(record));
    case kDecoderLink:
      return std::make_shared<DecoderLink>(chip, id, std::move(record));
    case 0x20000017:
    case 0x2000001c:
    case 0x20000000:
    case 0x10000002:
    case 0x1000001c:
    case 0x10000017:
    case 0x10000018:
      return std::make_shared<TransferLink>(chip, id, std::move(record));
    case 0x3000001e:
    case 0x3000001f:
      return std::make_shared<HostInLink>(chip, id, std::move(record), false);
    case 0x3000001a:
    case 0x3000001b:
      return std::make_shared<HostInLink>(chip, id, std::move(record), true);
    default:
      return nullptr;
  }
}

}  // namespace tavik::platform::chip
