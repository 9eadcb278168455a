#pragma once

#include "analytics/ProfileManager.h"

struct soap;
class VideoAnalytics__ProfileList;

namespace analyticsapi {

// The `profileList` of a GetProfileList response, allocated in the context:
// one `profile` per summary in the manager's order (text the name, `id`,
// `active` only for the running profile, `preset` only when set); null for
// no profiles, so that the element is left out.
VideoAnalytics__ProfileList* ProfileListOf(struct soap* soap,
                                           const analytics::ProfileSummaries& profiles);

}  // namespace analyticsapi
