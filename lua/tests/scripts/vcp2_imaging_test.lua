-- The imaging classes of periph-sim's microcontroller through the real
-- router: signed values, class errors, and an unexpected class error id that
-- only the blocking path reports on standard output.
local check = require("check")
require("vcp2_message")
local m = vcp2_message

local IMGCTRL, WB, ABF = 0x0006, 0x001B, 0x0020

local function control(line)
  local ok = os.execute("python3 -c 'import socket,sys\n" ..
    "s=socket.socket(socket.AF_UNIX)\ns.connect(sys.argv[1])\n" ..
    "s.sendall((sys.argv[2]+\"\\n\").encode())\n" ..
    "sys.exit(0 if s.recv(64).startswith(b\"ok\") else 1)' " ..
    os.getenv("PERIPH_SIM_CONTROL") .. " '" .. line .. "'")
  check.eq(ok, 0, "control " .. line)
end

local rc, conn = m.vcp2trans_init(nil, nil)
check.eq(rc, 0, "init")
check.eventually(function()
  local s, e = m.vcp2trans_common_get_peripheral_info(conn, IMGCTRL)
  return s == 0 and e.error_id == 0
end, 10000, "imaging routed")

-- Signed 32-bit values both ways (GENERAL_HUE); the parameter index goes last.
local status, err = m.vcp2trans_imgctrl_0006_set_param(conn, IMGCTRL, 0x0107, -23040, 0)
check.eq({status, err.error_id}, {0, 0}, "set hue")
local echo, cur, def, min, max, q
status, err, echo, cur, def, min, max, q = m.vcp2trans_imgctrl_0006_get_param(conn, IMGCTRL,
  0x0107, 0)
check.eq({status, err.error_id, echo, cur, def, min, max, q},
  {0, 0, 0x0107, -23040, 0, -46080, 46080, 8}, "get hue")
-- Out of the brightness range: an invalid payload with its index.
status, err = m.vcp2trans_imgctrl_0006_set_param(conn, IMGCTRL, 0x0103, -5, 0)
check.eq({status, err.error_id, err.peripheral_address}, {-1, 8, IMGCTRL}, "brightness -5")
check.truthy(err.payload_index ~= nil, "payload index key")
-- An unsigned parameter id refuses negatives; the signed value takes them.
check.raises("number must not be negative", m.vcp2trans_imgctrl_0006_get_param, conn, IMGCTRL,
  -1, 0)

-- A class error: auto back focus not calibrated (32), blocking and async.
status, err = m.vcp2trans_auto_back_focus_0020_move_calibrated_home(conn, ABF, 0)
check.eq(err.error_id, m.VCP2_AUTO_BACK_FOCUS_0020_ERROR_NOT_CALIBRATED, "not calibrated")
check.eq(err.peripheral_address, ABF, "class error address")
local async_err
m.vcp2trans_auto_back_focus_0020_move_calibrated_home_async_lua(conn, ABF,
  function(e) async_err = e end, 0)
check.eventually(function() m.vcp2trans_dispatch_lua(100); return async_err end, 5000,
  "async class error")
check.eq(async_err.error_id, 32, "async not calibrated")

-- An id of 40 from a class without class errors: the blocking path prints
-- the FAIL line once, the asynchronous one passes it on silently.
control("spi-error 0x001B 0x20 40")
status, err = m.vcp2trans_white_balance_001b_get_manual_mode_enable(conn, WB, 0)
check.eq({err.error_id, err.peripheral_address}, {40, WB}, "blocking id 40")
control("spi-error 0x001B 0x20 40")
local wb_err
m.vcp2trans_white_balance_001b_get_manual_mode_enable_async_lua(conn, WB,
  function(enable, e) wb_err = e end, 0)
check.eventually(function() m.vcp2trans_dispatch_lua(100); return wb_err end, 5000,
  "async id 40")
check.eq({wb_err.error_id, wb_err.peripheral_address}, {40, WB}, "async id 40 table")

-- Common error 2 with its fault id from an imaging class.
control("spi-error 0x001B 0x20 2 3412")
status, err = m.vcp2trans_white_balance_001b_get_manual_mode_enable(conn, WB, 0)
check.eq({err.error_id, err.fault_id}, {2, 0x1234}, "fault exists detail")

-- Movement events in order; a callback may itself run transactions, as it
-- runs on the script's thread.
local moves, inside = {}, {}
local handle = m.vcp2trans_imgctrl_0006_focus_movement_change_register_callback_lua(conn, IMGCTRL,
  function(index, movement)
    moves[#moves + 1] = {index, movement}
    local s, e, echo_param = m.vcp2trans_imgctrl_0006_get_param(conn, IMGCTRL, 0x0107, 0)
    inside[#inside + 1] = {s, e.error_id, echo_param}
  end)
check.truthy(handle ~= nil, "movement handle")
local focus_idx
status, err, focus_idx = m.vcp2trans_imgctrl_0006_trigger_focus(conn, IMGCTRL, 0)
check.eq({status, err.error_id}, {0, 0}, "trigger focus")
check.eventually(function() m.vcp2trans_dispatch_lua(100); return #moves >= 2 end, 5000,
  "movement events")
check.eq(moves, {{0, 1}, {0, 0}}, "movement events in order")
check.eq(inside, {{0, 0, 0x0107}, {0, 0, 0x0107}}, "transactions inside a callback")
-- Once calibrated, the auto back focus succeeds and moves the focus again.
status, err = m.vcp2trans_imgctrl_0006_move_to_zcal(conn, IMGCTRL, 0)
status, err = m.vcp2trans_auto_back_focus_0020_move_calibrated_home(conn, ABF, 0)
check.eq({status, err.error_id}, {0, 0}, "calibrated home")
check.eventually(function() m.vcp2trans_dispatch_lua(100); return #moves >= 6 end, 5000,
  "more movement events")
check.eq(m.vcp2trans_imgctrl_0006_focus_movement_change_unregister_callback_lua(conn, IMGCTRL,
  handle), 0, "movement unregister")

check.eq(m.vcp2trans_deinit(conn), 0, "deinit")
check.done("vcp2_imaging_test")
