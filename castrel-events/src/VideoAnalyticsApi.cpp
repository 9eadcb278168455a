#include "castrel/events/VideoAnalyticsApi.h"

#include "VmsSoap.h"

namespace castrel::events {
namespace {

std::string Text(const char* text) {
  return text != nullptr ? text : "";
}

}  // namespace

bool VideoAnalyticsApi::IsAssociated(const std::string& preset) const {
  if (preset.empty()) {
    return false;
  }
  Vms::VideoAnalyticsProxy proxy;
  vms::PrepareContext(proxy.soap);
  Vms::_VideoAnalytics__GetProfileList request;
  Vms::_VideoAnalytics__GetProfileListResponse response;
  if (proxy.GetProfileList(endpoint_.c_str(), nullptr, &request, response) != SOAP_OK ||
      response.profileList == nullptr) {
    const bool failed = proxy.soap->error != SOAP_OK;
    throw VideoAnalyticsFault(failed ? Text(::soap_fault_string(proxy.soap)) : "",
                              failed ? Text(::soap_fault_subcode(proxy.soap)) : "",
                              failed ? Text(::soap_fault_detail(proxy.soap)) : "");
  }
  for (const auto& profile : response.profileList->profile) {
    if (profile.preset != nullptr && *profile.preset == preset) {
      return true;
    }
  }
  return false;
}

}  // namespace castrel::events
