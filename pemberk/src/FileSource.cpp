#include "tavik/pemberk/FileSource.h"

#include "tavik/core/BufferPoolAllocator.h"
#include "tavik/osa/Exception.h"

namespace tavik::pemberk {

FileSource::FileSource(PemberkEnv* env, const IPluginConfiguration& config)
    : BasicSourcePlugin(config),
      loop_(config.GetIntOrDefault("loop", 0) != 0),
      block_size_(config.GetIntOrDefault("buffer.blocksize.bytes", 1024)),
      remaining_(config.GetIntOrDefault("buffer.total", -1)) {
  if (block_size_ <= 0) {
    Error("Invalid blocksize");
  }
  const std::string file_name = config.GetStringOrDefault("filename", "");
  if (file_name.empty()) {
    Error("You must provide a valid filename setting");
  }
  input_ = std::make_unique<std::ifstream>(file_name, std::ios_base::in | std::ios_base::binary);
  if (!input_->is_open()) {
    input_.reset();
    Error("Failed to open file " + file_name);
  }
  core::IMemoryAllocator* parent = env->GetDefaultAllocator(core::AllocatorProps::kAddressable);
  const int max_count = config.GetIntOrDefault("buffer.maxcount", 5);
  // The pool needs at least one buffer and counts its waiters in 16 bits.
  if (max_count < 1 || max_count > 65535) {
    Error("Invalid buffer.maxcount");
  }
  allocator_ = env->AddPrivateAllocator(new core::BufferPoolAllocator(
      parent, static_cast<unsigned>(max_count), static_cast<unsigned>(block_size_), true));
}

FileSource::~FileSource() {
  try {
    input_.reset();
  } catch (...) {
    logger_->Error("Failed to dispose of stream");
  }
}

bool FileSource::OnGenerateBuffer(osa::TimeStruct& /*delay*/) {
  if (remaining_ == 0) {
    return false;
  }
  auto buffer =
      std::make_unique<Buffer>(allocator_->Allocate(static_cast<unsigned>(block_size_)), format_);
  input_->read(reinterpret_cast<char*>(buffer->GetDataForWrite()), block_size_);
  buffer->ReleaseWritablePtr();
  buffer->Resize(static_cast<std::uint32_t>(input_->gcount()));
  if (buffer->GetLength() > 0) {
    GetSource()->PushBuffer(buffer.release());
  }
  if (input_->eof() && !input_->bad() && loop_) {
    input_->clear();
    input_->seekg(0);
  }
  if (remaining_ > 0) {
    --remaining_;
  }
  return input_->good();
}

}  // namespace tavik::pemberk
