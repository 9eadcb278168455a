-- vmark_core in the real interpreter: the module table, conversions, the
-- settings and configuration stores, logging handles and IPC through the
-- broker of this machine.
local check = require("check")
local module = require("vmark_core")
local c = vmark_core

-- The module table.
check.truthy(rawequal(module, c), "require returns the global table")
local functions, constants = check.counts(c)
check.eq(functions, 70, "function count")
check.eq(constants, 31, "constant count")
check.eq(c.VMARK_CORE_STATUS_DISABLED_TARGET, 10, "last status")
check.eq(c.VMARK_CORE_LOG_PRIORITY_NOTSET, 9, "last priority")
check.eq(c.VMARK_CORE_SETTING_TYPE_UNKNOWN, 9, "last setting type")
local meta = getmetatable(c)
check.truthy(meta and type(meta[".get"]) == "table" and type(meta[".set"]) == "table",
             "metatable with .get and .set")
check.eq(c.no_such_name, nil, "absent name reads nil")
c.script_field = 5
check.eq(rawget(c, "script_field"), 5, "assignment stores an ordinary field")

-- Status texts.
local texts = {"no error", "invalid params", "alloc failed", "multi-thread access", "ipc failed",
               "incorrect setting type", "setting not present", "internal exception",
               "unsupported function", "remote function failure", "disabled target"}
for i, text in ipairs(texts) do
  check.eq(c.vmark_core_status_to_string(i - 1), text, "status text " .. (i - 1))
end
check.eq(c.vmark_core_status_to_string(11), nil, "status 11 has no text")
check.eq(c.vmark_core_status_to_string("3"), "multi-thread access", "numeric string status")
check.eq(c.vmark_core_init(), 0, "init")
check.eq(c.vmark_core_deinit(), 0, "deinit")

-- The settings store: closed, then open.
check.eq(c.vmark_core_settings_set_default_int_value("early", 1), 1, "store not open")
check.eq(c.vmark_core_settings_get_all_keys(), nil, "no keys without a store")
check.eq(c.vmark_core_settings_init("luatest"), 0, "settings init")

-- Argument conversions, seen through what the store keeps.
check.eq(c.vmark_core_settings_set_default_string_value("text", 5), 0, "number as string")
check.eq({c.vmark_core_settings_get_string_value("text")}, {0, "5"}, "string from number")
check.eq(c.vmark_core_settings_set_default_int_value("count", "7"), 0, "numeric string as int")
check.eq({c.vmark_core_settings_get_int_value("count")}, {0, 7}, "int from string")
local ints = {{2.9, 2}, {-2.9, -2}, {"12.7", 12}, {1e12, 2147483647}, {-1e12, -2147483648},
              {0 / 0, 0}, {math.huge, 2147483647}}
for _, case in ipairs(ints) do
  check.eq(c.vmark_core_settings_set_int_value("count", case[1]), 0, "set int " .. tostring(case[1]))
  local status, value = c.vmark_core_settings_get_int_value("count")
  check.eq(value, case[2], "int of " .. tostring(case[1]))
end
check.eq(c.vmark_core_settings_set_default_bool_value("flag", true), 0, "bool")
check.eq({c.vmark_core_settings_get_bool_value("flag")}, {0, true}, "bool comes back")
check.eq(c.vmark_core_settings_set_bool_value("flag", false), 0, "bool false")
check.eq({c.vmark_core_settings_get_bool_value("flag")}, {0, false}, "false comes back")
check.eq(c.vmark_core_settings_set_default_double_value("ratio", "1.5"), 0, "double from string")
check.eq({c.vmark_core_settings_get_double_value("ratio")}, {0, 1.5}, "double")
check.eq(c.vmark_core_settings_set_default_json_value("doc", '{"a":1}'), 0, "json")
local status, doc = c.vmark_core_settings_get_json_value("doc")
check.truthy(status == 0 and doc:find('"a"'), "json text comes back")

-- Array settings through the table converters.
local arrays = {
  {"arrayofint", {1, -2, 3}}, {"arrayofstring", {"a", "b,c", "d e"}},
  {"arrayofbool", {true, false}}, {"arrayofdouble", {0.5, 2}}, {"arrayofint", {}},
}
for i, case in ipairs(arrays) do
  local key = "list" .. i
  check.eq(c["vmark_core_settings_set_default_" .. case[1] .. "_value"](key, case[2]), 0,
           "set " .. key)
  local status, values, count = c["vmark_core_settings_get_" .. case[1] .. "_value"](key)
  check.eq(status, 0, "get " .. key)
  check.eq(values, case[2], "values of " .. key)
  check.eq(count, #case[2], "count of " .. key)
end
-- Tables that do not convert reach the store as NULL (status 1).
check.eq(c.vmark_core_settings_set_default_arrayofint_value("bad", {1, 2, x = "y"}), 1,
         "a string key counts as an entry")
check.eq(c.vmark_core_settings_set_default_arrayofint_value("bad", {1, "2"}), 1,
         "a numeric string element")
check.eq(c.vmark_core_settings_set_default_arrayofbool_value("bad", {true, 1}), 1,
         "a number in a bool table")
check.eq(c.vmark_core_settings_does_key_exist("bad"), false, "nothing stored for bad tables")
local status, values = c.vmark_core_settings_get_arrayofint_value("absent")
check.eq(status, c.VMARK_CORE_STATUS_SETTING_NOT_PRESENT, "absent array")
check.eq(values, nil, "absent array is nil")
check.eq({c.vmark_core_settings_get_type("list1")},
         {0, c.VMARK_CORE_SETTING_TYPE_ARRAYOFINT}, "setting type")
check.eq(c.vmark_core_settings_get_int_value("text"), c.VMARK_CORE_STATUS_INCORRECT_SETTING_TYPE,
         "wrong type")
check.eq(c.vmark_core_settings_get_all_keys(),
         {"count", "doc", "flag", "list1", "list2", "list3", "list4", "list5", "ratio", "text"},
         "every key in order")
check.eq(c.vmark_core_settings_delete_key("text"), 0, "delete")
check.eq(c.vmark_core_settings_does_key_exist("text"), false, "deleted")
check.eq(c.vmark_core_settings_does_key_exist("count"), true, "kept")
check.eq(c.vmark_core_debug_get_setting_path(), "/etc/settings", "settings path")
check.eq(c.vmark_core_settings_deinit(), 0, "settings deinit")
check.eq(c.vmark_core_settings_get_int_value("count"), 1, "closed again")
local file = io.open("/etc/settings/luatest")
local saved = file and file:read("*a") or ""
if file then file:close() end
check.truthy(saved:find("list1 = AI1,-2,3", 1, true), "the store's file holds the array")

-- The configuration store reads a file written here.
file = assert(io.open("/etc/settings/CONFIG_luatest", "w"))
file:write("answer = I42\nnames = ASx,y\nwho = Shello\n")
file:close()
check.eq(c.vmark_core_configuration_init("luatest"), 0, "configuration init")
check.eq({c.vmark_core_configuration_get_int_value("answer")}, {0, 42}, "configuration int")
check.eq({c.vmark_core_configuration_get_string_value("who")}, {0, "hello"}, "configuration text")
check.eq({c.vmark_core_configuration_get_arrayofstring_value("names")}, {0, {"x", "y"}, 2},
         "configuration array")
check.eq(c.vmark_core_configuration_get_all_keys(), {"answer", "names", "who"},
         "configuration keys")
check.eq(c.vmark_core_configuration_does_key_exist("who"), true, "configuration key")
check.eq({c.vmark_core_configuration_get_type("answer")}, {0, c.VMARK_CORE_SETTING_TYPE_INT},
         "configuration type")
check.eq(c.vmark_core_configuration_deinit(), 0, "configuration deinit")

-- Logging handles.
local status, log = c.vmark_core_logging_init("luatest")
check.eq(status, 0, "logging init")
check.eq(swig_type(log), "void *", "handle type")
check.eq({c.vmark_core_logging_is_priority_active(log, c.VMARK_CORE_LOG_PRIORITY_ERR)}, {0, 1},
         "errors are logged")
check.eq({c.vmark_core_logging_is_priority_active(log, c.VMARK_CORE_LOG_PRIORITY_DEBUG)}, {0, 0},
         "debug is not")
check.eq(c.vmark_core_logging_log(log, c.VMARK_CORE_LOG_PRIORITY_ERR, "100%s done %n"), 0, "log")
check.eq(c.vmark_core_logging_deinit(log), 0, "logging deinit")
-- A released handle is refused like nil.
check.eq(c.vmark_core_logging_log(log, c.VMARK_CORE_LOG_PRIORITY_ERR, "after"), 0,
         "a released handle writes nothing")

-- IPC through the broker: an initiator and a target of this script.
local status, initiator = c.vmark_core_ipc_initiator_init(nil, nil)
check.eq(status, 0, "initiator init")
local status, target = c.vmark_core_ipc_target_init(nil, nil, "luacat", "one")
check.eq(status, 0, "target init")
check.eq(swig_equals(initiator, initiator), true, "equal to itself")
check.eq(swig_equals(initiator, target), false, "two handles differ")
check.eq(select("#", swig_equals(initiator, 1)), 0, "no result for a non-userdata")

-- The target is reachable once the broker has its registration.
local attempt, got = 0, nil
check.eventually(function()
  attempt = attempt + 1
  local uuid = string.format("00000000-0000-4000-8000-%012d", attempt)
  c.vmark_core_ipc_initiator_command_send(initiator, "luacat", "one", uuid, '{"command":"Ping"}')
  check.sleep(20)
  local status, address, received, payload = c.vmark_core_ipc_target_command_receive(target, 0)
  if status == 0 then
    got = {address = address, uuid = received, payload = payload}
    return true
  end
  return false
end, 10000, "a command reaches the target")
if got then
  check.eq(got.payload, '{"command":"Ping"}', "command payload")
  check.eq(c.vmark_core_ipc_target_response_send(target, got.address, got.uuid,
                                                 '{"response":"Ping","status":0}'), 0,
           "response sent")
  local answer
  repeat
    answer = {c.vmark_core_ipc_initiator_response_receive(initiator, 2000)}
  until answer[1] ~= 0 or answer[4] == got.uuid
  check.eq(answer, {0, "luacat", "one", got.uuid, '{"response":"Ping","status":0}'},
           "the response comes back")
end
check.eq({c.vmark_core_ipc_initiator_response_receive(initiator, 50)},
         {c.VMARK_CORE_STATUS_IPC_FAILED}, "a time-out gives its status and nil")

check.eq(c.vmark_core_ipc_initiator_event_subscribe(initiator, "luacat"), 0, "subscribe")
check.eventually(function()
  c.vmark_core_ipc_target_event_send(target, '{"event":"Tick"}')
  local status, category, payload = c.vmark_core_ipc_initiator_event_receive(initiator, 0)
  return status == 0 and category == "luacat" and payload == '{"event":"Tick"}'
end, 10000, "an event reaches the subscriber")
check.eq(c.vmark_core_ipc_initiator_event_unsubscribe(initiator, "luacat"), 0, "unsubscribe")
check.eq(type(c.vmark_core_ipc_initiator_response_receive_callback(initiator, nil, nil)), "number",
         "clearing a callback gives a status")

check.eq(c.vmark_core_ipc_deinit(target), 0, "target deinit")
check.eq(c.vmark_core_ipc_deinit(initiator), 0, "initiator deinit")
check.eq(c.vmark_core_ipc_deinit(initiator), 1, "a released handle is refused like nil")
check.eq(c.vmark_core_ipc_target_command_receive(target, 0), 1, "no use after deinit")

check.done("core_test")
