#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "tavik/core/IMemoryAllocator.h"
#include "tavik/osa/TimeStruct.h"
#include "tavik/pemberk/BasicSourcePlugin.h"
#include "tavik/pemberk/BufferFormat.h"
#include "tavik/pemberk/PemberkEnv.h"
#include "vmark/core/MultiThreadFifo.h"
#include "vmark/interfaces/onvif_metadata_streamer_target.h"

namespace tavik::pemberk {

// The "OnvifMetadataSrc" plug-in: serves the IPC target
// "onvif_metadata_streamer" and turns the ONVIF metadata fragments handed to
// it into "META" buffers that carry whole tt:MetadataStream documents. A
// fragment opens a document (header) when none is open; fragments join it
// byte for byte; the document closes (closing tag) one second after it
// opened, or at once when the transport group's "<group>_start" asks.
// Texts are cut into pieces of at most "buffer.size" bytes; the first piece
// of a header carries "startOfDocument", the last piece of a closing tag
// "endOfDocument"; every buffer of a document carries its opening time.
//
// Threads: the IPC poll thread only queues fragments (bounded to
// kMaxQueuedBytes of text; beyond it the hand-over answers 4); everything
// else on the pipeline's runner thread.
class OnvifMetadataSrc : public BasicSourcePlugin {
 public:
  static constexpr std::size_t kMaxQueuedBytes = 4u << 20;
  static const char kHeader[];
  static const char kClosingTag[];

  // Throws for a "buffer.size" below 1 and when the target cannot be
  // registered.
  OnvifMetadataSrc(PemberkEnv* env, const IPluginConfiguration& config);
  ~OnvifMetadataSrc() override;

  bool OnGenerateBuffer(osa::TimeStruct& delay) override;

  // One buffer's share of a text: `size` bytes from `offset`, and its marks.
  struct Piece {
    std::size_t offset;
    std::size_t size;
    bool startOfDocument;
    bool endOfDocument;
  };
  // Cuts a text of `textSize` bytes into pieces of at most `bufferSize`
  // bytes, in order; the first piece carries `startOfDocument`, the last
  // `endOfDocument`. No pieces for an empty text or a `bufferSize` of 0.
  static std::vector<Piece> Cut(std::size_t textSize, std::size_t bufferSize, bool startOfDocument,
                                bool endOfDocument);

  class MetadataStreamerTargetImpl : public VmarkApiOnvifMetadataStreamerTargetImplBase {
   public:
    explicit MetadataStreamerTargetImpl(OnvifMetadataSrc* owner)
        : VmarkApiOnvifMetadataStreamerTargetImplBase(nullptr), owner_(owner) {}
    vmark_core_status sendOnvifMetadataXml(const char* metadata) override;

   private:
    OnvifMetadataSrc* owner_;
  };

 private:
  vmark_core_status Enqueue(const char* metadata);
  void OpenDocument();
  void CloseDocument();
  void SendString(const std::string& text, bool start_of_document, bool end_of_document);

  PemberkEnv* env_;
  core::IMemoryAllocator* allocator_ = nullptr;
  unsigned bufferSize_;
  BufferFormat format_;
  std::unique_ptr<VmarkApiOnvifMetadataStreamerTargetRun> targetRunner_;
  vmark::lib::multiThreadFifo<std::string> fifo_{-1};
  std::atomic<std::size_t> queuedBytes_{0};
  PemberkEnv::PluginComm* startComm_ = nullptr;
  bool documentOpen_ = false;
  osa::TimeStruct documentStart_;
};

}  // namespace tavik::pemberk
