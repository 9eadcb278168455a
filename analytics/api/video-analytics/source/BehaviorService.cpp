// The runtime's service functions of the behaviour operations: each builds
// its request, runs it and, on success, fills the response.
#include "BehaviorService.h"

#include <string>
#include <vector>

#include "BehaviorRequests.h"
#include "soapH.h"

namespace analyticsapi {

VideoAnalytics__Behavior CreateBehavior(AvailabilityList::const_iterator entry, struct soap* soap) {
  VideoAnalytics__Behavior behavior;
  behavior.soap_default(soap);
  behavior.type = entry->first.Alias();
  behavior.userName = entry->first.Name();
  behavior.availability = static_cast<VideoAnalytics__Availability>(entry->second);
  behavior.supportAdvanceMode = entry->first.SupportsAdvancedMode();
  behavior.fixedPosition = entry->first.FixedCameraPosition();
  return behavior;
}

VideoAnalytics__AvailabilityList* AvailabilityListOf(struct soap* soap,
                                                     const AvailabilityList& visible,
                                                     const AvailabilityList& hidden,
                                                     bool withHidden) {
  if (visible.empty())
    return nullptr;
  auto* list = soap_new_VideoAnalytics__AvailabilityList(soap);
  if (list == nullptr)
    return nullptr;
  for (auto it = visible.begin(); it != visible.end(); ++it)
    list->behavior.push_back(CreateBehavior(it, soap));
  if (withHidden) {
    for (auto it = hidden.begin(); it != hidden.end(); ++it)
      list->hiddenBehavior.push_back(CreateBehavior(it, soap));
  }
  return list;
}

}  // namespace analyticsapi

namespace {

const std::string kNoId;

int Availabilities(struct soap* soap, analyticsapi::BehaviorAvailabilityRequest& request,
                   bool withHidden, _VideoAnalytics__GetBehaviorAvailabilityResponse& response) {
  const int result = request.Execute();
  if (result == 0) {
    analyticsapi::AvailabilityList hidden;
    const analyticsapi::AvailabilityList visible = request.BehaviorAvailabilities(hidden);
    response.behaviors = analyticsapi::AvailabilityListOf(soap, visible, hidden, withHidden);
  }
  return result;
}

}  // namespace

int __VideoAnalytics__GetBehaviorAvailability(
    struct soap* soap, _VideoAnalytics__GetBehaviorAvailability* in,
    _VideoAnalytics__GetBehaviorAvailabilityResponse& response) {
  analyticsapi::GetBehaviorAvailabilityRequest request(in != nullptr ? in->profileId : -1, soap);
  return Availabilities(soap, request, true, response);
}

int __VideoAnalytics__GetBehaviorAvailability2(
    struct soap* soap, _VideoAnalytics__GetBehaviorAvailability2* in,
    _VideoAnalytics__GetBehaviorAvailabilityResponse& response) {
  std::vector<std::string> ids;
  if (in != nullptr && in->activeBehaviors != nullptr)
    ids = in->activeBehaviors->behavior;
  analyticsapi::GetBehaviorAvailability2Request request(ids, soap);
  return Availabilities(soap, request, false, response);
}

int __VideoAnalytics__GetProfileBehavior(struct soap* soap, _VideoAnalytics__GetProfileBehavior* in,
                                         _VideoAnalytics__GetProfileBehaviorResponse& response) {
  analyticsapi::GetProfileBehaviorRequest request(in != nullptr ? in->profileId : 0,
                                                  in != nullptr ? in->behaviorId : kNoId, soap);
  const int result = request.Execute();
  if (result == 0)
    response.config = request.ProfileBehavior();
  return result;
}

int __VideoAnalytics__SetProfileBehavior(struct soap* soap, _VideoAnalytics__SetProfileBehavior* in,
                                         _VideoAnalytics__SetProfileBehaviorResponse&) {
  // An empty document is refused before anything is looked up.
  if (in == nullptr || in->config.empty())
    return soap_sender_fault(soap, "Invalid profile", nullptr);
  analyticsapi::SetProfileBehaviorRequest request(in->profileId, in->behaviorId, in->config, soap);
  return request.Execute();
}

int __VideoAnalytics__DeleteProfileBehavior(struct soap* soap,
                                            _VideoAnalytics__DeleteProfileBehavior* in,
                                            _VideoAnalytics__DeleteProfileBehaviorResponse&) {
  analyticsapi::DeleteProfileBehaviorRequest request(in != nullptr ? in->profileId : 0,
                                                     in != nullptr ? in->behaviorId : kNoId, soap);
  return request.Execute();
}

int __VideoAnalytics__GetDefaultConfiguration(
    struct soap* soap, _VideoAnalytics__GetDefaultConfiguration* in,
    _VideoAnalytics__GetDefaultConfigurationResponse& response) {
  analyticsapi::GetDefaultConfigurationRequest request(in != nullptr ? in->behaviorId : kNoId,
                                                       soap);
  const int result = request.Execute();
  if (result == 0 && !request.Config().empty()) {
    response.config = soap_new_std__string(soap);
    if (response.config != nullptr)
      *response.config = request.Config();
  }
  return result;
}
