#pragma once

// What the VMS clients share: the generated proxies (namespace Vms, compiled
// without their own SOAP header and fault, which the program's env module
// provides), the header entry every call but the analytics one carries, the
// call limits and the fault text.

#include <string>

// The env types first, with their global header and fault: the namespaced
// clients are compiled with WITH_NOGLOBAL, which would hide them. The runtime
// and the env module (linked by the process, not the library) keep their
// default visibility: the runtime's context already names the global header
// and fault, so they cannot be hidden.
#include "stdsoap2.h"
#pragma push_macro("WITH_NOGLOBAL")
#undef WITH_NOGLOBAL
#include "envStub.h"
#pragma pop_macro("WITH_NOGLOBAL")

// Nothing generated leaves the library: the clients' classes (their vtables
// and type information included) stay hidden like the generated code.
#pragma GCC visibility push(hidden)

#include "VmsDeviceRegistryProxy.h"
#include "VmsSystemLogProxy.h"
#include "VmsSystemManagerLocatorProxy.h"
#include "VmsVideoAnalyticsProxy.h"

namespace castrel::events::vms {

// The "evHeader" of one service: userID 0 and the device's UDN. Lives on
// the caller's stack for the length of the call.
class EvHeader {
 public:
  enum Service { kDeviceRegistry, kSystemLog, kSystemManagerLocator };
  EvHeader(Service service, const std::string& ucn);
  // Points the context's header at this one.
  void Attach(struct soap* soap) { soap->header = &header_; }

 private:
  ::VmsEvHeader entry_;
  ::SOAP_ENV__Header header_;
};

// Sets the connect, send and receive limits of a fresh context, and reads
// answers as plain trees: the services answer document/literal, so an "id"
// attribute (a profile's number) is data, never a multi-reference id for the
// runtime to resolve between elements of different types.
void PrepareContext(struct soap* soap);
// The fault string of a failed call; "Unknown" when it has none.
std::string FaultText(struct soap* soap);

}  // namespace castrel::events::vms

#pragma GCC visibility pop
