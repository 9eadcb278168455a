#pragma once

#include <string>

#include "SoapRequest.h"
#include "analytics/ProfileManager.h"

// The profile operations of the VideoAnalytics service: each request calls
// the profile manager once and returns 0, or -1 when the call returned false.
// Scenes travel in the maker's form and are stored in ONVIF form.
namespace analyticsapi {

class GetProfileListRequest : public SoapRequest {
 public:
  explicit GetProfileListRequest(soap* context) : SoapRequest("GetProfileList", context) {}
  const analytics::ProfileSummaries& ProfileList() const { return m_profileList; }

 protected:
  int DoExecute() override;

 private:
  analytics::ProfileSummaries m_profileList;
};

class GetActiveProfileRequest : public SoapRequest {
 public:
  explicit GetActiveProfileRequest(soap* context) : SoapRequest("GetActiveProfile", context) {}
  int ActiveProfileId() const { return m_activeProfileId; }

 protected:
  int DoExecute() override;

 private:
  int m_activeProfileId = -1;
};

class CreateProfileRequest : public SoapRequest {
 public:
  CreateProfileRequest(const std::string& name, soap* context)
      : SoapRequest("CreateProfile", context), m_name(name) {}
  int ProfileId() const { return m_profileId; }

 protected:
  int DoExecute() override;

 private:
  const std::string& m_name;
  int m_profileId = -1;
};

// The operations that name one profile and answer nothing else.
class DeleteProfileRequest : public SoapRequest {
 public:
  DeleteProfileRequest(int profileId, soap* context)
      : SoapRequest("DeleteProfile", context), m_profileId(profileId) {}

 protected:
  int DoExecute() override;

 private:
  int m_profileId;
};

class ExecuteProfileRequest : public SoapRequest {
 public:
  ExecuteProfileRequest(int profileId, soap* context)
      : SoapRequest("ExecuteProfile", context), m_profileId(profileId) {}

 protected:
  int DoExecute() override;

 private:
  int m_profileId;
};

class StopProfileRequest : public SoapRequest {
 public:
  StopProfileRequest(int profileId, soap* context)
      : SoapRequest("StopProfile", context), m_profileId(profileId) {}

 protected:
  int DoExecute() override;

 private:
  int m_profileId;
};

class AlgorithmControlRequest : public SoapRequest {
 public:
  AlgorithmControlRequest(int command, soap* context)
      : SoapRequest("AlgorithmControl", context), m_command(command) {}

 protected:
  int DoExecute() override;

 private:
  int m_command;
};

// The profile's scene analyzer configuration as the maker's scene document
// (without its XML declaration), carrying the profile's name and preset; an
// empty scene when it cannot be converted.
class GetProfileSceneRequest : public SoapRequest {
 public:
  GetProfileSceneRequest(int profileId, soap* context)
      : SoapRequest("GetProfileScene", context), m_profileId(profileId) {}
  const std::string& Scene() const { return m_scene; }

 protected:
  int DoExecute() override;

 private:
  int m_profileId;
  std::string m_scene;
};

// Stores a maker scene document as the profile's scene analyzer
// configuration, with the profile name and camera preset it names. An empty
// name keeps the profile's name; another profile's name is refused.
class SetProfileSceneRequest : public SoapRequest {
 public:
  SetProfileSceneRequest(int profileId, const std::string& scene, soap* context)
      : SoapRequest("SetProfileScene", context), m_profileId(profileId), m_scene(scene) {}

 protected:
  int DoExecute() override;

 private:
  int m_profileId;
  std::string m_scene;
};

// The scene analyzer plug-in's maker default document, unconverted and
// without its XML declaration.
class GetDefaultSceneRequest : public SoapRequest {
 public:
  explicit GetDefaultSceneRequest(soap* context) : SoapRequest("GetDefaultScene", context) {}
  const std::string& Scene() const { return m_scene; }

 protected:
  int DoExecute() override;

 private:
  std::string m_scene;
};

}  // namespace analyticsapi
