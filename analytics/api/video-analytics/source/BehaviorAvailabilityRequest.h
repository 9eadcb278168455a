#pragma once

#include <string>
#include <utility>
#include <vector>

#include "SoapRequest.h"
#include "analytics/Manifest.h"

// Which behaviours a client can still add to a profile: every installed rule
// plug-in classified against the active behaviours, by the resources they
// and their engines need, the number of user-selectable behaviours and
// whether they need a fixed camera position. Manifests and settings are read
// on every request.
namespace analyticsapi {

// The numbers are those of the service's `Availability` values.
enum Availability { Unavailable = 0, Available = 1, Active = 2 };

using AvailabilityList = std::vector<std::pair<analytics::Manifest, Availability>>;

class BehaviorAvailabilityRequest : public SoapRequest {
 public:
  // The visible list; the hidden one (the rules the settings list as not
  // user-configurable) is copied into `hidden`.
  AvailabilityList BehaviorAvailabilities(AvailabilityList& hidden) const;

  // With active behaviours that let the camera move, those that need a fixed
  // position become Unavailable; without them, those that do not. Active
  // entries included.
  static void RemoveFixedNoFixedBehaviors(AvailabilityList& availabilities,
                                          bool activeBehaviorsMoveCamera);

 protected:
  BehaviorAvailabilityRequest(const char* name, soap* context) : SoapRequest(name, context) {}

  // Fills both lists for the active behaviours, named by plug-in or maker
  // ids (ids that name no plug-in cost nothing and count as selectable).
  // Always 0.
  int GetAvailabilities(const std::vector<std::string>& activeRules);

 private:
  AvailabilityList m_availabilities;
  AvailabilityList m_hiddenAvailabilities;
};

// For the active behaviours of a stored profile; a negative id means none.
class GetBehaviorAvailabilityRequest : public BehaviorAvailabilityRequest {
 public:
  GetBehaviorAvailabilityRequest(int profileId, soap* context)
      : BehaviorAvailabilityRequest("GetBehaviorAvailability", context), m_profileId(profileId) {}

 protected:
  int DoExecute() override;

 private:
  int m_profileId;
};

// For the behaviours the client names.
class GetBehaviorAvailability2Request : public BehaviorAvailabilityRequest {
 public:
  GetBehaviorAvailability2Request(const std::vector<std::string>& activeBehaviors, soap* context)
      : BehaviorAvailabilityRequest("GetBehaviorAvailability2", context),
        m_activeBehaviors(activeBehaviors) {}

 protected:
  int DoExecute() override;

 private:
  const std::vector<std::string>& m_activeBehaviors;
};

}  // namespace analyticsapi
