#pragma once

#include <libxml/parser.h>

#include <ostream>

namespace tavik::xml::impl {

// Options for every text that comes from outside: no network access, no
// external DTD, no entity substitution (entity references stay references).
constexpr int kSafeParseOptions = XML_PARSE_NONET;

// Initialises libxml2 once and makes its error output quiet, for the calling
// thread and as the default of threads that use libxml2 later. One handler for
// the whole process; it holds nothing that can dangle.
void UseQuietErrors();

// libxml2 output callbacks over a std::ostream passed as the context.
int StreamWrite(void* context, const char* buffer, int length);
int StreamClose(void* context);

}  // namespace tavik::xml::impl
