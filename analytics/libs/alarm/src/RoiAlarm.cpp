#include "analytics/alarm/RoiAlarm.h"

// RoiAlarm is a plain value; its accessors are inline.
