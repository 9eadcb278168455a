#pragma once

// What the operations of the recording, replay and search services share:
// the ONVIF operation frame, the "No Tag" checks and allocation in the
// request's memory.

#include <cstddef>
#include <string>
#include <utility>

#include "tavik/vorlan/SoapContext.h"
#include "tavik/vorlan/onvif/OnvifOperation.h"

namespace tavik::vorlan::recording {

template <class Body>
int RunServiceOperation(struct soap* soap, const char* service, const char* operation,
                        Body&& body) {
  return onvif::RunOnvifOperation(soap, std::string(service) + ":" + operation,
                                  std::forward<Body>(body));
}

// "No Tag" (ter:Tag) naming the request.
inline IFaultException Missing() {
  return onvif::MissingPart(Fault::kRequest);
}

template <class T>
void Require(const T* element) {
  if (element == nullptr)
    throw Missing();
}

template <class T>
T* New(const SoapContext& ctx, std::size_t count = 1) {
  return static_cast<T*>(ctx.AllocInit(static_cast<unsigned>(sizeof(T) * count)));
}

}  // namespace tavik::vorlan::recording
