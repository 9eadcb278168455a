#pragma once

// Peripheral transactions: the application's view of the peripheral protocol.
//
// vcp2trans_init hands out a transport handle (the application side of the
// peripheral transport) that every transaction takes first. Each class's
// functions are declared in vcp2/trans/vcp2trans_<class>.h: blocking calls
// that return the decoded answer, asynchronous calls whose callback gets it on
// the transport's poll thread, and event (un)registration.
//
// Asynchronous and event bookkeeping is process-wide per class and keyed by
// handle, so several handles in one process keep their answers and events
// apart. Event registrations are not removed when a handle is deinitialised:
// unregister first.
//
// This library calls the transport library without linking it: programs link
// both.

#include "vcp2/message/vcp2_frame.h"
#include "vcp2/message/vcp2_log.h"

#ifdef __cplusplus
extern "C" {
#endif

// As vcp2_transport_init and vcp2_transport_deinit.
int vcp2trans_init(const char* url, void* log_cookie, void** handle_out);
int vcp2trans_deinit(void* handle);

// Logs through the handle's log cookie; nothing for a NULL handle.
void vcp2trans_log_message(void* handle, vcp2_log_priority priority, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// Every routed peripheral of the class, in route order, ended by a 0 entry;
// NULL when nothing matches or the route count cannot be read. Free with
// free(). Blocking: at most 1 + 2 * routes transactions.
vcp2_address* vcp2trans_find_peripheral(void* handle, vcp2_peripheral_id class_id);

// Every (address, device index) of the class whose device id matches, ended
// by an all-zero entry; NULL when there is none. Free with free().
vcp2_device_address* vcp2trans_find_device(void* handle, vcp2_peripheral_id class_id,
                                           vcp2_peripheral_device_id device_id);

#ifdef __cplusplus
}  // extern "C"
#endif
