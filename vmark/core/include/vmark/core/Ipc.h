#pragma once

// The IPC function API: the one way in which programs, the interface base
// classes and the generated API reach the IPC.
//
// An initiator sends commands to a target named by category "/" identifier and
// receives the responses and the events it subscribed to; a target receives
// commands and sends responses and events. Both are opaque cookies, made into
// a variable that holds NULL and released with vmark_core_ipc_deinit.
//
// Threads. An initiator cookie gives every calling thread a transport of its
// own: responses come back only to the thread that sent the command, and
// subscriptions and callbacks belong to the thread that made them. A thread's
// transport is released when the thread ends. A target's commands are taken
// only on the thread that created it; its responses and events may be sent
// from any thread.
//
// Callbacks run on the poll thread of the transport that holds them, with
// copies of the texts that the callback owns and frees with free. Messages
// already queued when a callback is registered are handed to it on the
// registering thread before the registration returns. A callback must not
// release the cookie that calls it, nor register or remove a callback of the
// same kind on it.
//
// Strings handed out are malloc'ed copies the receiver frees with free;
// strings handed in are copied. No function lets an exception out: 1 a
// required argument is NULL (or *cookie not NULL at init), 2 creation failed
// or the calling thread has no transport, 3 a target read from a thread that
// did not create it, 4 nothing valid was sent or received (time-out, callback
// registered, refused subscription), 7 an exception was caught.

#include "vmark/core/Logging.h"
#include "vmark/core/Status.h"

#ifdef __cplusplus
extern "C" {
#endif

// How long blocking calls of the IPC API wait for a response by default, in
// milliseconds.
#define VMARK_CORE_IPC_DEFAULT_TIMEOUT_MS 5000

typedef void (*initiator_response_receive_callback)(char** category, char** identifier, char** uuid,
                                                    char** payload, void* context);
typedef void (*initiator_event_receive_callback)(char** category, char** payload, void* context);
typedef void (*target_command_receive_callback)(char** address, char** uuid, char** payload,
                                                void* context);

// brokerHost NULL or "" selects the broker of this machine (in-process when
// the broker runs in this process, else its ipc endpoints); any other text is
// an endpoint prefix such as "tcp://host", to which ":6001"/":6002" (initiator)
// or ":6003" (target) is appended.
vmark_core_status vmark_core_ipc_initiator_init(void* logCookie, const char* brokerHost,
                                                void** cookie);
vmark_core_status vmark_core_ipc_target_init(void* logCookie, const char* brokerHost,
                                             const char* category, const char* identifier,
                                             void** cookie);
// Stops every poll thread of the cookie and releases it; no callback runs
// after it returns. Not from a callback of the same cookie.
vmark_core_status vmark_core_ipc_deinit(void* cookie);

// 0 when handed to the transport; the response arrives later.
vmark_core_status vmark_core_ipc_initiator_command_send(void* cookie, const char* category,
                                                        const char* identifier, const char* uuid,
                                                        const char* payload);
// wait: milliseconds; negative waits without limit, 0 only takes what is
// already queued. Responses come oldest first, whatever request they answer.
vmark_core_status vmark_core_ipc_initiator_response_receive(void* cookie, int wait, char** category,
                                                            char** identifier, char** uuid,
                                                            char** payload);
// NULL removes the callback.
vmark_core_status vmark_core_ipc_initiator_response_receive_callback(
    void* cookie, initiator_response_receive_callback callback, void* context);
// wait: 0 only takes what is queued; any other value waits until an event
// arrives. category is the sending target's category.
vmark_core_status vmark_core_ipc_initiator_event_receive(void* cookie, unsigned int wait,
                                                         char** category, char** payload);
vmark_core_status vmark_core_ipc_initiator_event_receive_callback(
    void* cookie, initiator_event_receive_callback callback, void* context);
// Events whose sender's address (category "/" identifier) begins with topic.
vmark_core_status vmark_core_ipc_initiator_event_subscribe(void* cookie, const char* topic);
vmark_core_status vmark_core_ipc_initiator_event_unsubscribe(void* cookie, const char* topic);

// wait as for events. address is the initiator's identity text, to be handed
// back unchanged with the response.
vmark_core_status vmark_core_ipc_target_command_receive(void* cookie, unsigned int wait,
                                                        char** address, char** uuid,
                                                        char** payload);
vmark_core_status vmark_core_ipc_target_command_receive_callback(
    void* cookie, target_command_receive_callback callback, void* context);
// Any thread.
vmark_core_status vmark_core_ipc_target_response_send(void* cookie, const char* address,
                                                      const char* uuid, const char* payload);
vmark_core_status vmark_core_ipc_target_event_send(void* cookie, const char* payload);

#ifdef __cplusplus
}  // extern "C"
#endif
