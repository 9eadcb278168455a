#include "ClassPeripherals.h"

#include <cstring>

namespace tavik::platform {

const std::vector<std::pair<std::uint16_t, std::uint16_t>> kImagingPeripherals = {
    {0x0006, 0x0006},  // imgctrl
    {0x0008, 0x000D},  // linear_actuator: the focus lens
    {0x000E, 0x0011},  // day_night (the filter the imaging settings switch)
    {0x0010, 0x0010},  // iris
    {0x001A, 0x001A},  // imaging
    {0x001B, 0x001B},  // white_balance
    {0x001C, 0x001C},  // exposure
    {0x001D, 0x001D},  // day_night
    {0x001F, 0x001F},  // lens_focus
    {0x0020, 0x0020},  // auto_back_focus
    {0x0021, 0x0021},  // zoom
    {0x0022, 0x0022},  // imaging_control_loops
    {0x0023, 0x0023},  // sensor
    {0x0024, 0x0024},  // imaging_pipe_statistics
    {0x002A, 0x002A},  // positioning
    {0x002B, 0x002B},  // triangle_overlay
    {0x002F, 0x002F},  // flicker_correction
    {0x0030, 0x0030},  // spatial_noise_filter
    {0x0031, 0x0031},  // temporal_noise_filter
};

namespace {

constexpr std::uint16_t kImageControl = 0x0006;
constexpr std::uint16_t kDayNight = 0x0011;
constexpr std::uint16_t kAutoBackFocus = 0x0020;
constexpr std::uint16_t kPositioning = 0x002A;
constexpr std::uint16_t kLinearActuator = 0x000D;
constexpr std::uint16_t kNotCalibrated = 32;

struct Parameter {
  std::int32_t current;
  std::int32_t default_value;
  std::int32_t min;
  std::int32_t max;
  std::uint8_t q_bits;
};

std::map<std::uint16_t, Parameter> InitialParameters() {
  std::map<std::uint16_t, Parameter> p;
  p[0x0100] = {0, 0, 0, 3, 0};  // GENERAL_MODE
  p[0x0101] = {0, 0, 0, 1, 0};  // GENERAL_FLIP_HORZ
  p[0x0102] = {0, 0, 0, 1, 0};  // GENERAL_FLIP_VERT
  for (std::uint16_t id = 0x0103; id <= 0x0106; ++id) {
    p[id] = {128, 128, 0, 256, 8};  // brightness, contrast, sharpness, saturation: 0.5 of 0..1
  }
  p[0x0107] = {0, 0, -46080, 46080, 8};  // GENERAL_HUE in degrees
  p[0x0108] = {0, 0, 0, 1, 0};           // GENERAL_WDR
  p[0x0109] = {0, 0, 0, 5, 0};           // GENERAL_ILLUMINANT
  p[0x0200] = {1, 1, 0, 1, 0};           // WB_AUTO_MODE
  for (std::uint16_t id = 0x0201; id <= 0x0203; ++id) {
    p[id] = {0, 0, -256, 256, 8};  // WB_AUTO_OFFSET_*
  }
  for (std::uint16_t id = 0x0204; id <= 0x020c; ++id) {
    // The colour matrix: unity on its diagonal (RR, GG, BB).
    const bool diagonal = id == 0x0204 || id == 0x0208 || id == 0x020c;
    const std::int32_t value = diagonal ? 1 << 16 : 0;
    p[id] = {value, value, -(4 << 16), 4 << 16, 16};
  }
  for (std::uint16_t id = 0x020d; id <= 0x020f; ++id) {
    p[id] = {0, 0, -256, 256, 8};  // WB_MANUAL_OFFSET_*
  }
  p[0x0300] = {0, 0, 0, 2, 0};                         // EXP_MODE
  p[0x0303] = {30 << 8, 30 << 8, 1 << 8, 60 << 8, 8};  // EXP_REQ_FRAMERATE
  p[0x0320] = {33333, 33333, 10, 1000000, 0};          // EXP_MAX_EXPOSURE (us)
  p[0x0321] = {10, 10, 10, 1000000, 0};                // EXP_MIN_EXPOSURE (us)
  p[0x0360] = {0, 0, 0, 2, 0};                         // EXP_FLICKER_CORRECTION
  p[0x0400] = {0, 0, 0, 2, 0};                         // EXP_DN_MODE
  p[0x0401] = {128, 128, 0, 256, 8};                   // EXP_DN_SENSITIVITY
  p[0x0500] = {0, 0, 0, 1, 0};                         // BKLIGHT_COMP_MODE
  p[0x0600] = {115, 115, 26, 256, 8};                  // TONE_GAMMA (0.45)
  p[0x0700] = {0, 0, 0, 1, 0};                         // FOCUS_TEMP_REFOCUS
  p[0x0701] = {0, 0, 0, 1, 0};                         // FOCUS_D_N_REFOCUS
  p[0x0702] = {1, 1, 0, 1, 0};                         // FOCUS_MODE_AUTO
  p[0x0703] = {0, 0, 0, 25600, 8};                     // FOCUS_DAY_POSITION
  p[0x0704] = {0, 0, 0, 25600, 8};                     // FOCUS_NIGHT_POSITION
  p[0x0800] = {0, 0, 0, 25600, 8};                     // ZOOM_POSITION
  p[0x0900] = {0, 0, 0, 1, 0};                         // WINDOW_BLANKING
  for (std::uint16_t id = 0xf000; id <= 0xf008; ++id) {
    p[id] = {1, 1, 0, 1, 0};  // LOOP_ENABLE_*
  }
  return p;
}

std::uint16_t U16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}
std::uint32_t U32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
void Put16(std::vector<std::uint8_t>& out, std::uint32_t value) {
  out.push_back(static_cast<std::uint8_t>(value));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
}
void Put32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  Put16(out, value & 0xFFFF);
  Put16(out, value >> 16);
}

}  // namespace

struct ImagingState {
  std::map<std::uint16_t, Parameter> parameters = InitialParameters();
  bool calibrated = false;
  std::uint8_t focus_idx = 0;
  std::uint16_t focus_region[4] = {0, 0, 1000, 1000};
  std::uint8_t day_night = 0;
  std::uint32_t pan = 0;
  std::int32_t tilt = 0;
  std::uint16_t zoom = 10;
  // The focus lens actuator: position within min..max.
  std::uint32_t focus_position = 150;
  std::uint32_t focus_min = 100;
  std::uint32_t focus_max = 300;
};

std::shared_ptr<ImagingState> NewImagingState() {
  return std::make_shared<ImagingState>();
}

ClassPeripheral::ClassPeripheral(
    std::uint16_t address, std::uint16_t class_id, FrameSink sink,
    std::shared_ptr<ImagingState> state,
    std::shared_ptr<std::map<std::pair<std::uint16_t, std::uint8_t>, std::deque<ScriptedAnswer>>>
        scripts)
    : vcp2Peripheral(nullptr, nullptr, address, class_id, vcp2_version{0, 1}, vcp2_version{0, 1}, 0,
                     0, 0),
      sink_(std::move(sink)),
      state_(std::move(state)),
      scripts_(std::move(scripts)) {}

int ClassPeripheral::messageSend(vcp2_message* frame) {
  Frame out;
  std::memcpy(out.data(), frame, out.size());
  sink_(out);
  return 0;
}

void ClassPeripheral::Respond(const vcp2_message* command,
                              const std::vector<std::uint8_t>& payload) {
  vcp2_message response;
  vcp2_initialize_message_response_struct(command, &response, VCP2_MESSAGE_TYPE_RESPONSE, 0);
  std::memcpy(response.cre.r.pei.payload, payload.data(),
              std::min<std::size_t>(payload.size(), VCP2_MESSAGE_PAYLOAD_SIZE));
  messageSend(&response);
}

void ClassPeripheral::RespondError(const vcp2_message* command, std::uint16_t id,
                                   const std::vector<std::uint8_t>& detail) {
  vcp2_message response;
  vcp2_initialize_message_error_response_struct(command, &response, _peripheralAddress, id);
  std::memcpy(response.cre.r.pei.ei.payload, detail.data(),
              std::min<std::size_t>(detail.size(), VCP2_MESSAGE_ERROR_INFO_PAYLOAD_SIZE));
  messageSend(&response);
}

void ClassPeripheral::Event(std::uint16_t address, std::uint8_t id,
                            const std::vector<std::uint8_t>& payload) {
  vcp2_message event;
  vcp2_initialize_message_struct(&event, address, VCP2_MESSAGE_TYPE_EVENT, id);
  std::memcpy(event.cre.e.payload, payload.data(),
              std::min<std::size_t>(payload.size(), VCP2_MESSAGE_PAYLOAD_SIZE));
  messageSend(&event);
}

void ClassPeripheral::command(vcp2_message* frame) {
  if (frame == nullptr) {
    return;
  }
  auto script = scripts_->find({_peripheralAddress, frame->cre.c.opcode});
  if (script != scripts_->end() && !script->second.empty()) {
    const ScriptedAnswer answer = script->second.front();
    script->second.pop_front();
    if (answer.error) {
      RespondError(frame, answer.error_id, answer.payload);
    } else {
      Respond(frame, answer.payload);
    }
    return;
  }
  if (frame->cre.c.opcode < 0x20) {
    vcp2Peripheral::command(frame);
    return;
  }
  bool handled = false;
  switch (_id) {
    case kImageControl:
      handled = ImageControl(frame);
      break;
    case kDayNight:
      handled = DayNight(frame);
      break;
    case kAutoBackFocus:
      handled = AutoBackFocus(frame);
      break;
    case kPositioning:
      handled = Positioning(frame);
      break;
    case kLinearActuator:
      handled = FocusActuator(frame);
      break;
    default:
      break;
  }
  if (!handled) {
    // Classes without a simulated behaviour take every command.
    Respond(frame, {});
  }
}

bool ClassPeripheral::ImageControl(vcp2_message* frame) {
  const std::uint8_t* in = frame->cre.c.payload;
  auto& state = *state_;
  switch (frame->cre.c.opcode) {
    case 0x20: {  // get_param
      if (in[2] != 0) {
        RespondError(frame, VCP2_COMMON_ERROR_INVALID_PAYLOAD, {2, 0});
        return true;
      }
      auto found = state.parameters.find(U16(in));
      if (found == state.parameters.end()) {
        RespondError(frame, VCP2_COMMON_ERROR_INVALID_PAYLOAD, {0, 0});
        return true;
      }
      const Parameter& p = found->second;
      std::vector<std::uint8_t> out;
      Put16(out, found->first);
      Put32(out, static_cast<std::uint32_t>(p.current));
      Put32(out, static_cast<std::uint32_t>(p.default_value));
      Put32(out, static_cast<std::uint32_t>(p.min));
      Put32(out, static_cast<std::uint32_t>(p.max));
      out.push_back(p.q_bits);
      Respond(frame, out);
      return true;
    }
    case 0x21: {  // set_param
      const auto value = static_cast<std::int32_t>(U32(in + 2));
      auto found = state.parameters.find(U16(in));
      if (in[6] != 0) {
        RespondError(frame, VCP2_COMMON_ERROR_INVALID_PAYLOAD, {6, 0});
      } else if (found == state.parameters.end()) {
        RespondError(frame, VCP2_COMMON_ERROR_INVALID_PAYLOAD, {0, 0});
      } else if (value < found->second.min || value > found->second.max) {
        RespondError(frame, VCP2_COMMON_ERROR_INVALID_PAYLOAD, {2, 0});
      } else {
        found->second.current = value;
        Respond(frame, {});
      }
      return true;
    }
    default:
      break;
  }
  // The other operations carry the device index at 0, but set_focus_region
  // carries it at 8.
  const std::size_t index_at = frame->cre.c.opcode == 0x25 ? 8 : 0;
  if (in[index_at] != 0) {
    RespondError(frame, VCP2_COMMON_ERROR_INVALID_PAYLOAD,
                 {static_cast<std::uint8_t>(index_at), 0});
    return true;
  }
  std::vector<std::uint8_t> out;
  switch (frame->cre.c.opcode) {
    case 0x22:  // get_sensor_dimensions: height, then width
      Put16(out, 1080);
      Put16(out, 1920);
      Respond(frame, out);
      return true;
    case 0x23:  // dump_raw_image
      Put16(out, 0);
      Put32(out, 0x80000000u);
      Put32(out, 1920u * 1080u * 2u);
      Respond(frame, out);
      return true;
    case 0x24:    // trigger_focus
    case 0x28: {  // move_to_zcal
      ++state.focus_idx;
      if (frame->cre.c.opcode == 0x28) {
        state.calibrated = true;
      }
      Respond(frame, {state.focus_idx});
      Event(_peripheralAddress, 0x21, {0, 1});
      Event(_peripheralAddress, 0x21, {0, 0});
      return true;
    }
    case 0x25:  // set_focus_region
      for (int i = 0; i < 4; ++i) {
        state.focus_region[i] = U16(in + 2 * i);
      }
      Respond(frame, {state.focus_idx});
      return true;
    case 0x26:  // get_focus_region
      out = {state.focus_idx, 0};
      for (std::uint16_t corner : state.focus_region) {
        Put16(out, corner);
      }
      Respond(frame, out);
      return true;
    case 0x27:  // get_image_stats
      Put16(out, 0);
      for (std::uint32_t value : {512u, 16u, 1023u, 70000u, 35000u}) {
        Put32(out, value);
      }
      Respond(frame, out);
      return true;
    case 0x29:  // white_balance_macbeth_square
      if (in[1] > 4) {
        RespondError(frame, VCP2_COMMON_ERROR_INVALID_PAYLOAD, {1, 0});
      } else {
        Respond(frame, {});
      }
      return true;
    default:
      return false;
  }
}

bool ClassPeripheral::DayNight(vcp2_message* frame) {
  const std::uint8_t* in = frame->cre.c.payload;
  if (in[0] != 0) {
    RespondError(frame, VCP2_COMMON_ERROR_INVALID_PAYLOAD, {0, 0});
    return true;
  }
  switch (frame->cre.c.opcode) {
    case 0x20:  // set_state
      if (in[1] > 1) {
        RespondError(frame, VCP2_COMMON_ERROR_INVALID_PAYLOAD, {1, 0});
        return true;
      }
      Respond(frame, {});
      if (in[1] != state_->day_night) {
        state_->day_night = in[1];
        // The filter is moved by the imaging pipeline, which reports it.
        Event(kImageControl, 0x20, {0, 1});
        Event(kImageControl, 0x20, {0, 0});
      }
      return true;
    case 0x21:  // get_state
      Respond(frame, {state_->day_night});
      return true;
    default:
      return false;
  }
}

bool ClassPeripheral::AutoBackFocus(vcp2_message* frame) {
  if (frame->cre.c.opcode != 0x20) {
    return false;
  }
  if (frame->cre.c.payload[0] != 0) {
    RespondError(frame, VCP2_COMMON_ERROR_INVALID_PAYLOAD, {0, 0});
  } else if (!state_->calibrated) {
    RespondError(frame, kNotCalibrated);
  } else {
    Respond(frame, {});
    Event(kImageControl, 0x21, {0, 1});
    Event(kImageControl, 0x21, {0, 0});
  }
  return true;
}

bool ClassPeripheral::Positioning(vcp2_message* frame) {
  const std::uint8_t* in = frame->cre.c.payload;
  if (in[0] != 0) {
    RespondError(frame, VCP2_COMMON_ERROR_INVALID_PAYLOAD, {0, 0});
    return true;
  }
  auto& state = *state_;
  std::vector<std::uint8_t> out;
  switch (frame->cre.c.opcode) {
    case 0x20:  // get_position
      Put16(out, 0);
      Put32(out, state.pan);
      Put32(out, static_cast<std::uint32_t>(state.tilt));
      Put16(out, state.zoom);
      Respond(frame, out);
      return true;
    case 0x21: {  // set_position
      const std::uint32_t pan = U32(in + 2);
      const auto tilt = static_cast<std::int32_t>(U32(in + 6));
      const std::uint16_t zoom = U16(in + 18);
      if (pan >= 360000) {
        RespondError(frame, VCP2_COMMON_ERROR_INVALID_PAYLOAD, {2, 0});
        return true;
      }
      if (tilt < -90000 || tilt > 90000) {
        RespondError(frame, VCP2_COMMON_ERROR_INVALID_PAYLOAD, {6, 0});
        return true;
      }
      Respond(frame, {});
      const std::uint8_t pan_moves = pan != state.pan;
      const std::uint8_t tilt_moves = tilt != state.tilt;
      const std::uint8_t zoom_moves = zoom != state.zoom;
      state.pan = pan;
      state.tilt = tilt;
      state.zoom = zoom;
      if (pan_moves || tilt_moves || zoom_moves) {
        Event(_peripheralAddress, 0x20, {0, pan_moves, tilt_moves, zoom_moves});
        Event(_peripheralAddress, 0x20, {0, 0, 0, 0});
      }
      return true;
    }
    default:
      return false;
  }
}

}  // namespace tavik::platform

namespace tavik::platform {

bool ClassPeripheral::FocusActuator(vcp2_message* frame) {
  const std::uint8_t* in = frame->cre.c.payload;
  auto& state = *state_;
  std::vector<std::uint8_t> out;
  switch (frame->cre.c.opcode) {
    case 0x22:  // set_position: the device index at 1
      if (in[1] != 0) {
        RespondError(frame, VCP2_COMMON_ERROR_INVALID_PAYLOAD, {1, 0});
        return true;
      }
      // The lens travels as far as it is told; the range is what the
      // calibration found, not a stop.
      state.focus_position = U32(in + 2);
      Respond(frame, {});
      return true;
    case 0x23:  // get_position
      if (in[0] != 0) {
        RespondError(frame, VCP2_COMMON_ERROR_INVALID_PAYLOAD, {0, 0});
        return true;
      }
      Put16(out, 0);
      Put32(out, state.focus_position);
      Put32(out, state.focus_min);
      Put32(out, state.focus_max);
      Respond(frame, out);
      return true;
    default:
      return false;
  }
}

}  // namespace tavik::platform
