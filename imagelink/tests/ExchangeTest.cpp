// The front-end object and its exchange: consumer and owner modes, records
// lent on every stream against the simulated chip, given back, the marker
// record and the rebuild it precedes, and the function API's edge cases.

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include "Consumer.h"
#include "ImageLink.h"
#include "PeerProcesses.h"
#include "Support.h"
#include "chip/ChipInspection.h"
#include "chip/link_api.h"
#include "imagelink/image_exchange.h"
#include "vmark/interfaces/audio_param_initiator.h"
#include "vmark/interfaces/image_sensor_initiator.h"
#include "vmark/interfaces/img_param_initiator.h"

namespace {

using namespace imagelink_test;
using Clock = std::chrono::steady_clock;
using tavik::platform::chip::ChipInspection;

const std::string kSensorIni = [] {
  const std::string path = "/tmp/imagelink-exchange-sensor-" + std::to_string(getpid()) + ".ini";
  std::ofstream(path) << "[sensor]\nwidth = 640\nheight = 480\nframe_rate_milli_hz = 30000\n"
                         "[scene]\nseed = 3\nobjects = 2\n";
  setenv("TAVIK_SENSOR_INI", path.c_str(), 1);
  return path;
}();

bool Contains(const std::vector<LogLine>& lines, const std::string& part) {
  for (const auto& l : lines)
    if (l.text.find(part) != std::string::npos)
      return true;
  return false;
}

template <typename Done>
bool WaitFor(Done done, std::chrono::milliseconds limit) {
  const auto end = Clock::now() + limit;
  while (Clock::now() < end) {
    if (done())
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return done();
}

double Seconds(image_time t) { return t.tv_sec + t.tv_usec / 1e6; }

_image_buffer DataRecord(uint32_t n) {
  _image_buffer r{};
  r.frame_num = n;
  r.buf_size = 100;
  r.data_size = 10;
  return r;
}

// Consumer mode needs no chip: the object's stream interfaces and exchange
// thread only.
TEST(ExchangeTest, FunctionApiEdgeCasesWithoutAChain) {
  OpenVerboseLog();
  EXPECT_EQ(deinit_pipeline(), -1);
  const timeval none = get_wall_time(nullptr, timeval{5, 6});
  EXPECT_EQ(none.tv_sec, 0);
  EXPECT_EQ(none.tv_usec, 0);
  EXPECT_EQ(init_image_exchange_lib(7), nullptr);
  EXPECT_EQ(deinit_image_exchange_lib(nullptr), -1);
  EXPECT_EQ(get_last_stream_index(), 6);

  StreamInterface* s3 = init_image_exchange_lib(3);
  ASSERT_NE(s3, nullptr);
  ImageLink* object = s3->owner();
  ASSERT_NE(object, nullptr);
  EXPECT_FALSE(object->owner());
  // A later init_pipeline keeps the consumer object and starts no chip.
  ChipInspection::ClearCalls();
  EXPECT_EQ(init_pipeline(), 0);
  EXPECT_EQ(init_image_exchange_lib(3), s3);
  EXPECT_FALSE(object->owner());
  EXPECT_TRUE(ChipInspection::FirmwareLoads().empty());

  struct {
    const char* what;
    StreamInterface* handle;
    bool record;
    int data_size;
    int expected;
  } kReturns[] = {
      {"null record", s3, false, 10, 0},
      {"marker-like record", s3, true, 0, 0},
      {"null handle", nullptr, true, 10, -1},
  };
  for (const auto& c : kReturns) {
    SCOPED_TRACE(c.what);
    _image_buffer r = DataRecord(1);
    r.data_size = c.data_size;
    EXPECT_EQ(return_buffer(c.handle, c.record ? &r : nullptr), c.expected);
  }
  _image_buffer out{};
  EXPECT_EQ(get_next_buffer(nullptr, &out), -1);
  EXPECT_EQ(get_next_buffer(s3, nullptr), -1);

  // A time-out of 0 returns at once and logs nothing.
  TakeLog();
  const auto before = Clock::now();
  EXPECT_EQ(s3->rcvBuffer(&out, 0), -1);
  EXPECT_LT(Clock::now() - before, std::chrono::seconds(5));
  EXPECT_FALSE(Contains(TakeLog(), "rcvBuffer"));

  // One warning per stretch of time-outs, one recovery after it.
  EXPECT_EQ(s3->rcvBuffer(&out, 20), -1);
  EXPECT_EQ(s3->rcvBuffer(&out, 20), -1);
  auto lines = TakeLog();
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const LogLine& l) {
                            return l.text == "strm rcvBuffer timeout idx = 3 count = 0";
                          }),
            1);
  const _image_buffer queued = DataRecord(42);
  s3->sendBuffer(&queued);
  EXPECT_EQ(s3->rcvBuffer(&out, 20), 0);
  EXPECT_EQ(out.frame_num, 42u);
  EXPECT_TRUE(Logged(TakeLog(), 4, "Recovered from strm rcvBuffer timeout idx = 3 count = 0"));

  // A record appended while the consumer waits arrives before the deadline.
  std::thread late([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const _image_buffer r = DataRecord(43);
    s3->sendBuffer(&r);
  });
  EXPECT_EQ(get_next_buffer(s3, &out), 0);
  EXPECT_EQ(out.frame_num, 43u);
  late.join();
  EXPECT_FALSE(Contains(TakeLog(), "rcvBuffer"));

  // Marker records go to active interfaces only.
  StreamInterface* s0 = init_image_exchange_lib(0);
  StreamInterface* s5 = init_image_exchange_lib(5);
  EXPECT_EQ(deinit_image_exchange_lib(s3), 0);
  object->requestBufferReturn();
  EXPECT_EQ(s0->queued(), 1u);
  EXPECT_EQ(s5->queued(), 1u);
  EXPECT_EQ(s3->queued(), 0u);
  EXPECT_EQ(object->GetStreamInterface(1)->queued(), 0u);
  EXPECT_EQ(object->GetStreamInterface(7), nullptr);
  ASSERT_EQ(get_next_buffer(s0, &out), 0);
  EXPECT_EQ(out.buf_addr, object->marker());
  EXPECT_EQ(out.data_addr, object->marker());
  EXPECT_EQ(out.data_size, 0);
  EXPECT_EQ(out.buf_size, 0);
  EXPECT_EQ(out.track, nullptr);
  EXPECT_EQ(return_buffer(s0, &out), 0);

  // A deactivated interface still delivers what it queued.
  const _image_buffer old = DataRecord(44);
  s3->sendBuffer(&old);
  EXPECT_FALSE(s3->active());
  EXPECT_EQ(get_next_buffer(s3, &out), 0);
  EXPECT_EQ(out.frame_num, 44u);

  // A record whose slot the front end never lent is dropped with an error.
  TakeLog();
  _image_buffer forged = DataRecord(45);
  uint64_t junk[32] = {};
  forged.track = reinterpret_cast<bit_frame_buf_t*>(&junk[4]);
  EXPECT_EQ(return_buffer(s0, &forged), 0);
  EXPECT_TRUE(WaitFor([] { return Contains(TakeLog(), "unknown tracking slot"); },
                      std::chrono::seconds(5)));
  EXPECT_EQ(get_check_out_count(), 0);

  // The wall time of stream 5 comes from the (empty) audio filter, others
  // from the video filter: both return the capture time before any entry.
  const timeval w = get_wall_time(s5, timeval{12, 500});
  EXPECT_EQ(w.tv_sec, 12);
  // The terminate command ends the exchange thread; destruction still
  // completes.
  sighandler(2);
  EXPECT_EQ(deinit_pipeline(), 0);
  EXPECT_EQ(deinit_pipeline(), -1);
}

// One batch of each kind handed to the distribution by hand: formats,
// maps, addresses, what goes back at once, and a null entry that takes
// nothing.
TEST(ExchangeTest, DistributesBatchesByChannelMap) {
  OpenVerboseLog();
  StreamInterface* s[4] = {init_image_exchange_lib(0), init_image_exchange_lib(1),
                           init_image_exchange_lib(2), init_image_exchange_lib(3)};
  ImageLink* object = s[0]->owner();
  g_ok_to_use_mcfw = true;
  TakeLog();
  static uint8_t memory[6][256];
  Bitstream_Buf bufs[6] = {};
  const struct {
    uint32_t channel, coding;
  } kBufs[] = {{0, 8}, {0, 0}, {3, 7}, {1, 0}, {2, 5}, {12, 9}};
  for (int i = 0; i < 6; ++i) {
    bufs[i] = Bitstream_Buf{memory[i], 256, 100u + i, 16, kBufs[i].channel, kBufs[i].coding,
                            1234, 0x80000000u + 0x1000u * i, 64, 48, 1};
  }
  Bitstream_BufList list{};
  list.count = 6;
  for (int i = 0; i < 6; ++i)
    list.buffers[i] = &bufs[i];
  list.buffers[1] = nullptr;
  const int before = get_check_out_count();
  object->SendBitBufs(0x3000001e, 0, 0, list);
  EXPECT_EQ(get_check_out_count(), before + 3);
  const auto lines = TakeLog();
  EXPECT_TRUE(Logged(lines, 3, "invalid streamtype mapping 3\n"));
  EXPECT_TRUE(Logged(lines, 3, "invalid channel 12\n"));

  // Stream 4 is inactive: its buffer goes straight back.
  Bitstream_BufList second{};
  second.count = 1;
  second.buffers[0] = &bufs[0];
  object->SendBitBufs(0x3000001f, 4, 0, second);
  EXPECT_EQ(get_check_out_count(), before + 3);

  const struct {
    int stream;
    int position;
    image_data_type format;
  } kExpected[] = {{0, 0, Fourcc("H264")}, {1, 3, Fourcc("JPEG")}, {2, 4, Fourcc("UNKN")}};
  std::vector<_image_buffer> lent;
  for (const auto& e : kExpected) {
    SCOPED_TRACE(e.stream);
    _image_buffer r{};
    ASSERT_EQ(s[e.stream]->rcvBuffer(&r, 1000), 0);
    const Bitstream_Buf& b = bufs[e.position];
    EXPECT_EQ(r.data_type, e.format);
    EXPECT_EQ(r.frame_num, static_cast<uint32_t>(e.position));
    EXPECT_EQ(r.data_addr, b.cpu_address + 16);
    EXPECT_EQ(r.buf_addr, r.data_addr);
    EXPECT_EQ(r.phys_addr, b.phys_address + 16);
    EXPECT_EQ(r.buf_size, 256);
    EXPECT_EQ(r.data_size, static_cast<int>(b.fill_length));
    EXPECT_EQ(r.width, 64);
    EXPECT_EQ(r.height, 48);
    EXPECT_EQ(r.timestamp.tv_sec, 1);
    EXPECT_EQ(r.timestamp.tv_usec, 234000);
    EXPECT_EQ(r.pitch, 0u);
    EXPECT_NE(r.track, nullptr);
    lent.push_back(r);
  }

  // A raw frame on channel 0 of the first frame link goes to stream 3 and
  // feeds the video time filter.
  auto frames = std::make_unique<VIDFrame_BufList>();
  frames->count = 1;
  frames->frames[0] = VIDFrame_Buf{memory[5], 0x90000000u, 0, 5000, 60, 40, 64};
  object->SendFrameBufs(0x3000001a, 0, 7, *frames);
  _image_buffer r{};
  ASSERT_EQ(s[3]->rcvBuffer(&r, 1000), 0);
  EXPECT_EQ(r.data_type, Fourcc("S420"));
  EXPECT_EQ(r.frame_num, 7u);
  EXPECT_EQ(r.data_size, 64 * 40 * 3 / 2);
  EXPECT_EQ(r.pitch, 64u);
  EXPECT_EQ(r.bits_per_sample, 8u);
  timeval now;
  gettimeofday(&now, nullptr);
  EXPECT_NEAR(Seconds(r.wall_timestamp), now.tv_sec + now.tv_usec / 1e6, 1.0);
  lent.push_back(r);

  for (std::size_t i = 0; i < lent.size(); ++i)
    EXPECT_EQ(return_buffer(s[i], &lent[i]), 0);
  EXPECT_TRUE(WaitFor([&] { return get_check_out_count() == before; }, std::chrono::seconds(5)));
  g_ok_to_use_mcfw = false;
  EXPECT_EQ(deinit_pipeline(), 0);
}

TEST(ExchangeTest, RecordLayout) {
  EXPECT_EQ(offsetof(_image_buffer, timestamp), 4u);
  EXPECT_EQ(offsetof(_image_buffer, wall_timestamp), 12u);
  EXPECT_EQ(offsetof(_image_buffer, data_type), 20u);
  EXPECT_EQ(offsetof(_image_buffer, buf_addr), 24u);
  EXPECT_EQ(offsetof(_image_buffer, data_addr), 32u);
  EXPECT_EQ(offsetof(_image_buffer, phys_addr), 40u);
  EXPECT_EQ(offsetof(_image_buffer, buf_size), 44u);
  EXPECT_EQ(offsetof(_image_buffer, data_size), 48u);
  EXPECT_EQ(offsetof(_image_buffer, width), 52u);
  EXPECT_EQ(offsetof(_image_buffer, height), 54u);
  EXPECT_EQ(offsetof(_image_buffer, pitch), 56u);
  EXPECT_EQ(offsetof(_image_buffer, bits_per_sample), 60u);
  EXPECT_EQ(offsetof(_image_buffer, reserved), 64u);
  EXPECT_EQ(offsetof(_image_buffer, track), 136u);
  EXPECT_EQ(Fourcc("H264"), 0x34363248u);
  EXPECT_EQ(Fourcc("S420"), 0x30323453u);
}

// The pipeline host's process: the broker and the stand-in image sensor
// service beside the front end.
class OwnerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    OpenSettingsStore();
    // A cookie that does not follow the broker's log levels, so that the
    // warnings stay visible.
    if (g_log_cookie == nullptr)
      _vmark_core_logging_init("imagelink", &g_log_cookie, false);
    OpenVerboseLog();
    broker_ = std::make_unique<vmark::test::BrokerProcess>();
    ASSERT_TRUE(broker_->Start(VMARK_BROKER_PROGRAM));
  }
  void TearDown() override {
    deinit_pipeline();
    if (sensor_ > 0) {
      kill(sensor_, SIGTERM);
      waitpid(sensor_, nullptr, 0);
    }
    broker_.reset();
  }
  // Starts the stand-in image sensor service and waits until it answers.
  void StartSensor() {
    char* argv[] = {const_cast<char*>(IMAGELINK_IMAGE_SENSOR_SIM), nullptr};
    ASSERT_EQ(posix_spawn(&sensor_, IMAGELINK_IMAGE_SENSOR_SIM, nullptr, nullptr, argv, environ),
              0);
    void* initiator = nullptr;
    ASSERT_EQ(vmark_api_image_sensor_initiator_init(nullptr, &initiator, 0, nullptr), 0);
    const bool up = WaitFor(
        [&] {
          unsigned w = 0, h = 0;
          return vmark_api_image_sensor_get_dimensions_send_with_timeout(
                     initiator, "image_sensor", 200, 0, &w, &h) == 0;
        },
        std::chrono::seconds(20));
    vmark_api_image_sensor_initiator_deinit(initiator);
    ASSERT_TRUE(up);
  }

  std::unique_ptr<vmark::test::BrokerProcess> broker_;
  pid_t sensor_ = -1;
};

struct Taken {
  _image_buffer record;
  double arrival;  // wall clock, seconds
  std::vector<uint8_t> bytes;
};

// A consumer thread on one stream: keeps copies of the first records' data,
// returns everything at once, answers the marker by returning all it holds.
class StreamConsumer {
 public:
  StreamConsumer(unsigned int stream, bool hold) : hold_(hold) {
    handle_ = init_image_exchange_lib(stream);
    thread_ = std::thread([this] { Run(); });
  }
  ~StreamConsumer() { Stop(); }
  void Stop() {
    stop_ = true;
    if (thread_.joinable())
      thread_.join();
    ReturnHeld();
  }
  // After Stop and deactivation: returns what is still queued.
  void Drain() {
    _image_buffer r{};
    while (handle_->rcvBuffer(&r, 0) == 0)
      return_buffer(handle_, &r);
  }
  std::vector<Taken> taken() {
    std::lock_guard<std::mutex> lock(mutex_);
    return taken_;
  }
  int markers() const { return markers_; }
  StreamInterface* handle() const { return handle_; }

 private:
  void Run() {
    while (!stop_) {
      _image_buffer r{};
      if (handle_->rcvBuffer(&r, 100) != 0)
        continue;
      if (r.data_size == 0) {
        ++markers_;
        ReturnHeld();
        continue;
      }
      timeval now;
      gettimeofday(&now, nullptr);
      Taken t{r, now.tv_sec + now.tv_usec / 1e6, {}};
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (taken_.size() < 1000) {
          const auto* data = static_cast<const uint8_t*>(r.data_addr);
          if (taken_.size() < 40)
            t.bytes.assign(data, data + r.data_size);
          taken_.push_back(std::move(t));
        }
      }
      if (hold_)
        held_.push_back(r);
      else
        return_buffer(handle_, &r);
    }
  }
  void ReturnHeld() {
    for (const auto& r : held_)
      return_buffer(handle_, &r);
    held_.clear();
  }

  bool hold_;
  StreamInterface* handle_ = nullptr;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<int> markers_{0};
  std::mutex mutex_;
  std::vector<Taken> taken_;     // Guarded by mutex_.
  std::vector<_image_buffer> held_;  // Consumer thread, then Stop.
};

void ConfigureStreams() {
  ConfigureStored();
  set_stream_fr_div(4, 1, 5, nullptr);
  set_callbacks(new_buf_data1, nullptr, new_buf_data2, nullptr, new_frame_data, nullptr,
                new_frame_data2, nullptr);
}

std::map<std::string, std::string> Probe(const std::string& path) {
  std::map<std::string, std::string> values;
  std::istringstream in(chiptest::RunProgram({"ffprobe", "-v", "error", "-show_streams", path}));
  std::string line;
  while (std::getline(in, line)) {
    const auto eq = line.find('=');
    if (eq != std::string::npos)
      values[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return values;
}

std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) {
  const std::string path = "/tmp/" + name;
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return path;
}

TEST_F(OwnerTest, LendsEveryStreamWithWallTimesAndGetsEverythingBack) {
  StartSensor();
  // The chip clock wraps its 32 bits of milliseconds during the run.
  ChipInspection::SetClockStart(UINT32_MAX - 1500);
  ASSERT_EQ(init_pipeline(), 0);
  int width = 0, height = 0;
  get_sensor_dim(2, &width, &height, nullptr);
  EXPECT_EQ(width, 640);
  EXPECT_EQ(height, 480);
  StreamConsumer* consumers[5];
  for (unsigned s = 0; s < 5; ++s)
    consumers[s] = new StreamConsumer(s, false);
  ImageLink* object = consumers[0]->handle()->owner();
  ASSERT_TRUE(object->owner());
  ConfigureStreams();
  // Raw frames at the full rate: they feed the time filter.
  set_stream_fr_div(3, 1, 1, nullptr);
  set_callbacks(new_buf_data1, object, new_buf_data2, object, new_frame_data, object,
                new_frame_data2, object);
  TakeLog();
  EXPECT_EQ(apply_static_settings(object), 0);
  // Long enough for the time filter to settle.
  std::this_thread::sleep_for(std::chrono::seconds(9));
  for (auto* c : consumers) {
    c->Stop();
    EXPECT_EQ(deinit_image_exchange_lib(c->handle()), 0);
    c->Drain();
  }
  // Inactive streams' buffers go straight back: nothing stays out.
  EXPECT_TRUE(WaitFor([] { return get_check_out_count() == 0; }, std::chrono::seconds(5)));
  EXPECT_TRUE(WaitFor([] { return ChipInspection::OutstandingBuffers() == 0; },
                      std::chrono::seconds(2)));

  const struct {
    image_data_type format;
    int width, height, divisor;
    const char* codec;
  } kStreams[] = {
      {Fourcc("H264"), 640, 360, 1, "h264"},   {Fourcc("JPEG"), 320, 240, 2, "mjpeg"},
      {Fourcc("H264"), 320, 180, 3, "h264"},   {Fourcc("S420"), 160, 120, 1, "rawvideo"},
      {Fourcc("JPEG"), 640, 480, 5, "mjpeg"},
  };
  for (unsigned s = 0; s < 5; ++s) {
    SCOPED_TRACE("stream " + std::to_string(s));
    const auto taken = consumers[s]->taken();
    ASSERT_GT(taken.size(), 3u);
    const auto& c = kStreams[s];
    // Records at the rate of the divisor, capture stamps a period apart.
    double shortest = 1e9;
    for (std::size_t i = 1; i < taken.size(); ++i)
      shortest = std::min(shortest, Seconds(taken[i].record.timestamp) -
                                        Seconds(taken[i - 1].record.timestamp));
    EXPECT_NEAR(shortest, c.divisor / 30.0, 0.012);
    for (std::size_t i = 1; i < taken.size(); ++i)
      EXPECT_GT(Seconds(taken[i].record.timestamp), Seconds(taken[i - 1].record.timestamp));
    EXPECT_GT(Seconds(taken.back().record.timestamp), 4294967.3);
    EXPECT_GT(taken.size(), static_cast<std::size_t>(1.5 * 30 / c.divisor));
    const _image_buffer& r = taken.back().record;
    EXPECT_EQ(r.data_type, c.format);
    EXPECT_EQ(r.width, c.width);
    EXPECT_EQ(r.height, c.height);
    EXPECT_EQ(r.buf_addr, r.data_addr);
    EXPECT_NE(r.track, nullptr);
    // Wall times are the real time of the capture, near its arrival. How
    // closely the filter follows is held by TimeFilterTest on a clock of its
    // own; here real time only stretches with the machine's load, so the
    // bound is wide (consumers stalled by the load raise only the upper
    // lags, hence the lowest).
    std::vector<double> lags;
    for (std::size_t i = taken.size() * 3 / 4; i < taken.size(); ++i)
      lags.push_back(taken[i].arrival - Seconds(taken[i].record.wall_timestamp));
    std::sort(lags.begin(), lags.end());
    EXPECT_NEAR(lags.front(), 0.0, 2.0) << "lags up to " << lags.back();
    std::vector<uint8_t> all;
    for (const auto& t : taken)
      all.insert(all.end(), t.bytes.begin(), t.bytes.end());
    if (c.format == Fourcc("S420")) {
      EXPECT_EQ(r.bits_per_sample, 8u);
      EXPECT_EQ(static_cast<uint32_t>(r.data_size), r.pitch * r.height * 3 / 2);
      std::vector<uint8_t> nv12;
      const auto& b = taken.back().bytes.empty() ? taken[0].bytes : taken.back().bytes;
      for (unsigned row = 0; row < r.height * 3u / 2; ++row)
        nv12.insert(nv12.end(), b.begin() + row * r.pitch, b.begin() + row * r.pitch + r.width);
      const auto path = Write("exchange-" + std::to_string(getpid()) + ".nv12", nv12);
      const auto out = chiptest::RunProgram({"ffmpeg", "-v", "error", "-f", "rawvideo",
                                             "-pix_fmt", "nv12", "-s", "160x120", "-i", path,
                                             "-f", "null", "-"});
      EXPECT_EQ(out, "");
      std::filesystem::remove(path);
    } else {
      const auto path = Write("exchange-" + std::to_string(getpid()) + "-" + std::to_string(s) +
                                  (c.format == Fourcc("JPEG") ? ".jpg" : ".h264"),
                              c.format == Fourcc("JPEG") ? taken[0].bytes : all);
      const auto probe = Probe(path);
      EXPECT_EQ(probe.count("codec_name") ? probe.at("codec_name") : "", c.codec);
      EXPECT_EQ(probe.count("width") ? probe.at("width") : "", std::to_string(c.width));
      std::filesystem::remove(path);
    }
  }
  EXPECT_EQ(ChipInspection::OutstandingBuffers(), 0u);
  EXPECT_EQ(ChipInspection::BadReturns(), 0u);
  for (auto* c : consumers)
    delete c;
}

// A sensor-less start: the query waits its 5000 ms and the size is 0 x 0;
// the object is made once however often init_pipeline is called.
TEST_F(OwnerTest, StartsWithoutTheImageSensorService) {
  const auto start = Clock::now();
  ASSERT_EQ(init_pipeline(), 0);
  // The broker tells at once that nobody serves the target; the query
  // never waits much longer than its 5000 ms (the slack is for a loaded
  // machine).
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(15));
  int width = -1, height = -1;
  get_sensor_dim(2, &width, &height, nullptr);
  EXPECT_EQ(width, 0);
  EXPECT_EQ(height, 0);
  StreamInterface* s0 = init_image_exchange_lib(0);
  ASSERT_NE(s0, nullptr);
  EXPECT_TRUE(s0->owner()->owner());
  const auto loads = ChipInspection::FirmwareLoads().size();
  EXPECT_EQ(init_pipeline(), 0);
  EXPECT_EQ(init_image_exchange_lib(0), s0);
  EXPECT_EQ(ChipInspection::FirmwareLoads().size(), loads);
  EXPECT_EQ(init_image_exchange_lib(7), nullptr);
}

// Consumers that hold everything: beyond 199 lent buffers the rest go back
// at once; every held record comes back later, a second return of one is
// dropped without giving its vendor buffer back twice.
TEST_F(OwnerTest, LendsAtMost199BuffersAndCatchesASecondReturn) {
  StartSensor();
  ChipInspection::SetPoolSize(260);
  ASSERT_EQ(init_pipeline(), 0);
  StreamConsumer* holders[3];
  for (unsigned s = 0; s < 3; ++s)
    holders[s] = new StreamConsumer(s, true);
  ImageLink* object = holders[0]->handle()->owner();
  ConfigureStreams();
  set_callbacks(new_buf_data1, object, new_buf_data2, object, new_frame_data, object,
                new_frame_data2, object);
  TakeLog();
  EXPECT_EQ(apply_static_settings(object), 0);
  EXPECT_TRUE(WaitFor([&] { return Logged(TakeLog(), 4, "Free Buf empty\n"); },
                      std::chrono::seconds(20)))
      << get_check_out_count() << " out, " << holders[0]->taken().size() << " "
      << holders[1]->taken().size() << " " << holders[2]->taken().size();

  EXPECT_LE(get_check_out_count(), 199);
  const _image_buffer first = holders[0]->taken().front().record;
  for (auto* h : holders) {
    h->Stop();
    EXPECT_EQ(deinit_image_exchange_lib(h->handle()), 0);
    h->Drain();
  }
  EXPECT_TRUE(WaitFor([] { return get_check_out_count() == 0; }, std::chrono::seconds(5)));
  TakeLog();
  EXPECT_EQ(return_buffer(holders[0]->handle(), &first), 0);
  EXPECT_TRUE(WaitFor([] { return Contains(TakeLog(), "not lent"); }, std::chrono::seconds(5)));
  EXPECT_EQ(get_check_out_count(), 0);
  EXPECT_EQ(ChipInspection::BadReturns(), 0u);
  EXPECT_EQ(ChipInspection::OutstandingBuffers(), 0u);
  for (auto* h : holders)
    delete h;
}

// A new stream size set through the img_param target, as the web service
// does it: consumers get the marker, give everything back, the chain is
// rebuilt and records come at the new size, without time-out lines.
TEST_F(OwnerTest, RebuildsThroughTheImgParamTarget) {
  StartSensor();
  ASSERT_EQ(init_pipeline(), 0);
  StreamConsumer* consumers[2] = {new StreamConsumer(0, true), new StreamConsumer(3, true)};
  ImageLink* object = consumers[0]->handle()->owner();
  ConfigureStreams();
  set_callbacks(new_buf_data1, object, new_buf_data2, object, new_frame_data, object,
                new_frame_data2, object);
  EXPECT_EQ(apply_static_settings(object), 0);
  ASSERT_TRUE(WaitFor([&] { return consumers[0]->taken().size() > 5; }, std::chrono::seconds(10)));
  TakeLog();

  // The new size from another process over the broker's sockets, as any
  // client of the target speaks it.
  vmark::test::PythonPeer peer(std::string(vmark::test::kPythonPeerPrelude) + R"PY(
init = initiator()
answer = call(init, "img_param/img_param",
              '{"command":"Set_stream_dim","strm_type":0,"set_type":1,"width":320,"height":240}')
expect(answer, text_of(obj(("response", "Set_stream_dim"), ("status", 0))), "set_stream_dim")
print("ok")
)PY",
                               {});
  std::string output;
  EXPECT_EQ(peer.Wait(&output), 0) << output;
  void* initiator = nullptr;
  ASSERT_EQ(vmark_api_img_param_initiator_init(nullptr, &initiator, 0, nullptr), 0);
  EXPECT_EQ(vmark_api_img_param_apply_static_settings_send(initiator, "img_param"), 0);
  vmark_api_img_param_initiator_deinit(initiator);
  EXPECT_GE(consumers[0]->markers(), 1);
  EXPECT_GE(consumers[1]->markers(), 1);
  ASSERT_TRUE(WaitFor(
      [&] {
        const auto taken = consumers[0]->taken();
        return !taken.empty() && taken.back().record.width == 320;
      },
      std::chrono::seconds(10)));
  EXPECT_EQ(consumers[0]->taken().back().record.height, 240);
  const auto lines = TakeLog();
  EXPECT_FALSE(Contains(lines, "Timeout waiting"));
  EXPECT_FALSE(Contains(lines, "rcvVidBuffer timeout"));
  for (auto* c : consumers) {
    c->Stop();
    deinit_image_exchange_lib(c->handle());
    c->Drain();
    delete c;
  }
  EXPECT_TRUE(WaitFor([] { return get_check_out_count() == 0; }, std::chrono::seconds(5)));
}

// No callback and no return for 15 s: one warning and one recovery call,
// however long the silence; the next record logs the recovery.
TEST(ExchangeSilenceTest, WarnsOncePerSilence) {
  OpenVerboseLog();
  StreamInterface* s3 = init_image_exchange_lib(3);
  ASSERT_NE(s3, nullptr);
  TakeLog();
  std::this_thread::sleep_for(std::chrono::milliseconds(15500));
  auto lines = TakeLog();
  EXPECT_TRUE(Logged(lines, 4, "rcvVidBuffer timeout 0"));
  const _image_buffer record = DataRecord(1);  // no slot: dropped
  s3->owner()->sendVidBuffer(&record);
  EXPECT_TRUE(WaitFor([] { return Logged(TakeLog(), 4, "Recovered from rcvVidBuffer timeout 0"); },
                      std::chrono::seconds(5)));
  EXPECT_EQ(deinit_pipeline(), 0);
}

}  // namespace

namespace {

extern "C" int imagelink_default_bit_rate(int width, int height, int rate, int ratio);

int Stored(const char* key) {
  int value = -12345;
  vmark_core_settings_get_int_value(key, &value);
  return value;
}

// A first start on an empty settings store: every stream's keys written with
// the built-in defaults, and the audio settings served over audio_param.
class FirstStartTest : public OwnerTest {
 protected:
  void SetUp() override {
    ASSERT_EQ(vmark_core_settings_init("imagelink"), 0);
    if (g_log_cookie == nullptr)
      _vmark_core_logging_init("imagelink", &g_log_cookie, false);
    OpenVerboseLog();
    broker_ = std::make_unique<vmark::test::BrokerProcess>();
    ASSERT_TRUE(broker_->Start(VMARK_BROKER_PROGRAM));
  }
};

TEST_F(FirstStartTest, WritesTheDefaultsAndServesAudioParam) {
  StartSensor();
  vmark_core_settings_set_default_int_value("strm1.bit.rate", 1000000);
  ASSERT_EQ(init_pipeline(), 0);
  EXPECT_EQ(Stored("strm0.width"), 640);
  EXPECT_EQ(Stored("strm0.gop"), 30);
  EXPECT_EQ(Stored("strm0.bit.rate"), imagelink_default_bit_rate(640, 480, 30000, 300));
  EXPECT_EQ(Stored("strm1.bit.rate"), 1000000);
  EXPECT_EQ(Stored("strm1.width"), 1280);
  EXPECT_EQ(Stored("strm2.gop"), 2);
  EXPECT_EQ(Stored("strm3.gop"), 10);
  EXPECT_EQ(Stored("strm3.enc.type"), static_cast<int>(Fourcc("S420")));
  EXPECT_EQ(Stored("strm4.div"), 15);
  EXPECT_EQ(Stored("strm5.enc.type"), static_cast<int>(Fourcc("ULAW")));
  EXPECT_EQ(Stored("strm5.sample.rate"), 8000);
  EXPECT_EQ(Stored("strm5.rec.volume"), 50);
  EXPECT_EQ(Stored("strm5.playback.volume"), 100);
  EXPECT_EQ(Stored("strm5.audio.size"), 400);
  EXPECT_EQ(Stored("strm6.width"), -12345);

  void* initiator = nullptr;
  ASSERT_EQ(vmark_api_audio_param_initiator_init(nullptr, &initiator, 0, nullptr), 0);
  int rate = 0;
  EXPECT_EQ(vmark_api_audio_param_get_audio_rate_send(initiator, "audio_param", 5, 2, &rate), 0);
  EXPECT_EQ(rate, 8000);
  EXPECT_EQ(vmark_api_audio_param_set_audio_rate_send(initiator, "audio_param", 5, 1, 16000), 0);
  EXPECT_EQ(Stored("strm5.sample.rate"), 16000);
  EXPECT_EQ(vmark_api_audio_param_set_audio_rate_send(initiator, "audio_param", 5, 1, 100), 1);
  EXPECT_EQ(Stored("strm5.sample.rate"), 16000);
  vmark_api_audio_param_initiator_deinit(initiator);
}

}  // namespace
