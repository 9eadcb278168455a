#include "OnvifMetadataSrc.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "tavik/core/BufferPoolAllocator.h"
#include "tavik/osa/Exception.h"
#include "tavik/pemberk/Buffer.h"

namespace tavik::pemberk {

namespace {

constexpr std::uint32_t kMeta = 0x4154454D;  // "META" in memory order

}  // namespace

const char OnvifMetadataSrc::kHeader[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<tt:MetadataStream xmlns:tt=\"http://www.onvif.org/ver10/schema\">";
const char OnvifMetadataSrc::kClosingTag[] = "</tt:MetadataStream>";
static_assert(sizeof(OnvifMetadataSrc::kHeader) - 1 == 103);
static_assert(sizeof(OnvifMetadataSrc::kClosingTag) - 1 == 20);

vmark_core_status OnvifMetadataSrc::MetadataStreamerTargetImpl::sendOnvifMetadataXml(
    const char* metadata) {
  return owner_->Enqueue(metadata);
}

OnvifMetadataSrc::OnvifMetadataSrc(PemberkEnv* env, const IPluginConfiguration& config)
    : BasicSourcePlugin(config), env_(CheckNull(env, "OnvifMetadataSrc: no pipeline environment")) {
  const int size = config.GetIntOrDefault("buffer.size", 65536);
  if (size < 1) {
    // Pieces of no bytes would never finish a text.
    throw osa::Exception("%s: buffer.size must be at least 1, not %d", GetName().c_str(), size);
  }
  bufferSize_ = static_cast<unsigned>(size);
  format_.SetFormat(kMeta);
  const int count = config.GetIntOrDefault("num.buffers", 5);
  allocator_ = env_->AddPrivateAllocator(new core::BufferPoolAllocator(
      env_->GetDefaultAllocator(4), static_cast<unsigned>(count > 0 ? count : 1), bufferSize_,
      true));
  if (allocator_ == nullptr) {
    throw osa::Exception("%s: no buffer pool", GetName().c_str());
  }
  const std::string group = config.GetStringOrDefault("transport.group", "");
  if (!group.empty()) {
    startComm_ = env_->AddCommObject(group + "_start", new PemberkEnv::PluginComm());
  }
  targetRunner_ = std::make_unique<VmarkApiOnvifMetadataStreamerTargetRun>(
      "onvif_metadata_streamer", nullptr, std::make_shared<MetadataStreamerTargetImpl>(this));
}

OnvifMetadataSrc::~OnvifMetadataSrc() {
  targetRunner_.reset();
  env_ = nullptr;
}

vmark_core_status OnvifMetadataSrc::Enqueue(const char* metadata) {
  std::string text = metadata != nullptr ? metadata : "";
  // A local client must not grow the pipeline host without limit.
  if (queuedBytes_ + text.size() > kMaxQueuedBytes) {
    return VMARK_CORE_STATUS_IPC_FAILED;
  }
  if (!fifo_.waitForRoomToWrite(0)) {
    return VMARK_CORE_STATUS_IPC_FAILED;
  }
  queuedBytes_ += text.size();
  fifo_.queue.push_back(std::move(text));
  fifo_.empty = false;
  fifo_.dataAvailable.notify_one();
  fifo_.mutex.unlock();
  return VMARK_CORE_STATUS_NO_ERROR;
}

bool OnvifMetadataSrc::OnGenerateBuffer(osa::TimeStruct& /*delay*/) {
  if (startComm_ != nullptr && startComm_->Get() != 0) {
    startComm_->Set(0);
    logger_->Information("forced resync");
    if (documentOpen_) {
      CloseDocument();
    }
  } else if (documentOpen_) {
    const osa::TimeStruct now(true);
    if (now.CombinedMicroseconds() >= documentStart_.CombinedMicroseconds() + 1000000) {
      CloseDocument();
    }
  }
  if (!fifo_.waitForData(1000)) {
    return true;
  }
  std::string fragment = std::move(fifo_.queue.front());
  fifo_.queue.pop_front();
  fifo_.empty = fifo_.queue.empty();
  fifo_.roomAvailable.notify_one();
  fifo_.mutex.unlock();
  queuedBytes_ -= fragment.size();
  if (!documentOpen_) {
    OpenDocument();
  }
  SendString(fragment, false, false);
  return true;
}

void OnvifMetadataSrc::OpenDocument() {
  documentStart_ = osa::TimeStruct(true);
  SendString(kHeader, true, false);
  documentOpen_ = true;
}

void OnvifMetadataSrc::CloseDocument() {
  SendString(kClosingTag, false, true);
  documentOpen_ = false;
}

std::vector<OnvifMetadataSrc::Piece> OnvifMetadataSrc::Cut(std::size_t textSize,
                                                           std::size_t bufferSize,
                                                           bool startOfDocument,
                                                           bool endOfDocument) {
  std::vector<Piece> pieces;
  if (bufferSize == 0) {
    return pieces;
  }
  for (std::size_t at = 0; at < textSize;) {
    const std::size_t n = std::min(textSize - at, bufferSize);
    Piece piece{at, n, startOfDocument && at == 0, false};
    at += n;
    // The document ends with the last piece of its closing tag.
    piece.endOfDocument = endOfDocument && at == textSize;
    pieces.push_back(piece);
  }
  return pieces;
}

void OnvifMetadataSrc::SendString(const std::string& text, bool start_of_document,
                                  bool end_of_document) {
  logger_->Trace("Pushing new metadata buffer: \"%s\"", text.c_str());
  for (const Piece& piece : Cut(text.size(), bufferSize_, start_of_document, end_of_document)) {
    auto* buffer = new Buffer(allocator_->Allocate(bufferSize_), format_);
    buffer->SetTimestamp(documentStart_);
    std::memcpy(buffer->GetDataForWrite(), text.data() + piece.offset, piece.size);
    buffer->ReleaseWritablePtr();
    buffer->Resize(static_cast<std::uint32_t>(piece.size));
    if (piece.size < text.size()) {
      logger_->Trace("Pushing sub-string of length: %d", static_cast<int>(piece.size));
    }
    if (piece.startOfDocument) {
      buffer->GetMetadata().SetValue("startOfDocument", 1);
    }
    if (piece.endOfDocument) {
      buffer->GetMetadata().SetValue("endOfDocument", 1);
    }
    GetSource()->PushBuffer(buffer);
  }
}

}  // namespace tavik::pemberk
