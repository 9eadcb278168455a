#pragma once

// The shell every engine plug-in shares around its algorithm core: the list
// of connected metadata sinks, the handling of camera events that interrupt
// the picture and the core's descriptor of a frame. The factory and the
// files of the plug-in home are EngineEntry.h; the plug-in of a C core is
// CoreEnginePlugin.h.

#include <sys/time.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "analytics/Interface.h"
#include "analytics/Manifest.h"
#include "analytics/MediaFrame.h"
#include "analytics/Metadata.h"
#include "analytics/ReferenceCounting.h"
#include "analytics/Types.h"
#include "analytics/engines/AlgorithmCore.h"

namespace analytics::engines {

// The connected metadata sinks of an engine, in connection order, each
// holding one reference. Not locked: the owner guards it with its lock.
class MetadataSinkList {
 public:
  MetadataSinkList() = default;
  MetadataSinkList(const MetadataSinkList&) = delete;
  MetadataSinkList& operator=(const MetadataSinkList&) = delete;
  ~MetadataSinkList() { Clear(); }

  // A null sink is refused; connecting a sink twice changes nothing.
  RESULT Connect(IMetadataSink* sink) {
    if (sink == nullptr) return F_INVALID_ARGS;
    if (std::find(sinks_.begin(), sinks_.end(), sink) == sinks_.end()) {
      sink->AddRef();
      sinks_.push_back(sink);
    }
    return A_OK;
  }
  RESULT Disconnect(IMetadataSink* sink) {
    if (sink == nullptr) return F_INVALID_ARGS;
    auto it = std::find(sinks_.begin(), sinks_.end(), sink);
    if (it != sinks_.end()) {
      sinks_.erase(it);
      sink->Release();
    }
    return A_OK;
  }
  // Calls every sink in connection order on the calling thread.
  void Notify(Metadata& metadata) const {
    for (IMetadataSink* sink : sinks_) sink->OnMetadata(metadata);
  }
  void Clear() {
    for (IMetadataSink* sink : sinks_) sink->Release();
    sinks_.clear();
  }

 private:
  std::vector<IMetadataSink*> sinks_;
};

// Camera events that interrupt the picture (a day/night switch, a focus
// run): their frames are dropped and the first frame after them starts the
// background again. One owner.
class CameraEventGate {
 public:
  enum class Action { kProcess, kDrop, kResetThenProcess };

  Action OnFrame(CameraEventType event) {
    if (event == DAY_NIGHT_CHANGE_START || event == AUTOFOCUS_CHANGE_START) {
      last_ = event;
      return Action::kDrop;
    }
    const bool ended = last_ == DAY_NIGHT_CHANGE_START || last_ == AUTOFOCUS_CHANGE_START;
    last_ = event;
    return ended ? Action::kResetThenProcess : Action::kProcess;
  }

 private:
  CameraEventType last_ = CAMERA_EVENT_UNKNOWN;
};

// The core's descriptor of a frame whose picture has the configured size:
// its bytes, media type, id and capture time.
inline ImageBuffer FrameImageBuffer(MediaFrame& frame, std::size_t width, std::size_t height) {
  ImageBuffer image{};
  image.physAddr = reinterpret_cast<std::uintptr_t>(frame.Data());
  image.bufSize = static_cast<std::uint32_t>(frame.DataSize());
  image.type = static_cast<std::uint32_t>(frame.GetMediaType());
  image.width = static_cast<std::uint16_t>(width);
  image.height = static_cast<std::uint16_t>(height);
  image.frameId = static_cast<std::uint32_t>(frame.Id());
  timeval tv{};
  frame.GetTimeStamp().GetTimeVal(tv);
  image.tv_sec = static_cast<std::uint32_t>(tv.tv_sec);
  image.tv_usec = static_cast<std::uint32_t>(tv.tv_usec);
  return image;
}

}  // namespace analytics::engines
