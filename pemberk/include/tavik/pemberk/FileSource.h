#pragma once

#include <fstream>
#include <memory>

#include "tavik/core/IMemoryAllocator.h"
#include "tavik/pemberk/BasicSourcePlugin.h"
#include "tavik/pemberk/BufferFormat.h"
#include "tavik/pemberk/PemberkEnv.h"

namespace tavik::pemberk {

// Reads "filename" in blocks of "buffer.blocksize.bytes" straight into the
// buffers of its own pool of "buffer.maxcount" and pushes them, the last one
// shortened, until the end of the file ("loop": from the start again) or
// "buffer.total" buffers. Generation waits while the whole pool is in use
// downstream. Runs on its pipeline's runner thread.
class FileSource : public BasicSourcePlugin {
 public:
  FileSource(PemberkEnv* env, const IPluginConfiguration& config);
  ~FileSource() override;

  // Leaves the delay at zero.
  bool OnGenerateBuffer(osa::TimeStruct& delay) override;

 private:
  std::unique_ptr<std::ifstream> input_;
  bool loop_;
  int block_size_;
  int remaining_;
  // Owned by the environment.
  core::IMemoryAllocator* allocator_ = nullptr;
  BufferFormat format_;
};

}  // namespace tavik::pemberk
