#include "Encoders.h"

// clang-format off
#include <cstdio>
#include <csetjmp>
#include <jpeglib.h>
// clang-format on
#include <x264.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace tavik::platform::chip {

struct H264Encoder::Handle {
  x264_t* encoder = nullptr;
  ~Handle() {
    if (encoder != nullptr)
      x264_encoder_close(encoder);
  }
};

namespace {

int Kbps(int bits_per_second) { return std::max(1, bits_per_second / 1000); }

}  // namespace

H264Encoder::H264Encoder(const H264Settings& settings)
    : settings_(settings),
      handle_(std::make_unique<Handle>()),
      base_frame_rate_(std::max(1, settings.frame_rate)) {
  x264_param_t p;
  if (x264_param_default_preset(&p, "superfast", "zerolatency") != 0)
    throw EncoderError("x264: no such preset");
  p.i_log_level = X264_LOG_NONE;
  p.i_threads = 1;
  p.b_sliced_threads = 0;
  p.i_slice_count = 1;
  p.i_width = settings.width;
  p.i_height = settings.height;
  p.i_csp = X264_CSP_NV12;
  // Constant frame rate: x264 then hands each picture out at once. A later
  // frame-rate change keeps x264's rate and scales the bit rate it is given
  // instead (its bits per picture are what count).
  p.i_fps_num = static_cast<uint32_t>(base_frame_rate_);
  p.i_fps_den = 1;
  p.b_vfr_input = 0;
  p.i_keyint_max = std::max(1, settings.gop);
  p.i_keyint_min = p.i_keyint_max;
  p.i_scenecut_threshold = 0;
  p.b_open_gop = 0;
  p.i_bframe = 0;
  p.i_frame_reference = 1;
  p.rc.i_rc_method = X264_RC_ABR;
  p.rc.i_bitrate = Kbps(settings.bit_rate);
  p.rc.i_vbv_max_bitrate = Kbps(std::max(settings.max_bit_rate, settings.bit_rate));
  p.rc.i_vbv_buffer_size = std::max(1, p.rc.i_vbv_max_bitrate / 2);
  p.rc.i_lookahead = 0;
  p.i_sync_lookahead = 0;
  p.b_repeat_headers = 1;
  p.b_annexb = 1;
  p.b_aud = 0;
  p.b_full_recon = settings.reconstruct ? 1 : 0;
  const char* profile = settings.profile == 66 ? "baseline" : settings.profile == 77 ? "main" : "high";
  if (x264_param_apply_profile(&p, profile) != 0)
    throw EncoderError(std::string("x264: profile ") + profile + " refused");
  handle_->encoder = x264_encoder_open(&p);
  if (handle_->encoder == nullptr)
    throw EncoderError("x264: cannot open an encoder for " + std::to_string(settings.width) + "x" +
                       std::to_string(settings.height));
}

H264Encoder::~H264Encoder() = default;

bool H264Encoder::Encode(const Image& picture, int64_t pts_ms, std::vector<uint8_t>& access_unit,
                         bool& idr, Image* recon) {
  x264_picture_t in;
  x264_picture_init(&in);
  in.img.i_csp = X264_CSP_NV12;
  in.img.i_plane = 2;
  in.img.plane[0] = const_cast<uint8_t*>(picture.Luma(0));
  in.img.i_stride[0] = picture.pitch;
  in.img.plane[1] = const_cast<uint8_t*>(picture.Chroma(0));
  in.img.i_stride[1] = picture.pitch;
  in.i_pts = pts_ms;
  in.i_type = force_idr_ ? X264_TYPE_IDR : X264_TYPE_AUTO;
  force_idr_ = false;
  x264_picture_t out;
  x264_nal_t* nals = nullptr;
  int count = 0;
  const int size = x264_encoder_encode(handle_->encoder, &nals, &count, &in, &out);
  if (size < 0)
    throw EncoderError("x264: encoding failed");
  access_unit.clear();
  if (size == 0)
    return false;
  for (int i = 0; i < count; ++i) {
    // The recording sink expects SPS, PPS and the IDR slice first: the
    // encoder's own SEI stays out.
    if (nals[i].i_type == NAL_SEI)
      continue;
    access_unit.insert(access_unit.end(), nals[i].p_payload, nals[i].p_payload + nals[i].i_payload);
  }
  idr = out.b_keyframe != 0;
  if (recon != nullptr) {
    recon->Allocate(picture.width, picture.height, 32, 24);
    for (int y = 0; y < picture.height; ++y)
      std::memcpy(recon->Luma(y), out.img.plane[0] + static_cast<std::ptrdiff_t>(y) * out.img.i_stride[0],
                  static_cast<std::size_t>(picture.width));
    for (int y = 0; y < picture.height / 2; ++y)
      std::memcpy(recon->Chroma(y), out.img.plane[1] + static_cast<std::ptrdiff_t>(y) * out.img.i_stride[1],
                  static_cast<std::size_t>(picture.width));
  }
  return true;
}

void H264Encoder::SetBitRate(int bit_rate, int max_bit_rate) {
  settings_.bit_rate = bit_rate;
  settings_.max_bit_rate = std::max(max_bit_rate, bit_rate);
  ApplyRates();
}

void H264Encoder::SetFrameRate(int frame_rate) {
  settings_.frame_rate = std::max(1, frame_rate);
  ApplyRates();
}

void H264Encoder::ApplyRates() {
  // x264 counts base_frame_rate_ pictures a second: its rates are scaled so
  // that each picture gets the bits of the channel's real frame rate.
  const double scale = static_cast<double>(base_frame_rate_) / settings_.frame_rate;
  x264_param_t p;
  x264_encoder_parameters(handle_->encoder, &p);
  p.rc.i_bitrate = Kbps(static_cast<int>(settings_.bit_rate * scale));
  p.rc.i_vbv_max_bitrate = Kbps(static_cast<int>(settings_.max_bit_rate * scale));
  p.rc.i_vbv_buffer_size = std::max(1, p.rc.i_vbv_max_bitrate / 2);
  x264_encoder_reconfig(handle_->encoder, &p);
}

namespace {

struct JpegError {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

void OnJpegError(j_common_ptr info) {
  auto* error = reinterpret_cast<JpegError*>(info->err);
  (*info->err->format_message)(info, error->message);
  std::longjmp(error->jump, 1);
}

}  // namespace

std::vector<uint8_t> EncodeJpeg(const Image& picture, int quality) {
  jpeg_compress_struct info;
  JpegError error;
  info.err = jpeg_std_error(&error.manager);
  error.manager.error_exit = OnJpegError;
  unsigned char* buffer = nullptr;
  unsigned long length = 0;
  // Everything that needs freeing after a jump lives outside this frame's
  // automatic C++ objects.
  std::vector<uint8_t> row(static_cast<std::size_t>(picture.width) * 3);
  if (setjmp(error.jump) != 0) {
    jpeg_destroy_compress(&info);
    free(buffer);
    throw EncoderError(std::string("libjpeg: ") + error.message);
  }
  jpeg_create_compress(&info);
  jpeg_mem_dest(&info, &buffer, &length);
  info.image_width = static_cast<JDIMENSION>(picture.width);
  info.image_height = static_cast<JDIMENSION>(picture.height);
  info.input_components = 3;
  info.in_color_space = JCS_YCbCr;
  jpeg_set_defaults(&info);
  // 4:2:0, baseline.
  info.comp_info[0].h_samp_factor = 2;
  info.comp_info[0].v_samp_factor = 2;
  jpeg_set_quality(&info, std::clamp(quality, 1, 100), TRUE);
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < info.image_height) {
    const int y = static_cast<int>(info.next_scanline);
    const uint8_t* luma = picture.Luma(y);
    const uint8_t* chroma = picture.Chroma(y / 2);
    for (int x = 0; x < picture.width; ++x) {
      row[3 * x] = luma[x];
      row[3 * x + 1] = chroma[(x & ~1)];
      row[3 * x + 2] = chroma[(x & ~1) + 1];
    }
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&info, rows, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  std::vector<uint8_t> out(buffer, buffer + length);
  free(buffer);
  return out;
}

}  // namespace tavik::platform::chip
