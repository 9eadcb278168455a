#pragma once

// Carries peripheral frames between applications, the router and peripheral
// programs over ZeroMQ.
//
// A handle ("cookie") owns one ZeroMQ context and one poll thread, on which
// every callback runs, one at a time, with the handle's delegate lock held: a
// callback must not send, wait or (un)register on the same handle. Any number
// of threads may share a handle. On the application side a calling thread
// sends on the handle's socket itself (under a lock all threads share) and,
// while it waits, takes in what arrives, its own response among it; what is
// not a waiting caller's response goes to the poll thread's callbacks in
// arrival order, and a caller returns only after the callbacks of what came
// before its response. On the peripheral side the command callback answers
// straight out; other threads queue their frames for the poll thread.
//
// Application side: connects to "ipc:///tmp/sockets/vcp2_app.ipc" (or to
// url + ":6500"). Responses are matched to their command by peripheral
// address, type and uuid; the caller stamps the uuid, normally from
// vcp2_transport_get_uuid. A blocking call waits without a time limit, and a
// caller still waiting when the handle is deinitialised is never woken:
// callers finish their calls before deinit.
//
// Peripheral side: connects to "ipc:///tmp/sockets/vcp2_periph.ipc" (or to
// url + ":6501"), announces its address with "HELLO" and receives every
// command through one callback.
//
// Functions give 0 for success and -1 for failure; a NULL handle gives -1 (or
// NULL, or 0xFFFFFFFF for the uuid) without a log.

#include "vcp2/message/vcp2_frame.h"

#ifdef __cplusplus
extern "C" {
#endif

// Receives a response or event frame (valid only during the call) on the
// handle's poll thread; handle is the application handle.
typedef void (*vcp2_transport_callback)(void* handle, vcp2_message* frame);

// url: "tcp://<router address>" or NULL for the local endpoint. *handle_out
// must be NULL on entry.
int vcp2_transport_init(const char* url, void* log_cookie, void** handle_out);
int vcp2_transport_deinit(void* handle);

// Sends the command and waits for its response, copied into response
// whatever its error flag.
int vcp2_transport_send_command(void* handle, vcp2_message* command, vcp2_message* response);
// Sends the command; the callback gets the response once.
int vcp2_transport_send_command_async(void* handle, vcp2_message* command,
                                      vcp2_transport_callback callback);

// The callback gets every event of the peripheral address. The first callback
// of an address asks the router for its events; registering an equal callback
// again changes nothing.
int vcp2_transport_register_event_callback(void* handle, vcp2_address peripheral_address,
                                           vcp2_transport_callback callback);
// Removes every registration of the callback for the address; the router is
// told to stop once no callback of the address is left.
int vcp2_transport_unregister_event_callback(void* handle, vcp2_address peripheral_address,
                                             vcp2_transport_callback callback);

// 0, 1, 2, ... per handle.
vcp2_uuid vcp2_transport_get_uuid(void* handle);
void* vcp2_transport_get_log_cookie(void* handle);

// Receives a command frame (valid only during the call) on the handle's poll
// thread; handle is the peripheral handle, on which the callback may send.
typedef void (*vcp2_transport_command_callback)(void* handle, vcp2_message* command);

int vcp2_transport_peripheral_init(const char* url, void* log_cookie,
                                   vcp2_transport_command_callback callback, void** handle_out);
int vcp2_transport_peripheral_deinit(void* handle);
// Queues the "HELLO" announcing the address.
int vcp2_transport_peripheral_register(void* handle, vcp2_address address);
// Queues a response or event frame as a "MSG" message.
int vcp2_transport_peripheral_send_message(void* handle, vcp2_message* frame);
void* vcp2_transport_peripheral_get_log_cookie(void* handle);

#ifdef __cplusplus
}  // extern "C"
#endif
