// The runtime's service functions of the profile operations: each builds its
// request, runs it and, on success, fills the response.
#include "ProfileService.h"

#include <string>

#include "ProfileRequests.h"
#include "soapH.h"

namespace analyticsapi {

VideoAnalytics__ProfileList* ProfileListOf(struct soap* soap,
                                           const analytics::ProfileSummaries& profiles) {
  if (profiles.empty())
    return nullptr;
  auto* list = soap_new_VideoAnalytics__ProfileList(soap);
  if (list == nullptr)
    return nullptr;
  list->profile.resize(profiles.size());
  for (std::size_t i = 0; i < profiles.size(); ++i) {
    VideoAnalytics__ProfileSummary& out = list->profile[i];
    out.soap_default(soap);
    out.__item = profiles[i].name;
    out.id = profiles[i].id;
    if (profiles[i].active) {
      out.active = soap_new_bool(soap);
      if (out.active != nullptr)
        *out.active = true;
    }
    if (!profiles[i].preset.empty()) {
      out.preset = soap_new_std__string(soap);
      if (out.preset != nullptr)
        *out.preset = profiles[i].preset;
    }
  }
  return list;
}

}  // namespace analyticsapi

using analyticsapi::ProfileListOf;

int __VideoAnalytics__GetProfileList(struct soap* soap, _VideoAnalytics__GetProfileList*,
                                     _VideoAnalytics__GetProfileListResponse& response) {
  analyticsapi::GetProfileListRequest request(soap);
  const int result = request.Execute();
  if (result == 0)
    response.profileList = ProfileListOf(soap, request.ProfileList());
  return result;
}

int __VideoAnalytics__GetActiveProfile(struct soap* soap, _VideoAnalytics__GetActiveProfile*,
                                       _VideoAnalytics__GetActiveProfileResponse& response) {
  analyticsapi::GetActiveProfileRequest request(soap);
  const int result = request.Execute();
  response.profileId = request.ActiveProfileId();
  return result;
}

int __VideoAnalytics__CreateProfile(struct soap* soap, _VideoAnalytics__CreateProfile* in,
                                    _VideoAnalytics__CreateProfileResponse& response) {
  static const std::string kNoName;
  analyticsapi::CreateProfileRequest request(in != nullptr ? in->name : kNoName, soap);
  const int result = request.Execute();
  if (result == 0)
    response.profileId = request.ProfileId();
  return result;
}

int __VideoAnalytics__DeleteProfile(struct soap* soap, _VideoAnalytics__DeleteProfile* in,
                                    _VideoAnalytics__DeleteProfileResponse&) {
  analyticsapi::DeleteProfileRequest request(in != nullptr ? in->profileId : 0, soap);
  return request.Execute();
}

int __VideoAnalytics__ExecuteProfile(struct soap* soap, _VideoAnalytics__ExecuteProfile* in,
                                     _VideoAnalytics__ExecuteProfileResponse&) {
  analyticsapi::ExecuteProfileRequest request(in != nullptr ? in->id : 0, soap);
  return request.Execute();
}

int __VideoAnalytics__StopProfile(struct soap* soap, _VideoAnalytics__StopProfile* in,
                                  _VideoAnalytics__StopProfileResponse&) {
  analyticsapi::StopProfileRequest request(in != nullptr ? in->profileId : 0, soap);
  return request.Execute();
}

int __VideoAnalytics__AlgorithmControl(struct soap* soap, _VideoAnalytics__AlgorithmControl* in,
                                       _VideoAnalytics__AlgorithmControlResponse&) {
  analyticsapi::AlgorithmControlRequest request(in != nullptr ? in->command : 0, soap);
  return request.Execute();
}

int __VideoAnalytics__GetProfileScene(struct soap* soap, _VideoAnalytics__GetProfileScene* in,
                                      _VideoAnalytics__GetProfileSceneResponse& response) {
  analyticsapi::GetProfileSceneRequest request(in != nullptr ? in->profileId : 0, soap);
  const int result = request.Execute();
  if (result == 0)
    response.scene = request.Scene();
  return result;
}

int __VideoAnalytics__SetProfileScene(struct soap* soap, _VideoAnalytics__SetProfileScene* in,
                                      _VideoAnalytics__SetProfileSceneResponse&) {
  analyticsapi::SetProfileSceneRequest request(in != nullptr ? in->profileId : 0,
                                               in != nullptr ? in->scene : std::string(), soap);
  return request.Execute();
}

int __VideoAnalytics__GetDefaultScene(struct soap* soap, _VideoAnalytics__GetDefaultScene*,
                                      _VideoAnalytics__GetDefaultSceneResponse& response) {
  analyticsapi::GetDefaultSceneRequest request(soap);
  const int result = request.Execute();
  if (result == 0)
    response.scene = request.Scene();
  return result;
}
