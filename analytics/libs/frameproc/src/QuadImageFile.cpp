#include "analytics/QuadImageFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <string>

// libjpeg's header needs FILE and size_t first.
#include <jpeglib.h>

namespace analytics {

class QuadImageFileImpl {
 public:
  std::string m_name = QuadImageFile::kJpegFilePath;
  bool m_opened = false;
};

namespace {

// libjpeg's own handler ends the process; this one returns to Write.
struct ErrorManager {
  jpeg_error_mgr base;
  std::jmp_buf jump;
};

[[noreturn]] void OnJpegError(j_common_ptr info) {
  (*info->err->output_message)(info);
  std::longjmp(reinterpret_cast<ErrorManager*>(info->err)->jump, 1);
}

// Compresses into `file`; false on a libjpeg error. Kept apart from objects
// with destructors, which longjmp would skip.
bool Compress(FILE* file, const unsigned char* image, int width, int height) {
  jpeg_compress_struct info;
  ErrorManager errors;
  info.err = jpeg_std_error(&errors.base);
  errors.base.error_exit = OnJpegError;
  if (setjmp(errors.jump) != 0) {
    jpeg_destroy_compress(&info);
    return false;
  }
  jpeg_create_compress(&info);
  jpeg_stdio_dest(&info, file);
  info.image_width = static_cast<JDIMENSION>(width);
  info.image_height = static_cast<JDIMENSION>(height);
  info.input_components = 1;
  info.in_color_space = JCS_GRAYSCALE;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, QuadImageFile::kDefaultQuality, TRUE);
  info.dct_method = JDCT_IFAST;
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < info.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(image + static_cast<size_t>(info.next_scanline) *
                                                    static_cast<size_t>(width));
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  return true;
}

}  // namespace

QuadImageFile::QuadImageFile() : m_impl(std::make_unique<QuadImageFileImpl>()) {}
QuadImageFile::~QuadImageFile() = default;

RESULT QuadImageFile::Open() {
  m_impl->m_opened = true;
  return A_OK;
}

RESULT QuadImageFile::Open(const std::string& /*fileName*/) {
  return Open();
}

RESULT QuadImageFile::Close() {
  m_impl->m_opened = false;
  return A_OK;
}

bool QuadImageFile::IsOpen() const {
  return m_impl->m_opened;
}

// The path lies in a folder every user can write to and the engines may run
// as root: the image goes to a new file of our own beside it, which then
// replaces whatever the path named (a link is replaced, not followed).
RESULT QuadImageFile::Write(const unsigned char* image, int width, int height,
                            int /*imageSize*/) const {
  const std::string& path = m_impl->m_name;
  if (image == nullptr || width <= 0 || height <= 0) {
    return F_FAILED;
  }
  std::string temp = path + ".XXXXXX";
  const int fd = mkstemp(temp.data());
  FILE* file = fd < 0 ? nullptr : fdopen(fd, "wb");
  if (file == nullptr) {
    if (fd >= 0) {
      close(fd);
      unlink(temp.c_str());
    }
    std::fprintf(stderr, "can't open %s\n", path.c_str());
    return F_FAILED;
  }
  fchmod(fd, 0644);
  const bool compressed = Compress(file, image, width, height);
  const bool closed = std::fclose(file) == 0;
  if (!compressed || !closed || std::rename(temp.c_str(), path.c_str()) != 0) {
    unlink(temp.c_str());
    std::fprintf(stderr, "can't open %s\n", path.c_str());
    return F_FAILED;
  }
  return A_OK;
}

}  // namespace analytics
