// The PSNR measurement of the PSNR pipeline type: the raw frames of stream 3
// ("yuv") against the decoded frames of stream 6 ("dec_yuv"), luma only.
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <string>
#include <thread>

#include "ImageExch.h"
#include "PsnrMeasure.h"
#include "imagelink/video_settings.h"

namespace tavik::pemberk {

namespace {

// One frame pair handed from the PSNR thread to its worker. `busy` is the
// only handshake: the PSNR thread leaves the frames alone while it is set,
// the worker touches nothing after clearing it.
struct PsnrJob {
  Buffer* frame_a = nullptr;
  Buffer* frame_b = nullptr;
  double result = 0;
  std::atomic<bool> busy{false};
  int dump_index = -1;
  int frame_number = 0;
};

// An open dump file, closed with the object.
class DumpFile {
 public:
  // "<prefix><index>"; nothing for a negative index.
  DumpFile(const char* prefix, int index) {
    if (index < 0) {
      return;
    }
    const std::string path = prefix + std::to_string(index);
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  }
  ~DumpFile() {
    if (fd_ >= 0) {
      ::close(fd_);
    }
  }
  DumpFile(const DumpFile&) = delete;
  DumpFile& operator=(const DumpFile&) = delete;
  void Write(const unsigned char* data, std::size_t size) {
    while (fd_ >= 0 && size > 0) {
      const ssize_t n = ::write(fd_, data, size);
      if (n <= 0) {
        return;
      }
      data += n;
      size -= static_cast<std::size_t>(n);
    }
  }

 private:
  int fd_ = -1;
};

void PsnrWorkerThread(PsnrJob* job) {
  const BufferFormat& a = job->frame_a->GetFormat();
  const int width = a.GetInt("width");
  const int height = a.GetInt("height");
  const int stride_a = a.GetInt("bytesPerRow");
  const int stride_b = job->frame_b->GetFormat().GetInt("bytesPerRow");
  DumpFile file_a("/root/fileA", job->dump_index);
  DumpFile file_b("/root/fileB", job->dump_index);
  PsnrSums sums = SumSquaredLumaErrors(
      {job->frame_a->GetData(), job->frame_a->GetLength()},
      {job->frame_b->GetData(), job->frame_b->GetLength()}, width, height, stride_a, stride_b,
      [&](const unsigned char* row_a, const unsigned char* row_b, std::size_t bytes) {
        file_a.Write(row_a, bytes);
        file_b.Write(row_b, bytes);
        sched_yield();
      });
  if (sums.count != 0) {
    job->result = PsnrFromSums(sums);
  }
  delete job->frame_a;
  delete job->frame_b;
  job->frame_a = nullptr;
  job->frame_b = nullptr;
  job->busy = false;
}

}  // namespace

void ImageExch::PsnrThread(void* context) {
  auto* self = static_cast<ImageExch*>(context);
  core::Logger* log = self->GetLogger();
  Buffer* slot_a = nullptr;
  Buffer* slot_b = nullptr;
  bool error_state = false;
  int counter = 0;
  int dumps = 0;
  PsnrJob job;
  std::thread* worker = nullptr;

  while (self->running_) {
    try {
      if (slot_a == nullptr) {
        self->frame0_q_.TryGetMsg(slot_a, 10);
      }
      if (slot_b == nullptr) {
        self->frame1_q_.TryGetMsg(slot_b, 10);
      }
      if ((self->frame0_q_.Size() > 3 || self->frame1_q_.Size() > 3) && !error_state) {
        log->Error("Psnr entering error state");
        error_state = true;
      }
      if (slot_a == nullptr || slot_b == nullptr) {
        continue;
      }
      int gop = 1;
      get_encode(0, 2, nullptr, nullptr, &gop, nullptr);
      // A GOP length of 0 or less counts as 1: every frame is at position 0.
      counter = (counter + 1) % (gop > 0 ? gop : 1);
      if (!job.busy && !error_state) {
        if (worker != nullptr) {
          worker->join();
          delete worker;
          worker = nullptr;
          log->Error("Psnr frame num %d index %d value %lf", job.frame_number, job.dump_index,
                     job.result);
          job.dump_index = -1;
        }
        job.frame_a = slot_a;
        job.frame_b = slot_b;
        slot_a = slot_b = nullptr;
        job.busy = true;
        job.result = 0;
        job.frame_number = counter;
        int type = 1;
        get_pipeline_type(2, &type, nullptr);
        if (type != 1) {
          job.dump_index = dumps++;
          set_pipeline_type(2, 1, nullptr);
        }
        worker = new std::thread(PsnrWorkerThread, &job);
      } else {
        delete slot_a;
        delete slot_b;
        slot_a = slot_b = nullptr;
      }
    } catch (const std::exception& e) {
      log->Error("Psnr: %s", e.what());
    }
  }
  if (worker != nullptr) {
    worker->join();
    delete worker;
  }
  // Frames held or still queued go back to the front end before it goes.
  delete slot_a;
  delete slot_b;
  Buffer* left = nullptr;
  while (self->frame0_q_.TryGetMsg(left, 0)) {
    delete left;
  }
  while (self->frame1_q_.TryGetMsg(left, 0)) {
    delete left;
  }
}

}  // namespace tavik::pemberk
