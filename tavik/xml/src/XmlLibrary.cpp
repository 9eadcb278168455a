#include "XmlLibrary.h"

#include <libxml/globals.h>
#include <libxml/xmlerror.h>

#include <mutex>

namespace tavik::xml::impl {
namespace {

void IgnoreGenericError(void* /*context*/, const char* /*format*/, ...) {}
void IgnoreStructuredError(void* /*context*/, xmlErrorPtr /*error*/) {}

}  // namespace

void UseQuietErrors() {
  static std::once_flag once;
  std::call_once(once, [] {
    xmlInitParser();
    xmlThrDefSetGenericErrorFunc(nullptr, IgnoreGenericError);
    xmlThrDefSetStructuredErrorFunc(nullptr, IgnoreStructuredError);
  });
  // libxml2 keeps its handlers per thread; a thread that used it before the
  // defaults above were set still has its own copy.
  xmlSetGenericErrorFunc(nullptr, IgnoreGenericError);
  xmlSetStructuredErrorFunc(nullptr, IgnoreStructuredError);
}

int StreamWrite(void* context, const char* buffer, int length) {
  auto* out = static_cast<std::ostream*>(context);
  out->write(buffer, length);
  return out->bad() ? -1 : length;
}

int StreamClose(void* context) {
  static_cast<std::ostream*>(context)->flush();
  return 0;
}

}  // namespace tavik::xml::impl
