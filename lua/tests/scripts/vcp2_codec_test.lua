-- The peripheral module's structure objects and frame codec, without a
-- router: field access, narrowing and refusals, and frames encoded and
-- decoded byte for byte through the bound codec functions.
local check = require("check")
require("vcp2_message")
local m = vcp2_message

-- 2413 bound functions, the dispatcher and 533 structure constructors.
local functions, constants = check.counts(m)
check.eq(functions, 2413 + 1 + 533, "function count")
check.eq(constants, 649, "constant count")
local families = {}
for name, v in pairs(m) do
  if type(v) == "function" then
    for _, pattern in ipairs({"^internal_.*_callback$",
                              "^vcp2_command_payload_", "^vcp2_response_payload_",
                              "^vcp2_event_payload_", "^vcp2_error_payload_",
                              "^vcp2_error_.*_error_data$", "_retrieve_.*_command$",
                              "_initialize_.*_error$", "_retrieve_error$"}) do
      if name:match(pattern) then
        families[pattern] = (families[pattern] or 0) + 1
        break
      end
    end
  end
end
check.eq({families["^internal_.*_callback$"],
          families["^vcp2_command_payload_"], families["^vcp2_response_payload_"],
          families["^vcp2_event_payload_"], families["^vcp2_error_payload_"],
          families["^vcp2_error_.*_error_data$"], families["_retrieve_.*_command$"],
          families["_initialize_.*_error$"], families["_retrieve_error$"]},
  {264 + 21, 251, 143, 21, 8, 50, 251, 33, 50}, "families")

-- A new frame is zero-filled; nested parts are immutable views into it.
local msg = m.vcp2_message()
check.eq(swig_type(msg), "struct vcp2_message *", "frame type")
check.eq(swig_type(msg.route), "struct vcp2_message_routing *", "route type")
check.eq(swig_type(msg.cre), "union vcp2_message_cre *", "cre type")
check.eq({msg.route.application_address, msg.route.peripheral_address, msg.route.uuid,
          msg.route.type, msg.cre.c.opcode}, {0, 0, 0, 0, 0}, "zeroed frame")
check.raises("This variable is immutable", function() msg.route = 3 end)
check.raises("This variable is immutable", function() msg.cre.r.pei = msg.cre.r.pei end)
check.raises("Error in vcp2_message::vcp2_message expected 0..0 args, got 1", m.vcp2_message, 1)

-- Integer fields: negatives refused, values truncated to the field's width.
local route = msg.route
local cases = {
  {"type", 300, 44}, {"peripheral_address", 65537, 1}, {"uuid", 4294967295, 4294967295},
  {"application_address", 12.9, 12},
}
for _, c in ipairs(cases) do
  route[c[1]] = c[2]
  check.eq(route[c[1]], c[3], "field " .. c[1])
end
check.raises("number must not be negative", function() route.type = -1 end)
check.raises("Error in vcp2_message_routing::uuid (arg 2), expected 'vcp2_uuid' got 'string'",
  function() route.uuid = "x" end)
check.raises("Error in vcp2_message_routing_type_get (arg 1), expected " ..
  "'struct vcp2_message_routing *' got 'number'", getmetatable(route)[".get"].type, 5)
check.raises("Error in vcp2_message_routing::type expected 2..2 args, got 1",
  getmetatable(route)[".set"].type, route)
check.raises("struct vcp2_message_routing * has no field 'typo'", function() route.typo = 1 end)
-- The union's members share their bytes: the event id is the opcode's byte.
msg.cre.c.opcode = 0x42
check.eq({msg.cre.e.id, msg.cre.r.error}, {0x42, 0x42}, "union members overlap")

-- Signed payload fields take negatives; a view keeps its frame alive.
local offset = m.vcp2_command_payload_white_balance_001b_set_auto_red_offset()
offset.offset = -300
check.eq(offset.offset, -300, "signed field")
offset.offset = 40000
check.eq(offset.offset, 40000 - 65536, "signed field truncated")
local view = m.vcp2_message().route
collectgarbage("collect")
view.uuid = 7
check.eq(view.uuid, 7, "view outlives its frame's last name")

-- Array fields read as element pointers; assigning one copies the whole array.
local a, b = m.vcp2_message(), m.vcp2_message()
m.vcp2_common_initialize_echo_command(a, 0x2001, {1, 2, 3})
check.eq(swig_type(a.cre.c.payload), "uint8_t *", "payload pointer")
b.cre.c.payload = a.cre.c.payload
check.eq(m.vcp2_common_retrieve_echo_command(b),
  {1, 2, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "array copied")
check.raises("Error in vcp2_message_cre_c::payload (arg 2), expected 'uint8_t *' got 'nil'",
  function() b.cre.c.payload = nil end)
check.raises("Error in vcp2_message_cre_e::payload (arg 2), expected 'uint8_t *' got " ..
  "'uint16_t *'", function()
    local aliases = m.vcp2_response_payload_common_get_aliases()
    b.cre.e.payload = aliases.alias
  end)

-- Command, response and peripheral-side decoding: values keep their widths.
local cmd, rsp = m.vcp2_message(), m.vcp2_message()
m.vcp2_led_0001_initialize_set_state_command(cmd, 0x2001 + 65536, 257, 1, 300.7, 0xFFFF)
check.eq({cmd.route.peripheral_address, cmd.route.type, cmd.cre.c.opcode},
  {0x2001, 0, m.VCP2_LED_0001_COMMAND_SET_STATE}, "command route")
check.eq({m.vcp2_led_0001_retrieve_set_state_command(cmd)}, {1, 1, 300, 0xFFFF}, "command values")
cmd.route.application_address = 0x0102
cmd.route.uuid = 99
m.vcp2_led_0001_initialize_get_state_response(rsp, cmd, 1, 300, 65535)
check.eq({rsp.route.application_address, rsp.route.uuid, rsp.route.type},
  {0x0102, 99, 1}, "response copies the command's route")
check.eq({m.vcp2_led_0001_retrieve_get_state_response(rsp)}, {0, 1, 300, 65535}, "response")
check.raises("number must not be negative", m.vcp2_led_0001_initialize_set_state_command, cmd,
  0x2001, -1, 0, 0, 0)
check.raises("Error in vcp2_led_0001_retrieve_get_state_response (arg 1), expected " ..
  "'struct vcp2_message *' got 'struct vcp2_message_routing *'",
  m.vcp2_led_0001_retrieve_get_state_response, cmd.route)

-- Version outputs as tables; signed outputs negative.
m.vcp2_common_initialize_get_peripheral_info_response(rsp, cmd, 1, {major = 1, minor = 2},
  {major = 3, minor = 4}, {major = 0, minor = 19}, 1, 8, 2, 0)
local rc, id, api, impl, proto = m.vcp2_common_retrieve_get_peripheral_info_response(rsp)
check.eq({rc, id, api.major, api.minor, impl.minor, proto.minor}, {0, 1, 1, 2, 4, 19}, "versions")
local info = m.vcp2_response_payload_common_get_peripheral_info()
check.eq(swig_type(info.api), "struct vcp2_version *", "version field")
m.vcp2_power_monitor_000f_initialize_get_current_response(rsp, cmd, -250)
check.eq({m.vcp2_power_monitor_000f_retrieve_get_current_response(rsp)}, {0, -250}, "signed")

-- Events.
local ev = m.vcp2_message()
m.vcp2_button_0002_initialize_state_change_event(ev, 0x2002, 1, 1)
check.eq({ev.route.type, ev.cre.e.id}, {2, m.VCP2_BUTTON_0002_EVENT_STATE_CHANGE}, "event frame")
check.eq({m.vcp2_button_0002_retrieve_state_change_event(ev)}, {1, 1}, "event values")

-- Errors: common with detail, class with three details, read into records.
m.vcp2_common_initialize_invalid_payload_error(rsp, cmd, 0x2001, 3)
local common = m.vcp2_error_common_error()
check.eq(m.vcp2_common_retrieve_error(rsp, common), 0, "common record")
check.eq({common.id, common.error_peripheral_address, common.data.invalid_payload.payload_index},
  {8, 0x2001, 3}, "common record fields")
check.eq(m.vcp2_led_0001_retrieve_get_state_response(rsp), -1, "error response")
m.vcp2_calibration_0015_initialize_efl_out_of_range_error(rsp, cmd, 0x15, 700, 100, 600)
local cal = m.vcp2_error_calibration_0015_error()
check.eq(m.vcp2_calibration_0015_retrieve_error(rsp, cal), 0, "class record")
local d = cal.data.efl_out_of_range
check.eq({cal.id, d.efl_cal_value, d.min, d.max}, {34, 700, 100, 600}, "class record details")
check.raises("Error in vcp2_calibration_0015_retrieve_error (arg 2), expected " ..
  "'struct vcp2_error_calibration_0015_error *' got 'struct vcp2_error_common_error *'",
  m.vcp2_calibration_0015_retrieve_error, rsp, common)

-- The frame writers: response first, then the command.
m.vcp2_initialize_message_struct(cmd, 0x30, 0, 0x21)
check.eq({cmd.route.peripheral_address, cmd.cre.c.opcode}, {0x30, 0x21}, "message struct")
m.vcp2_initialize_message_error_response_struct(rsp, cmd, 0x31, 40)
check.eq({rsp.route.peripheral_address, rsp.cre.r.error, rsp.cre.r.pei.ei.peripheral_address,
          rsp.cre.r.pei.ei.id}, {0x30, 1, 0x31, 40}, "error response struct")
m.vcp2_initialize_message_response_struct(rsp, cmd, 1, 0x21)
check.eq({rsp.cre.r.error, rsp.cre.r.pei.ei.id}, {0, 0}, "response struct")
check.raises("Error in vcp2_initialize_message_struct (arg 3), expected 'vcp2_message_type' " ..
  "got 'nil'", m.vcp2_initialize_message_struct, cmd, 0, nil, 0)

-- Nil frames are NULL and ignored by the codec.
check.eq(m.vcp2_led_0001_retrieve_get_state_response(nil), -1, "nil frame")
check.done("vcp2_codec_test")
