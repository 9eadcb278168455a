-- The peripheral module through the real router, with the LED and button
-- daemons over periph-sim: blocking and asynchronous calls, error tables,
-- argument narrowing and refusals, events delivered to Lua functions.
local check = require("check")
require("vcp2_message")
local m = vcp2_message

local LED, BUTTON, POWER = 0x2001, 0x2002, 0x200f
local TABLE0, RAW1 = 0x4000, 0x4003

local function control(line)
  -- periph-sim's control socket, one line and its answer.
  local ok = os.execute("python3 -c 'import socket,sys\n" ..
    "s=socket.socket(socket.AF_UNIX)\ns.connect(sys.argv[1])\n" ..
    "s.sendall((sys.argv[2]+\"\\n\").encode())\n" ..
    "sys.exit(0 if s.recv(64).startswith(b\"ok\") else 1)' " ..
    os.getenv("PERIPH_SIM_CONTROL") .. " '" .. line .. "'")
  check.eq(ok, 0, "control " .. line)
end

-- Constants from the descriptions.
check.eq(m.VCP2_LED_0001_PERIPHERAL_ID, 1, "led class id")
check.eq(m.VCP2_TEMPERATURE_CONTROL_0032_PERIPHERAL_ID, 0x32, "last class id")
check.eq(m.VCP2_COMMON_ERROR_SELF_TEST_FAILED, 12, "common error")
check.eq(m.VCP2_EEPROM_PARTITION_TABLE_0013_ERROR_INVALID_TAG_HEADER, 40, "class error")
check.eq(m.VCP2_LOG_PRIORITY_ERR, 3, "log priority")

-- 2413 bound functions, the dispatcher and 533 structure constructors;
-- 649 constants.
local functions, constants = check.counts(m)
check.eq(functions, 2413 + 1 + 533, "function count")
check.eq(constants, 649, "constant count")
check.eq(m.VCP2_PERIPHERAL_DEVICE_ID_EEPROM_PARTITION_TABLE_IMAGER_3_BOARD, 36, "device id")

local log_rc, log = m.vcp2_logging_init("vcp2_test")
check.eq(log_rc, 0, "logging init")
local rc, conn = m.vcp2trans_init(nil, log)
check.eq(rc, 0, "init")

-- Wait until both daemons are routed.
check.eventually(function()
  for _, address in ipairs({LED, BUTTON, POWER, TABLE0, RAW1}) do
    local s, e = m.vcp2trans_common_get_peripheral_info(conn, address)
    if s ~= 0 or e.error_id ~= 0 then return false end
  end
  return true
end, 10000, "daemons routed")

-- Blocking: peripheral info with its version tables.
local status, err, id, api, impl, proto, caps, depth, count, location =
  m.vcp2trans_common_get_peripheral_info(conn, LED)
check.eq(status, 0, "info status")
check.eq(err.error_id, 0, "info error id")
check.eq(err.peripheral_address, nil, "no address without an error")
check.eq(id, 1, "info id")
check.eq(type(api), "table", "api version table")
check.eq(proto.major, 0, "protocol major")
check.eq(proto.minor, 19, "protocol minor")
check.eq(count, 2, "device count")

-- The fake LED remembers what it was set to; narrowed arguments:
-- index 257 -> 1, on 65537 -> 1, duty 300.7 -> 300, address 65537+LED -> LED.
status, err = m.vcp2trans_led_0001_set_state(conn, LED + 65536, 257, 65537, 300.7, 0xFFFF)
check.eq(status, 0, "set state")
check.eq(err.error_id, 0, "set state error")
local on, don, doff
status, err, on, don, doff = m.vcp2trans_led_0001_get_state(conn, LED, 1)
check.eq({status, err.error_id, on, don, doff}, {0, 0, 1, 300, 0xFFFF}, "get state")

-- An error response: the index past the LEDs is an invalid payload at 0.
status, err = m.vcp2trans_led_0001_get_state(conn, LED, 5)
check.eq(err.error_id, m.VCP2_COMMON_ERROR_INVALID_PAYLOAD, "invalid payload id")
check.eq(err.peripheral_address, LED, "error address")
check.eq(err.payload_index, 0, "payload index")
check.truthy(status ~= 0, "error status")

-- Refusals before anything is sent.
check.raises("number must not be negative", m.vcp2trans_led_0001_get_state, conn, LED, -1)
check.raises("number must not be negative", m.vcp2trans_led_0001_get_state, conn, -5, 0)
check.raises("Error in vcp2trans_led_0001_get_state expected 3..3 args, got 2", m.vcp2trans_led_0001_get_state, conn, LED)
check.raises("Error in vcp2trans_common_echo (arg 3), expected 'table' got 'number'", m.vcp2trans_common_echo, conn, LED, 5)
check.raises(
  "Error in vcp2trans_led_0001_get_state_async_lua (arg 3), expected 'function' got 'nil'",
  m.vcp2trans_led_0001_get_state_async_lua, conn, LED, nil, 0)

-- Echo: a byte table filled into a zeroed 22-byte buffer, 22 back.
local payload = {}
for i = 1, 30 do payload[i] = i + 250 end  -- 256 -> 0; past 22 unused
local echoed
status, err, echoed = m.vcp2trans_common_echo(conn, LED, payload)
check.eq(status, 0, "echo status")
check.eq(#echoed, 22, "echo length")
check.eq(echoed[1], 251, "echo first")
check.eq(echoed[6], 0, "echo 256 truncated")
check.eq(echoed[22], 16, "echo last")

-- Asynchronous: results reach Lua only through the dispatcher, on this thread.
local got = {}
check.eq(m.vcp2trans_led_0001_get_state_async_lua(conn, LED, function(...)
  got[#got + 1] = {...}
end, 1), 0, "async start")
check.eq(#got, 0, "nothing before dispatch")
check.eventually(function() m.vcp2trans_dispatch_lua(100); return #got == 1 end, 5000,
  "async result")
check.eq(#got[1], 4, "three values and the error table")
check.eq({got[1][1], got[1][2], got[1][3]}, {1, 300, 0xFFFF}, "async values")
check.eq(got[1][4].error_id, 0, "async error table")

-- Nine arguments for peripheral info; an async error table with its detail.
local info
m.vcp2trans_common_get_peripheral_info_async_lua(conn, BUTTON, function(...)
  info = {n = select("#", ...), ...}
end)
local failed
m.vcp2trans_led_0001_get_state_async_lua(conn, LED, function(a, b, c, e) failed = e end, 9)
check.eventually(function() m.vcp2trans_dispatch_lua(100); return info and failed end, 5000,
  "async info and error")
check.eq(info.n, 9, "info argument count")
check.eq(info[1], 2, "button class id")
check.eq(info[4].minor, 19, "protocol minor async")
check.eq(failed.error_id, 8, "async error id")
check.eq(failed.payload_index, 0, "async payload index")

-- A raising callback: logged and ignored; the next one still runs.
local after = false
m.vcp2trans_common_nop_async_lua(conn, LED, function() error("boom") end, 0)
m.vcp2trans_common_nop_async_lua(conn, LED, function() after = true end, 0)
local top = select("#", 1, 2)
check.eventually(function() m.vcp2trans_dispatch_lua(100); return after end, 5000,
  "callback after a raising one")
check.eq(select("#", 1, 2), top, "stack unchanged")

-- Started in a coroutine that has ended and been collected: the result is
-- delivered on the dispatching state.
local from_coroutine
local co = coroutine.create(function()
  return m.vcp2trans_led_0001_get_state_async_lua(conn, LED, function(on) from_coroutine = on end, 1)
end)
local resumed, started = coroutine.resume(co)
check.eq({resumed, started}, {true, 0}, "started in a coroutine")
co = nil
collectgarbage("collect")
check.eventually(function() m.vcp2trans_dispatch_lua(100); return from_coroutine end, 5000,
  "coroutine result")
check.eq(from_coroutine, 1, "coroutine result value")

-- Events: button presses in order until unregistered.
local presses = {}
local handle = m.vcp2trans_button_0002_state_change_register_callback_lua(conn, BUTTON,
  function(index, pressed) presses[#presses + 1] = {index, pressed} end)
check.truthy(handle ~= nil, "subscription handle")
control("key 256 1")
control("key 256 0")
control("key 373 1")
check.eventually(function() m.vcp2trans_dispatch_lua(100); return #presses >= 3 end, 5000,
  "presses")
check.eq(presses, {{0, 1}, {0, 0}, {1, 1}}, "presses in order")
-- The event callback called by the script itself reaches the subscription
-- through the dispatcher like a real event; an operation context it does not
-- hold is ignored.
m.internal_vcp2trans_button_0002_state_change_event_callback(conn, BUTTON, 7, 1, handle)
check.eq(#presses, 3, "queued, not called")
m.vcp2trans_dispatch_lua(0)
check.eq(presses[4], {7, 1}, "synthesised event")
m.internal_vcp2trans_led_0001_get_state_callback(conn, LED, nil, 1, 2, 3, conn)
m.internal_vcp2trans_led_0001_get_state_callback(conn, LED, nil, 1, 2, 3, nil)
check.eq(m.vcp2trans_dispatch_lua(0), 0, "foreign contexts ignored")
-- Another address or event, or twice: -1 and nothing released.
check.eq(m.vcp2trans_button_0002_state_change_unregister_callback_lua(conn, LED, handle), -1,
  "other address")
check.eq(m.vcp2trans_common_reset_occurred_unregister_callback_lua(conn, BUTTON, handle), -1,
  "other event")
check.eq(m.vcp2trans_button_0002_state_change_unregister_callback_lua(conn, BUTTON, handle), 0,
  "unregister")
check.eq(m.vcp2trans_button_0002_state_change_unregister_callback_lua(conn, BUTTON, handle), -1,
  "second unregister")
control("key 373 0")
check.sleep(300)
m.vcp2trans_dispatch_lua(100)
m.internal_vcp2trans_button_0002_state_change_event_callback(conn, BUTTON, 7, 0, handle)
m.vcp2trans_dispatch_lua(0)
check.eq(#presses, 4, "no presses after unregistration")

-- The plain forms take only nil as their C callback.
check.eq(m.vcp2trans_common_nop_async(conn, LED, nil, nil, 0), 0, "plain async")
check.raises("Error in vcp2trans_common_nop_async (arg 3), expected " ..
  "'vcp2trans_common_nop_callback' got 'function'",
  m.vcp2trans_common_nop_async, conn, LED, function() end, nil, 0)
check.raises("Error in vcp2trans_button_0002_state_change_register_callback (arg 3), " ..
  "expected 'vcp2trans_button_0002_state_change_callback' got 'function'",
  m.vcp2trans_button_0002_state_change_register_callback, conn, BUTTON, function() end, nil)
check.eq(m.vcp2trans_led_0001_register_default_callbacks(conn, LED), 0, "default callbacks")

-- Power: a negative current through a signed output; alerts in order.
control("sysfs bus/i2c/drivers/ina2xx/m0/curr1_input -250")
local current
status, err, current = m.vcp2trans_power_monitor_000f_get_current(conn, POWER, 0)
check.eq({status, err.error_id, current}, {0, 0, -250}, "negative current")
local alerts = {}
local alert_handle = m.vcp2trans_power_monitor_000f_alert_register_callback_lua(conn, POWER,
  function(index, active) alerts[#alerts + 1] = {index, active} end)
check.truthy(alert_handle ~= nil, "alert handle")
control("gpio 40 0")
control("gpio 40 1")
check.eventually(function() m.vcp2trans_dispatch_lua(100); return #alerts >= 2 end, 5000,
  "alerts")
check.eq(alerts, {{0, 1}, {0, 0}}, "alerts in order")
check.eq(m.vcp2trans_power_monitor_000f_alert_unregister_callback_lua(conn, POWER, alert_handle),
  0, "alert unregister")

-- EEPROM class errors: a blank EEPROM has no partition table (38), blocking
-- and asynchronous; a raw read past the device's end overflows (32).
status, err = m.vcp2trans_eeprom_partition_table_0013_get_partition_info(conn, TABLE0, 0)
check.eq({err.error_id, err.peripheral_address}, {38, TABLE0}, "invalid partition table")
check.eq(err.error_id,
  m.VCP2_EEPROM_PARTITION_TABLE_0013_ERROR_INVALID_PARTITION_TABLE, "constant 38")
local table_err
m.vcp2trans_eeprom_partition_table_0013_read_async_lua(conn, TABLE0,
  function(data, e) table_err = e end, 4, 0, 0)
check.eventually(function() m.vcp2trans_dispatch_lua(100); return table_err end, 5000,
  "async eeprom error")
check.eq({table_err.error_id, table_err.peripheral_address}, {38, TABLE0}, "async 38")
local data
status, err, data = m.vcp2trans_eeprom_raw_0012_read(conn, RAW1, 22, 0, 1000)
check.eq({status, err.error_id, #data, data[1], data[22]},
  {0, 0, 22, (1000 * 7) % 256, (1021 * 7) % 256}, "raw read")
status, err = m.vcp2trans_eeprom_raw_0012_read(conn, RAW1, 8, 0, 32768 - 4)
check.eq({err.error_id, err.peripheral_address}, {32, RAW1}, "partition overflow")

-- Discovery returns tables.
local found = m.vcp2trans_find_peripheral(conn, m.VCP2_BUTTON_0002_PERIPHERAL_ID)
check.eq(found, {BUTTON}, "find peripheral")

-- Script texts are logged as they stand, never read as a format.
m.vcp2_log(log, m.VCP2_LOG_PRIORITY_ERR, "script text 100%s %n")
m.vcp2trans_log_message(conn, m.VCP2_LOG_PRIORITY_ERR, "connection text %d%n")
-- A frame and an error record logged field by field.
local frame = m.vcp2_message()
m.vcp2_led_0001_initialize_get_state_command(frame, LED, 1)
m.vcp2_log_message(log, m.VCP2_LOG_PRIORITY_ERR, frame)
local response, record = m.vcp2_message(), m.vcp2_error_common_error()
m.vcp2_common_initialize_invalid_payload_error(response, frame, LED, 0)
m.vcp2_common_retrieve_error(response, record)
m.vcp2_log_error(log, m.VCP2_LOG_PRIORITY_ERR, record)
check.raises("Error in vcp2_log_error (arg 3), expected 'struct vcp2_error_common_error *' " ..
  "got 'struct vcp2_message *'", m.vcp2_log_error, log, 3, frame)
check.eq(m.vcp2trans_deinit(conn), 0, "deinit")
check.eq(m.vcp2_logging_deinit(log), 0, "logging deinit")
check.done("vcp2_test")
