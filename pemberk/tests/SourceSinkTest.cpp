#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "tavik/pemberk/ForwardSource.h"
#include "tavik/pemberk/SinkCollection.h"
#include "tavik/pemberk/Source.h"
#include "tavik/pemberk/SourceCollection.h"

namespace tavik::pemberk {
namespace {

using testing::CountingHandle;
using testing::ExceptionText;

// A sink handler that records what reached it; it keeps the buffers alive so
// that their writability can be checked afterwards.
class Recorder : public Sink::IBufferHandler, public Sink::IFormatHandler {
 public:
  Recorder() { sink.SetFormatHandler(this); }
  void OnBuffer(const Sink*, Buffer* buffer) override {
    order->push_back(this);
    writable_on_arrival.push_back(buffer->IsWritable());
    if (throw_on_buffer) {
      delete buffer;
      throw osa::Exception("sink failed");
    }
    buffers.emplace_back(buffer);
  }
  void OnNewFormat(const Sink*, const BufferFormat& format) override { formats.push_back(format); }

  Sink sink{this};
  std::vector<std::unique_ptr<Buffer>> buffers;
  std::vector<bool> writable_on_arrival;
  std::vector<BufferFormat> formats;
  std::vector<Recorder*>* order = &own_order;
  std::vector<Recorder*> own_order;
  bool throw_on_buffer = false;
};

BufferFormat Width(int width) {
  BufferFormat format;
  format.Set("width", width);
  return format;
}

TEST(SourceSinkTest, ThreeSinksGetTwoDuplicatesAndThePushedObjectInOrder) {
  std::atomic<int> destroyed{0};
  Recorder r[3];
  std::vector<Recorder*> order;
  Source source;
  for (auto& rec : r) {
    rec.order = &order;
    source.ConnectTo(&rec.sink);
  }
  auto* pushed = new Buffer(new CountingHandle(16, &destroyed));
  source.PushBuffer(pushed);
  EXPECT_EQ(order, (std::vector<Recorder*>{&r[0], &r[1], &r[2]}));
  EXPECT_EQ(r[2].buffers[0].get(), pushed);
  EXPECT_NE(r[0].buffers[0].get(), pushed);
  EXPECT_NE(r[1].buffers[0].get(), r[0].buffers[0].get());
  EXPECT_EQ(r[0].buffers[0]->GetData(), pushed->GetData());
  for (auto& rec : r) {
    EXPECT_FALSE(rec.buffers[0]->IsWritable());
  }
  r[0].buffers.clear();
  r[1].buffers.clear();
  EXPECT_TRUE(r[2].buffers[0]->IsWritable());
  r[2].buffers.clear();
  EXPECT_EQ(destroyed, 1);
}

TEST(SourceSinkTest, OneSinkGetsAWritableBufferAndNoSinkDeletesIt) {
  std::atomic<int> destroyed{0};
  Source source;
  source.PushBuffer(new Buffer(new CountingHandle(4, &destroyed)));
  EXPECT_EQ(destroyed, 1);
  Recorder rec;
  source.ConnectTo(&rec.sink);
  source.PushBuffer(new Buffer(new CountingHandle(4, &destroyed)));
  EXPECT_EQ(rec.writable_on_arrival, std::vector<bool>{true});
}

TEST(SourceSinkTest, IncompatibleSinkIsRefusedAndTheListIsUnchanged) {
  Source source;
  source.SetFormat(Width(720));
  Recorder plain, wants640, wants720;
  wants640.sink.SetFormat(Width(640));
  wants720.sink.SetFormat(Width(720));
  source.ConnectTo(&plain.sink);
  EXPECT_EQ(ExceptionText([&] { source.ConnectTo(&wants640.sink); }), "Incompatible formats");
  EXPECT_TRUE(wants640.formats.empty());
  source.ConnectTo(&wants720.sink);
  source.ConnectTo(&wants720.sink);  // already there: no second announcement
  EXPECT_EQ(wants720.formats.size(), 1u);

  std::atomic<int> destroyed{0};
  source.PushBuffer(new Buffer(new CountingHandle(4, &destroyed)));
  EXPECT_EQ(plain.buffers.size(), 1u);
  EXPECT_TRUE(wants640.buffers.empty());
  EXPECT_EQ(wants720.buffers.size(), 1u);
  EXPECT_FALSE(source.Disconnect(&wants640.sink));
  EXPECT_TRUE(source.Disconnect(&plain.sink));
  EXPECT_FALSE(source.Disconnect(&plain.sink));
}

TEST(SourceSinkTest, SetFormatKeepsTheOldFormatWhenASinkRefuses) {
  Source source;
  source.SetFormat(Width(640));
  Recorder first, second;
  second.sink.SetFormat(Width(640));
  source.ConnectTo(&first.sink);
  source.ConnectTo(&second.sink);
  EXPECT_EQ(ExceptionText([&] { source.SetFormat(Width(720)); }), "Incompatible formats");
  ASSERT_EQ(first.formats.size(), 2u);
  EXPECT_EQ(first.formats[1], Width(720));
  EXPECT_EQ(second.formats.size(), 1u);
  EXPECT_EQ(source.GetFormat(), Width(640));
}

TEST(SourceSinkTest, SinkExceptionStopsTheFanOutAndReachesThePusher) {
  std::atomic<int> destroyed{0};
  Recorder r[3];
  r[1].throw_on_buffer = true;
  Source source;
  for (auto& rec : r) {
    source.ConnectTo(&rec.sink);
  }
  EXPECT_EQ(
      ExceptionText([&] { source.PushBuffer(new Buffer(new CountingHandle(4, &destroyed))); }),
      "sink failed");
  EXPECT_EQ(r[0].buffers.size(), 1u);
  EXPECT_TRUE(r[2].own_order.empty());
  r[0].buffers.clear();
  EXPECT_EQ(destroyed, 1);  // nothing leaked
  // The lock was released on the way out.
  r[1].throw_on_buffer = false;
  source.PushBuffer(new Buffer(new CountingHandle(4, &destroyed)));
  EXPECT_EQ(r[2].buffers.size(), 1u);
}

// Disconnects a later sink of the same source while it handles a push.
class Disconnector : public Sink::IBufferHandler {
 public:
  void OnBuffer(const Sink*, Buffer* buffer) override {
    delete buffer;
    source->Disconnect(victim);
  }
  Source* source = nullptr;
  const Sink* victim = nullptr;
};

TEST(SourceSinkTest, SinkRemovedDuringAPushIsNotServed) {
  std::atomic<int> destroyed{0};
  Source source;
  Disconnector disconnector;
  Sink first(&disconnector);
  Recorder victim;
  disconnector.source = &source;
  disconnector.victim = &victim.sink;
  source.ConnectTo(&first);
  source.ConnectTo(&victim.sink);
  source.PushBuffer(new Buffer(new CountingHandle(4, &destroyed)));
  EXPECT_TRUE(victim.buffers.empty());
  EXPECT_EQ(destroyed, 1);
}

TEST(SourceSinkTest, SinkWithoutHandlerDropsBuffersWithAWarning) {
  testing::LogCapture log;
  std::atomic<int> destroyed{0};
  Sink sink(nullptr);
  sink.PushBuffer(new Buffer(new CountingHandle(4, &destroyed)));
  EXPECT_EQ(destroyed, 1);
  EXPECT_TRUE(log.Contains("Received a buffer but no listener was attached!"));
  Recorder rec;
  EXPECT_EQ(ExceptionText([&] { rec.sink.SetFormatHandler(&rec); }),
            "Can't switch FormatHandlers after one has already been specified");
}

TEST(SourceSinkTest, Collections) {
  Recorder rec;
  SinkCollection sinks(new Sink(&rec));
  EXPECT_NE(sinks.OnGetSink("default"), nullptr);
  EXPECT_EQ(sinks.OnGetSink("Default"), nullptr);
  EXPECT_EQ(sinks.OnGetSink("other"), nullptr);

  SourceCollection sources;
  EXPECT_EQ(ExceptionText([&] { sources.GetSource("bob"); }),
            "No source named bob exists in collection");
  Source* bob = sources.CreateSource("bob");
  EXPECT_EQ(ExceptionText([&] { sources.CreateSource("bob"); }),
            "A source named bob already exists");
  EXPECT_EQ(sources.GetSource("bob"), bob);
  Source* amy = sources.CreateSource("amy");
  amy->ConnectTo(&rec.sink);
  bob->ConnectTo(&rec.sink);
  EXPECT_TRUE(sources.DisconnectSink(&rec.sink));  // from amy only
  EXPECT_FALSE(amy->Disconnect(&rec.sink));
  EXPECT_TRUE(sources.DisconnectSink(&rec.sink));
  EXPECT_FALSE(sources.DisconnectSink(&rec.sink));
}

TEST(SourceSinkTest, ForwardSourceRelaysBuffersAndFormats) {
  std::atomic<int> destroyed{0};
  Source upstream, downstream;
  upstream.SetFormat(Width(640));
  Recorder rec;
  downstream.ConnectTo(&rec.sink);
  ForwardSource forward;
  EXPECT_FALSE(forward.SetForwardedSource(&upstream));
  upstream.PushBuffer(new Buffer(new CountingHandle(4, &destroyed)));
  EXPECT_EQ(destroyed, 1);  // no destination yet: deleted

  forward.SetDestinationSource(&downstream);
  EXPECT_EQ(downstream.GetFormat(), Width(640));
  upstream.PushBuffer(new Buffer(new CountingHandle(4, &destroyed)));
  EXPECT_EQ(rec.buffers.size(), 1u);
  upstream.SetFormat(Width(800));
  EXPECT_EQ(rec.formats.back(), Width(800));

  // A destination whose sinks refuse the new forwarded source's format keeps
  // the forwarder on the old one.
  rec.sink.SetFormat(Width(800));
  Source other;
  other.SetFormat(Width(320));
  EXPECT_EQ(ExceptionText([&] { forward.SetForwardedSource(&other); }), "Incompatible formats");
  upstream.PushBuffer(new Buffer(new CountingHandle(4, &destroyed)));
  EXPECT_EQ(rec.buffers.size(), 2u);
  EXPECT_TRUE(forward.SetForwardedSource(nullptr));
  EXPECT_FALSE(upstream.Disconnect(nullptr));
}

}  // namespace
}  // namespace tavik::pemberk
