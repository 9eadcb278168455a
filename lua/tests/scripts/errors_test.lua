-- Every error text and type text of a bad call, raised before anything is
-- called; and statuses that stay numbers.
local check = require("check")
require("vmark_core")
require("vmark_api_log")
require("vmark_api_demo")
require("vmark_api_img_param")
require("vmark_api_rtp_stream_config")
local c, log, demo = vmark_core, vmark_api_log, vmark_api_demo

local _, handle = c.vmark_core_logging_init("luaerrors")
local thread = coroutine.create(function() end)
local function noop() end

local function arg_error(name, arg, expected, got)
  return string.format("Error in %s (arg %d), expected '%s' got '%s'", name, arg, expected, got)
end

-- {module, function, expected message, arguments...}
local cases = {
  {c, "vmark_core_init", "Error in vmark_core_init expected 0..0 args, got 1", 1},
  {c, "vmark_core_ipc_deinit", "Error in vmark_core_ipc_deinit expected 1..1 args, got 0"},
  {c, "vmark_core_settings_set_bool_value",
   arg_error("vmark_core_settings_set_bool_value", 2, "unsigned char", "number"), "k", 1},
  {c, "vmark_core_settings_set_bool_value",
   arg_error("vmark_core_settings_set_bool_value", 2, "unsigned char", "string"), "k", "true"},
  {c, "vmark_core_ipc_target_command_receive", "number must not be negative", nil, -1},
  {c, "vmark_core_ipc_initiator_event_receive",
   arg_error("vmark_core_ipc_initiator_event_receive", 2, "unsigned int", "string"), nil, "soon"},
  {c, "vmark_core_ipc_deinit", arg_error("vmark_core_ipc_deinit", 1, "void *", "string"), "x"},
  {c, "vmark_core_ipc_deinit",
   arg_error("vmark_core_ipc_deinit", 1, "void *", "userdata (unknown type)"), io.stdout},
  {c, "vmark_core_ipc_initiator_init",
   arg_error("vmark_core_ipc_initiator_init", 1, "void *", "table"), {}, "x"},
  {c, "vmark_core_ipc_initiator_init",
   arg_error("vmark_core_ipc_initiator_init", 2, "char const *", "boolean"), nil, true},
  {c, "vmark_core_status_to_string",
   arg_error("vmark_core_status_to_string", 1, "vmark_core_status", "boolean"), true},
  {c, "vmark_core_logging_log",
   arg_error("vmark_core_logging_log", 2, "vmark_core_log_priority", "string"), nil, "err", "t"},
  {c, "vmark_core_settings_set_int_value",
   arg_error("vmark_core_settings_set_int_value", 2, "int", "nil"), n = 2, "k", nil},
  {c, "vmark_core_settings_set_double_value",
   arg_error("vmark_core_settings_set_double_value", 2, "double const", "table"), "k", {}},
  {c, "vmark_core_settings_set_string_value",
   arg_error("vmark_core_settings_set_string_value", 1, "char const *", "function"), noop, "v"},
  {c, "vmark_core_settings_set_arrayofint_value",
   arg_error("vmark_core_settings_set_arrayofint_value", 2, "table", "number"), "k", 5},
  {c, "vmark_core_ipc_initiator_response_receive_callback",
   arg_error("vmark_core_ipc_initiator_response_receive_callback", 2,
             "initiator_response_receive_callback", "function"), n = 3, nil, noop, nil},
  {c, "vmark_core_ipc_initiator_event_receive_callback",
   arg_error("vmark_core_ipc_initiator_event_receive_callback", 2,
             "initiator_event_receive_callback", "void *"), n = 3, nil, handle, nil},
  {c, "vmark_core_ipc_target_command_receive_callback",
   arg_error("vmark_core_ipc_target_command_receive_callback", 3, "void *", "thread"),
   nil, nil, thread},
  -- The interface modules.
  {log, "vmark_api_log_get_tags_send", arg_error("vmark_api_log_get_tags_send", 1, "void *",
                                                 "number"), 1, "log"},
  {log, "vmark_api_log_get_tags_send", "Error in vmark_api_log_get_tags_send expected 2..2 args, got 3",
   nil, "log", 1},
  {log, "vmark_api_log_initiator_init",
   arg_error("vmark_api_log_initiator_init", 2, "unsigned char", "number"), n = 3, nil, 1, nil},
  {log, "vmark_core_ipc_initiator_init",
   arg_error("vmark_core_ipc_initiator_init", 1, "void *", "number"), n = 2, 5, nil},
  {vmark_api_img_param, "vmark_api_img_param_get_stream_dim_send", "number must not be negative",
   nil, "img_param", -1, 0},
  {vmark_api_rtp_stream_config, "vmark_api_rtp_stream_config_set_enabled_send",
   arg_error("vmark_api_rtp_stream_config_set_enabled_send", 3, "unsigned char", "number"),
   nil, "rtp", 1},
  {demo, "vmark_api_demo_increment_send_with_timeout",
   arg_error("vmark_api_demo_increment_send_with_timeout", 3, "int", "string"),
   nil, "demo", "soon", 1},
  {demo, "vmark_api_demo_increment_send_async",
   arg_error("vmark_api_demo_increment_send_async", 4,
             "vmark_api_demo_increment_method_callback_func_ptr", "function"),
   n = 5, nil, "demo", 1, noop, nil},
  {demo, "vmark_api_demo___get_target_version___cancel_async",
   arg_error("vmark_api_demo___get_target_version___cancel_async", 2,
             "vmark_api_demo___get_target_version___method_callback_func_ptr", "void *"),
   n = 3, nil, handle, nil},
  {demo, "vmark_api_demo_delayed_event_register_event_handler",
   arg_error("vmark_api_demo_delayed_event_register_event_handler", 2,
             "vmark_api_demo_delayed_event_event_callback_func_ptr", "number"), n = 3, nil, 5, nil},
  {demo, "vmark_api_demo_delayed_event_receive_event",
   arg_error("vmark_api_demo_delayed_event_receive_event", 2, "unsigned char", "nil"), n = 2, nil, nil},
  {demo, "vmark_core_free_string_array",
   arg_error("vmark_core_free_string_array", 1, "char **", "void *"), handle},
  {demo, "vmark_core_free_int_array", arg_error("vmark_core_free_int_array", 1, "table", "number"),
   5},
  {demo, "vmark_core_alloc_int_array", "number must not be negative", -3},
}
for _, case in ipairs(cases) do
  -- n gives the argument count where the last arguments are nil.
  local count = case.n or (table.maxn(case) - 3)
  check.raises(case[3], case[1][case[2]], unpack(case, 4, 3 + count))
end

-- Nils passed explicitly count as arguments.
check.raises(arg_error("vmark_core_ipc_deinit", 1, "void *", "boolean"), c.vmark_core_ipc_deinit,
             false)
check.raises("Error in vmark_core_logging_init expected 1..1 args, got 2",
             c.vmark_core_logging_init, nil, nil)

-- Failures of the core and the IPC come back as statuses, never as errors.
check.eq(c.vmark_core_ipc_deinit(nil), 1, "nil handle")
check.eq({log.vmark_api_log_get_tags_send(nil, "log")}, {1}, "nil initiator: status and nil")
check.eq(c.vmark_core_settings_get_int_value(nil), 1, "nil key")
check.eq(demo.vmark_api_demo_initiator_deinit(nil), 0, "deinit accepts nil")
-- An unsigned number too large for the C type saturates instead of wrapping.
check.eq(type(c.vmark_core_ipc_target_command_receive(nil, 1e20)), "number", "huge wait")

c.vmark_core_logging_deinit(handle)
check.done("errors_test")
