#pragma once

// The whole JSON library: element tree, reader and writer.

#include "json/elements.h"
#include "json/reader.h"
#include "json/writer.h"
