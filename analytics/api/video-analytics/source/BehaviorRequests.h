#pragma once

#include <string>

#include "SoapRequest.h"

// The behaviour operations of the VideoAnalytics service. A behaviour is named
// by its maker id or its plug-in id and travels as the maker's behaviour
// document; the profile manager stores it as the rule plug-in's ONVIF module.
// An id that names no installed plug-in is the sender fault "Unsupported
// behavior Id".
namespace analyticsapi {

// The profile's configuration of one behaviour as the maker's document
// (without its XML declaration); empty when the profile has no such
// behaviour or there is no converter for it. A profile whose document is
// empty is the fault "Unsupported behavior Id" too.
class GetProfileBehaviorRequest : public SoapRequest {
 public:
  GetProfileBehaviorRequest(int profileId, const std::string& behaviorId, soap* context)
      : SoapRequest("GetProfileBehavior", context),
        m_profileId(profileId),
        m_behaviorId(behaviorId) {}
  const std::string& ProfileBehavior() const { return m_profileBehavior; }

 protected:
  int DoExecute() override;

 private:
  int m_profileId;
  std::string m_behaviorId;
  std::string m_profileBehavior;
};

// Stores a maker behaviour document in the profile, converted, with the
// document's active flag; an engine configuration the conversion yields is
// stored first. Without a converter the document is stored as sent and
// marked inactive.
class SetProfileBehaviorRequest : public SoapRequest {
 public:
  SetProfileBehaviorRequest(int id, const std::string& behaviorId, const std::string& config,
                            soap* context)
      : SoapRequest("SetProfileBehavior", context),
        m_id(id),
        m_behaviorId(behaviorId),
        m_config(config) {}

 protected:
  int DoExecute() override;

 private:
  int m_id;
  const std::string& m_behaviorId;
  std::string m_config;
};

class DeleteProfileBehaviorRequest : public SoapRequest {
 public:
  DeleteProfileBehaviorRequest(int profileId, const std::string& behaviorId, soap* context)
      : SoapRequest("DeleteProfileBehavior", context),
        m_profileId(profileId),
        m_behaviorId(behaviorId) {}

 protected:
  int DoExecute() override;

 private:
  int m_profileId;
  const std::string& m_behaviorId;
};

// The behaviour plug-in's maker default document, unconverted and without
// its XML declaration; empty when the plug-in has none.
class GetDefaultConfigurationRequest : public SoapRequest {
 public:
  GetDefaultConfigurationRequest(const std::string& behaviorId, soap* context)
      : SoapRequest("GetDefaultConfiguration", context), m_behaviorId(behaviorId) {}
  const std::string& Config() const { return m_config; }

 protected:
  int DoExecute() override;

 private:
  const std::string& m_behaviorId;
  std::string m_config;
};

}  // namespace analyticsapi
