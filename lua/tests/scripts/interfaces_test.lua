-- The interface modules in the real interpreter: every module's table, and
-- blocking, split, asynchronous, event and target-version calls on the
-- broker's own targets (broker, log) and on the test targets (demo,
-- audio_param, image_sensor, recording_control).
local check = require("check")

-- Functions and constants of every module: 91 + 7 per method + 4 per event.
local modules = {
  img_param = {294, 27}, audio_param = {182, 6}, rtp_stream_config = {161, 0},
  recording_search = {149, 6}, device_management = {144, 0}, recording_information = {134, 8},
  rtsp_server_config = {133, 0}, recording_control = {130, 14}, log = {123, 0}, demo = {117, 0},
  recording_data_access = {112, 4}, image_sensor = {112, 0}, broker = {109, 0},
  castrel_stream_config = {105, 3}, device_information = {98, 0},
  onvif_metadata_streamer = {98, 0},
}
for name, counts in pairs(modules) do
  local full = "vmark_api_" .. name
  local module = require(full)
  check.truthy(rawequal(module, _G[full]), full .. " is the global")
  local functions, constants = check.counts(module)
  check.eq(functions, counts[1], full .. " functions")
  check.eq(constants, 31 + counts[2], full .. " constants")
  check.truthy(getmetatable(module), full .. " has the module metatable")
  check.eq(type(module.vmark_core_settings_get_all_keys), "function", full .. " carries the core")
end
check.eq(vmark_api_castrel_stream_config.kSignAll, 2, "signing constant")
check.eq(vmark_api_img_param.kImgParamH264ProfileNoChange, -1, "negative constant")
check.eq(vmark_api_recording_control.kRecordingErrorIOFailure, 7, "recording error constant")
check.eq(vmark_api_audio_param.kAudioParamStreamTypeAudio, 5, "audio constant")
check.eq(vmark_api_img_param.vmark_api_img_param_stream_dim_receive_event, nil,
         "no event functions without events")
check.eq(type(vmark_api_demo.vmark_api_demo_delayed_event_receive_event), "function",
         "the event delayed_event")
check.eq(type(vmark_api_demo.vmark_api_demo_delayed_event_cancel_async), "function",
         "the method delayed_event")

local core = require("vmark_core")
local log, broker, demo = vmark_api_log, vmark_api_broker, vmark_api_demo

-- Core arrays in an interface module.
local ints = demo.vmark_core_alloc_int_array(3)
check.eq(swig_type(ints), "int **", "an allocated array is a pointer object")
check.eq(demo.vmark_core_alloc_string_array(2), {}, "a new string array is an empty table")
check.eq(select("#", demo.vmark_core_free_int_array({1, 2})), 0, "free returns nothing")
check.eq(select("#", demo.vmark_core_free_string_array(nil)), 0, "free of nil")

-- A logging handle made by vmark_core serves an interface module.
local _, cookie = core.vmark_core_logging_init("luainterfaces")
local status, initiator = log.vmark_api_log_initiator_init(cookie, false, nil)
check.eq(status, 0, "initiator from a vmark_core logging handle")
check.eq(swig_type(initiator), "void *", "initiator handle type")

-- log (served by the broker): blocking calls, a time-out, an event.
local status, tags = log.vmark_api_log_get_tags_send(initiator, "log")
check.eq(status, 0, "get_tags")
check.eq(type(tags), "table", "tags come back as a table")
check.eq({log.vmark_api_log_get_tags_send_with_timeout(initiator, "nobody", 200)},
         {core.VMARK_CORE_STATUS_IPC_FAILED}, "a time-out gives its status and nil")
local status, watcher = log.vmark_api_log_initiator_init(nil, true, nil)
check.eq(status, 0, "subscribed initiator")
-- The log target keeps levels only for tags it has been asked about.
check.eq({log.vmark_api_log_get_settings_core_send(initiator, "log", "luatag")}, {0, 3, 9, 9},
         "default levels")
check.eventually(function()
  log.vmark_api_log_set_settings_send(initiator, "log", "luatag", "err", "warning", "debug")
  check.sleep(20)
  local status, app, system, console, debug = log.vmark_api_log_new_settings_receive_event(watcher,
                                                                                        false)
  return status == 0 and app == "luatag" and system == 3 and console == 4 and debug == 7
end, 10000, "new_settings reaches the subscribed initiator")
check.eq({log.vmark_api_log_get_settings_core_send(initiator, "log", "luatag")}, {0, 3, 4, 7},
         "get_settings_core")
check.eq({log.vmark_api_log_get_settings_send(initiator, "log", "luatag")},
         {0, "err", "warning", "debug"}, "get_settings")
log.vmark_api_log_register_default_callbacks(watcher)
log.vmark_api_log_unregister_default_callbacks(watcher)
check.eq(log.vmark_api_log_initiator_deinit(watcher), 0, "deinit")

-- broker: arrays of strings and booleans.
local _, b = broker.vmark_api_broker_initiator_init(nil, false, nil)
local status, categories, identifiers, enabled = broker.vmark_api_broker_get_targets_send(b,
    "broker", "demo")
check.eq({status, categories, identifiers, enabled}, {0, {"demo"}, {"demo"}, {true}},
         "get_targets")
check.eq({broker.vmark_api_broker___get_target_version___send(b, "broker")}, {0, 0, 2},
         "broker version")
broker.vmark_api_broker_initiator_deinit(b)

-- demo: blocking, split, asynchronous, events and versions.
local _, d = demo.vmark_api_demo_initiator_init(nil, false, nil)
check.eq({demo.vmark_api_demo_increment_send(d, "demo", 41)}, {0, 41, 42}, "increment")
check.eq({demo.vmark_api_demo_increment_send_with_timeout(d, "demo", 1000, "9.7")}, {0, 9, 10},
         "numeric string input, truncated")
check.eq({demo.vmark_api_demo_increment_send(d, "demo", 4294967295)}, {0, 4294967295, 0},
         "unsigned outputs stay unsigned")
local status, uuid = demo.vmark_api_demo_increment_non_blocking_send(d, "demo", 7)
check.eq(status, 0, "non-blocking send")
check.eq(swig_type(uuid), "void *", "uuid object")
check.eq({demo.vmark_api_demo_increment_receive(d, true, "demo", uuid)}, {0, 7, 8}, "receive")
-- The receive consumed the uuid: a later use is refused like nil.
check.eq(select("#", demo.vmark_api_demo_free_uuid(uuid)), 0, "free_uuid after receive")
check.eq(demo.vmark_api_demo_increment_receive(d, false, "demo", uuid), 1, "uuid released")
local status, uuid = demo.vmark_api_demo_increment_non_blocking_send(d, "demo", 1)
check.eq({demo.vmark_api_demo_increment_receive_with_timeout(d, "demo", 2000, uuid)}, {0, 1, 2},
         "receive with time-out")
local status, lost = demo.vmark_api_demo_increment_non_blocking_send(d, "nobody", 1)
check.eq(demo.vmark_api_demo_increment_receive_with_timeout(d, "nobody", 100, lost),
         core.VMARK_CORE_STATUS_IPC_FAILED, "an unanswered receive times out")
demo.vmark_api_demo_free_uuid(lost)  -- released after a failed receive
check.eq({demo.vmark_api_demo___get_target_version___send(d, "demo")}, {0, 0, 3}, "demo version")
local status, vuuid = demo.vmark_api_demo___get_target_version___non_blocking_send(d, "demo")
check.eq({demo.vmark_api_demo___get_target_version___receive(d, true, "demo", vuuid)}, {0, 0, 3},
         "split version call")
check.eq({demo.vmark_api_demo_get_initiator_version(d)}, {0, 0, 3}, "initiator version")

-- Asynchronous calls without a completion function reach the target but no
-- one is told; the initiator that sent them stays usable for more of them.
local _, a = demo.vmark_api_demo_initiator_init(nil, false, nil)
check.eq(demo.vmark_api_demo_increment_send_async(a, "demo", 1, nil, nil), 0, "send_async")
check.eq(demo.vmark_api_demo___get_target_version___send_async(a, "demo", nil, nil), 0,
         "version send_async")
check.eq(demo.vmark_api_demo_increment_cancel_async(a, nil, nil), 0, "cancel_async")
check.eq(demo.vmark_api_demo___get_target_version___cancel_async(a, nil, nil), 0,
         "version cancel_async")
check.eq(demo.vmark_api_demo_increment_send_async(a, "demo", 2, nil, nil), 0, "send_async again")
check.sleep(200)
check.eq(demo.vmark_api_demo_initiator_deinit(a), 0, "async initiator deinit")

local _, events = demo.vmark_api_demo_initiator_init(nil, true, nil)
local sent = 100
check.eventually(function()
  sent = sent + 1
  demo.vmark_api_demo_delayed_event_send(d, "demo", 0, sent)
  check.sleep(20)
  local status, tag = demo.vmark_api_demo_delayed_event_receive_event(events, false)
  return status == 0 and tag > 100
end, 10000, "delayed_event reaches the subscribed initiator")
-- Events of earlier attempts may still be on their way: let them land, then
-- drop them.
check.sleep(300)
while demo.vmark_api_demo_delayed_event_receive_event(events, false) == 0 do
end
check.eq(demo.vmark_api_demo_delayed_event_send(d, "demo", 100, 7), 0, "event after 100 ms")
check.eq({demo.vmark_api_demo_delayed_event_receive_event(events, true)}, {0, 7},
         "a waiting receive gets it")
check.eq(demo.vmark_api_demo_delayed_event_receive_event(events, false),
         core.VMARK_CORE_STATUS_IPC_FAILED, "nothing more waiting")
demo.vmark_api_demo_delayed_event_register_event_handler(events, nil, nil)
demo.vmark_api_demo_delayed_event_unregister_event_handler(events, nil)
demo.vmark_api_demo_delayed_event_unregister_event_handler_with_context(events, nil, nil)
demo.vmark_api_demo_register_default_callbacks(events)
demo.vmark_api_demo_delayed_event_send(d, "demo", 0, 8)
check.eq({demo.vmark_api_demo_delayed_event_receive_event(events, true)}, {0, 8},
         "default handlers print and the event is still kept")
demo.vmark_api_demo_unregister_default_callbacks(events)
demo.vmark_api_demo_initiator_deinit(events)
check.eq(demo.vmark_api_demo_initiator_deinit(d), 0, "deinit")
check.eq(demo.vmark_api_demo_increment_send(d, "demo", 1), 1, "a released initiator is refused")

-- audio_param: signed settings keyed by an unsigned stream type.
local audio = require("vmark_api_audio_param")
local _, ai = audio.vmark_api_audio_param_initiator_init(nil, false, nil)
local stream, dynamic = audio.kAudioParamStreamTypeAudio, audio.kAudioParamSettingTypeDynamic
check.eq(audio.vmark_api_audio_param_set_audio_volume_send(ai, "audio_param", stream, dynamic, -3),
         0, "set volume")
check.eq({audio.vmark_api_audio_param_get_audio_volume_send(ai, "audio_param", stream, dynamic)},
         {0, -3}, "get volume")
check.eq(audio.vmark_api_audio_param_get_audio_type_send(ai, "audio_param", stream, dynamic),
         core.VMARK_CORE_STATUS_UNSUPPORTED_FUNCTION, "the target's status comes back")
check.eq(({audio.vmark_api_audio_param___get_target_version___send(ai, "audio_param")})[1], 0,
         "audio version")
audio.vmark_api_audio_param_register_default_callbacks(ai)
audio.vmark_api_audio_param_initiator_deinit(ai)

-- image_sensor.
local sensor = require("vmark_api_image_sensor")
local _, si = sensor.vmark_api_image_sensor_initiator_init(nil, false, nil)
check.eq({sensor.vmark_api_image_sensor_get_count_send(si, "image_sensor")}, {0, 1}, "count")
check.eq({sensor.vmark_api_image_sensor_get_dimensions_send(si, "image_sensor", 0)},
         {0, 1920, 1080}, "dimensions")
check.eq({sensor.vmark_api_image_sensor_get_border_send(si, "image_sensor", 0)},
         {0, -8, -4, 8, 4}, "border")
check.eq(sensor.vmark_api_image_sensor_get_dimensions_send(si, "image_sensor", 1), 1,
         "a refused index")
local status, su = sensor.vmark_api_image_sensor_get_count_non_blocking_send(si, "image_sensor")
check.eq({sensor.vmark_api_image_sensor_get_count_receive(si, true, "image_sensor", su)}, {0, 1},
         "split count")
sensor.vmark_api_image_sensor_initiator_deinit(si)

-- recording_control: unsigned values and an event with booleans.
local rec = require("vmark_api_recording_control")
local _, ri = rec.vmark_api_recording_control_initiator_init(nil, false, nil)
local _, rw = rec.vmark_api_recording_control_initiator_init(nil, true, nil)
check.eq(rec.vmark_api_recording_control_set_max_retention_time_send(ri, "recording_control",
                                                                     4294967295, 5), 0,
         "set retention")
check.eq({rec.vmark_api_recording_control_get_max_retention_time_send(ri, "recording_control")},
         {0, 4294967295, 5}, "get retention")
check.eventually(function()
  rec.vmark_api_recording_control_set_recording_streams_send(ri, "recording_control",
                                                             rec.kPrimaryStream, true, false)
  check.sleep(20)
  local result = {rec.vmark_api_recording_control_recording_state_changed_receive_event(rw, false)}
  return result[1] == 0 and result[2] == 1 and result[4] == true and result[6] == false
end, 10000, "recording_state_changed reaches the subscriber")
check.eq({rec.vmark_api_recording_control_get_current_recording_state_send(ri,
                                                                           "recording_control")},
         {0, 1, 0, true, 0, false, 0}, "current state")
rec.vmark_api_recording_control_initiator_deinit(rw)
rec.vmark_api_recording_control_initiator_deinit(ri)

-- A split call, a uuid released unanswered, and the target-version calls of
-- each interface under test.
local function split_and_version(module, iface, target, method, args, expected)
  local p = "vmark_api_" .. iface
  local _, h = module[p .. "_initiator_init"](nil, false, nil)
  local send = module[p .. "_" .. method .. "_non_blocking_send"]
  local status, uuid = send(h, target, unpack(args))
  check.eq(status, 0, iface .. " non-blocking send")
  check.eq({module[p .. "_" .. method .. "_receive"](h, true, target, uuid)}, expected,
           iface .. " receive")
  local _, spare = send(h, target, unpack(args))
  check.eq(select("#", module[p .. "_free_uuid"](spare)), 0, iface .. " free_uuid")
  local _, major, minor = module[p .. "_get_initiator_version"](h)
  check.eq({module[p .. "___get_target_version___send"](h, target)}, {0, major, minor},
           iface .. " target version")
  local _, vuuid = module[p .. "___get_target_version___non_blocking_send"](h, target)
  check.eq({module[p .. "___get_target_version___receive"](h, true, target, vuuid)},
           {0, major, minor}, iface .. " split target version")
  check.eq(module[p .. "_initiator_deinit"](h), 0, iface .. " deinit")
end
split_and_version(log, "log", "log", "get_settings_core", {"luatag"}, {0, 3, 4, 7})
split_and_version(broker, "broker", "broker", "get_targets", {"image_sensor"},
                  {0, {"image_sensor"}, {"image_sensor"}, {true}})
split_and_version(demo, "demo", "demo", "increment", {3}, {0, 3, 4})
split_and_version(audio, "audio_param", "audio_param", "get_audio_volume",
                  {stream, dynamic}, {0, -3})
split_and_version(sensor, "image_sensor", "image_sensor", "get_dimensions", {0}, {0, 1920, 1080})
split_and_version(rec, "recording_control", "recording_control", "get_max_retention_time", {},
                  {0, 4294967295, 5})

-- broker: new_target for each target that registers.
local _, bw = broker.vmark_api_broker_initiator_init(nil, true, nil)
local made = {}
check.eventually(function()
  local _, t = core.vmark_core_ipc_target_init(nil, nil, "luanew", "t" .. (#made + 1))
  made[#made + 1] = t
  check.sleep(50)
  local status, category, identifier, enabled = broker.vmark_api_broker_new_target_receive_event(bw,
                                                                                          false)
  return status == 0 and category == "luanew" and identifier:match("^t%d+$") ~= nil and
         enabled == true
end, 10000, "new_target reaches the subscribed initiator")
for _, t in ipairs(made) do
  core.vmark_core_ipc_deinit(t)
end
broker.vmark_api_broker_initiator_deinit(bw)

log.vmark_api_log_initiator_deinit(initiator)
core.vmark_core_logging_deinit(cookie)
check.done("interfaces_test")
