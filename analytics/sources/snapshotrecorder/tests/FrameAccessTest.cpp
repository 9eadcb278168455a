#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "SnapshotDevice.h"
#include "SnapshotSim.h"
#include "analytics/ProfileDoc.h"

namespace snapshotrecorder {
namespace {

using testing::SnapshotSim;

TEST(FrameAccessTest, ContiguousMemoryAllocatesMapsAndFreesOnce) {
  SnapshotSim sim("width = 320\nheight = 240\n");
  ASSERT_TRUE(sim.Ready());
  {
    ContiguousMemory memory;
    ASSERT_EQ(memory.Allocate(884736), 0);
    ASSERT_NE(memory.Buffer(), nullptr);
    EXPECT_EQ(memory.Size(), 884736u);
    memory.Buffer()[884735] = 7;  // the whole buffer is mapped
    const std::string address = std::to_string(memory.PhysicalAddress());
    EXPECT_EQ(sim.Requests("cmem allocate"),
              (std::vector<std::string>{"cmem allocate 884736 -> " + address}));
    EXPECT_EQ(memory.Release(), 0);
    EXPECT_EQ(memory.Release(), 0);
    EXPECT_EQ(sim.Requests("cmem free"), (std::vector<std::string>{"cmem free " + address}));
    EXPECT_EQ(sim.Requests("map").size(), 1u);
    // More than the simulated memory is refused and leaves nothing held.
    ::testing::internal::CaptureStderr();
    EXPECT_NE(memory.Allocate(1u << 30), 0);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Allocate failed\n");
    EXPECT_EQ(memory.Size(), 0u);
    EXPECT_EQ(memory.Buffer(), nullptr);
  }
  EXPECT_EQ(sim.Requests("cmem free").size(), 1u);
}

TEST(FrameAccessTest, BufferFollowsTheResolutionAndNeverShrinks) {
  SnapshotSim sim("width = 640\nheight = 480\npacing = request\n");
  ASSERT_TRUE(sim.Ready());
  VideoSource source;
  source.FileName(SnapshotSim::kNode);
  snapshot_buffer buffer{};
  VideoConfigHandler handler(source, buffer);
  EXPECT_EQ(buffer.imgbuf.bufSize, 884736u);
  EXPECT_EQ(source.GetNewestFrame(buffer), -1);  // no resolution yet

  ASSERT_TRUE(handler.OnVideoConfigChanged());
  EXPECT_EQ(handler.Width(), 640);
  EXPECT_EQ(buffer.imgbuf.bytesPerRow, 1280u);
  EXPECT_EQ(source.MediaType(), 0x30323453);  // "S420"
  ASSERT_EQ(source.GetNewestFrame(buffer), 0);
  EXPECT_EQ(buffer.imgbuf.usedSize, 640u * 480 * 3 / 2);
  EXPECT_EQ(buffer.imgbuf.frameId, 1u);

  ASSERT_EQ(sim.Command("SIZE 320 240"), "OK\n");
  ASSERT_TRUE(handler.OnVideoConfigChanged());
  EXPECT_EQ(buffer.imgbuf.bufSize, 884736u);
  EXPECT_EQ(buffer.imgbuf.bytesPerRow, 640u);
  EXPECT_EQ(sim.Requests("cmem free").size(), 0u);

  ASSERT_EQ(sim.Command("SIZE 1280 720"), "OK\n");
  ASSERT_TRUE(handler.OnVideoConfigChanged());
  EXPECT_EQ(buffer.imgbuf.bufSize, 1280u * 720 * 2);
  EXPECT_EQ(sim.Requests("cmem free").size(), 1u);
  EXPECT_EQ(sim.Requests("cmem allocate 1843200").size(), 1u);
  ASSERT_EQ(source.GetNewestFrame(buffer), 0);
  EXPECT_EQ(buffer.imgbuf.usedSize, 1280u * 720 * 3 / 2);

  // A later run that starts with the size known allocates it at once.
  snapshot_buffer next{};
  VideoConfigHandler again(source, next);
  EXPECT_EQ(next.imgbuf.bufSize, 1843200u);
}

TEST(FrameAccessTest, TheSimulatorRemembersOnlyItsNewestRequests) {
  SnapshotSim sim("width = 64\nheight = 48\npacing = request\n");
  ASSERT_TRUE(sim.Ready());
  VideoSource source;
  source.FileName(SnapshotSim::kNode);
  snapshot_buffer buffer{};
  VideoConfigHandler handler(source, buffer);
  ASSERT_TRUE(handler.OnVideoConfigChanged());
  for (int i = 0; i < 1500; ++i)
    ASSERT_EQ(source.GetNewestFrame(buffer), 0);
  const auto frames = sim.Requests("snapshot frame");
  EXPECT_LE(frames.size(), 1000u);
  ASSERT_FALSE(frames.empty());
  EXPECT_NE(frames.back().find("-> " + std::to_string(buffer.imgbuf.frameId) + " "),
            std::string::npos)
      << frames.back();
}

TEST(FrameAccessTest, RemovedNodeFailsOpenAndRestoredOneReopens) {
  SnapshotSim sim("");
  ASSERT_TRUE(sim.Ready());
  VideoSource source;
  source.FileName(SnapshotSim::kNode);
  EXPECT_TRUE(source.Open());
  ASSERT_EQ(sim.Command("REMOVE"), "OK\n");
  EXPECT_FALSE(source.Open());
  EXPECT_FALSE(source.UpdateResolution());
  EXPECT_EQ(source.SeekEnd(), -1);
  ASSERT_EQ(sim.Command("RESTORE"), "OK\n");
  EXPECT_TRUE(source.Open());
  EXPECT_TRUE(source.UpdateResolution());
  int width = 0;
  int height = 0;
  source.GetResolution(width, height);
  EXPECT_EQ(width, 320);
  EXPECT_EQ(height, 240);
}

TEST(FrameAccessTest, YuvFileDocSavesTheReplayConfiguration) {
  char pattern[] = "/tmp/yuvfiledoc-XXXXXX";
  const std::string dir = ::mkdtemp(pattern);
  const std::string path = dir + "/replay.xml";
  YuvFileDoc doc;
  doc.SetFramerate(25);
  doc.SetResolution(320, 240);
  doc.SetMediaType("S420");
  doc.SetFileName("/media/clip.yuv");
  ASSERT_TRUE(doc.SaveToFile(path));
  analytics::ProfileDoc saved;
  ASSERT_TRUE(saved.ParseFile(path));
  std::unique_ptr<analytics::DocumentNode> source(
      saved.SelectMediaSource("com.vantrel.mediasource.yuvfile"));
  ASSERT_TRUE(source);
  EXPECT_EQ(saved.GetSimpleItemValue("FrameRate", source.get(), true), "25");
  EXPECT_EQ(saved.GetSimpleItemValue("Width", source.get(), true), "320");
  EXPECT_EQ(saved.GetSimpleItemValue("ImageType", source.get(), true), "S420");
  EXPECT_EQ(saved.GetSimpleItemValue("FileName", source.get(), true), "/media/clip.yuv");
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace snapshotrecorder
