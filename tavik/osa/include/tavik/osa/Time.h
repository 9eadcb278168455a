#pragma once

// The framework's time vocabulary in one include.
#include "tavik/osa/DateTime.h"
#include "tavik/osa/ITimeSource.h"
#include "tavik/osa/TimeSpan.h"
#include "tavik/osa/TimeStruct.h"
