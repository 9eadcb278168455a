#pragma once

// Requests and records of the USB alarm and relay board's character device
// "/dev/vantrel_vuar". Every field is an unsigned 32-bit number in host order.

#include <linux/ioctl.h>
#include <stdint.h>

#define VUAR_ALARM 1
#define VUAR_CONFIGURATION 2

typedef struct vuar_state {
  uint32_t index;
  uint32_t state;
} vuar_state;

typedef struct vuar_info {
  uint32_t index;
  char name[16];
  uint32_t value;
} vuar_info;

typedef struct vuar_alarm_params {
  uint32_t index;
  uint32_t flags;  // bits 0, 1 and 2
  uint32_t value;
} vuar_alarm_params;

typedef struct vuar_relay_params {
  uint32_t index;
  uint32_t param1;
  uint32_t param2;
  uint32_t param3;
} vuar_relay_params;

// What the device delivers once it is readable.
typedef struct vuar_event {
  uint32_t type;  // VUAR_ALARM or VUAR_CONFIGURATION
  uint32_t index;
  uint32_t state;
} vuar_event;

#define VUAR_IOC_TYPE 'p'
#define VUAR_REGISTER_EVENT _IOW(VUAR_IOC_TYPE, 0, uint32_t)
#define VUAR_UNREGISTER_EVENT _IOW(VUAR_IOC_TYPE, 1, uint32_t)
#define VUAR_GET_ALARM_STATE _IOWR(VUAR_IOC_TYPE, 2, vuar_state)
#define VUAR_GET_ALARM_COUNT _IOR(VUAR_IOC_TYPE, 3, uint32_t)
#define VUAR_GET_ALARM_INFO _IOWR(VUAR_IOC_TYPE, 4, vuar_info)
#define VUAR_GET_ALARM_PARAMS _IOWR(VUAR_IOC_TYPE, 5, vuar_alarm_params)
#define VUAR_SET_ALARM_PARAMS _IOWR(VUAR_IOC_TYPE, 6, vuar_alarm_params)
#define VUAR_GET_RELAY_COUNT _IOR(VUAR_IOC_TYPE, 7, uint32_t)
#define VUAR_GET_RELAY_INFO _IOWR(VUAR_IOC_TYPE, 8, vuar_info)
#define VUAR_GET_RELAY_PARAMS _IOWR(VUAR_IOC_TYPE, 9, vuar_relay_params)
#define VUAR_SET_RELAY_PARAMS _IOWR(VUAR_IOC_TYPE, 10, vuar_relay_params)
#define VUAR_GET_RELAY_STATE _IOWR(VUAR_IOC_TYPE, 11, vuar_state)
#define VUAR_SET_RELAY_STATE _IOWR(VUAR_IOC_TYPE, 12, vuar_state)
#define VUAR_TRIGGER_RELAY _IOW(VUAR_IOC_TYPE, 13, uint32_t)

#ifdef __cplusplus
static_assert(sizeof(vuar_info) == 24 && sizeof(vuar_event) == 12,
              "records as the driver has them");
#endif
