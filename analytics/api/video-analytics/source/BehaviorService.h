#pragma once

#include "BehaviorAvailabilityRequest.h"

struct soap;
class VideoAnalytics__AvailabilityList;
class VideoAnalytics__Behavior;

namespace analyticsapi {

// One `behavior` of an availability answer: `type` the maker id (the
// manifest's alias), `userName` its name, the availability, the advanced
// mode and fixed position flags; `uiFile` and `presentationURL` left out.
VideoAnalytics__Behavior CreateBehavior(AvailabilityList::const_iterator entry, struct soap* soap);

// The `behaviors` of an availability answer, allocated in the context: one
// `behavior` per visible entry, then, with `withHidden`, one
// `hiddenBehavior` per hidden entry. Null when the visible list is empty,
// so that the element is left out whatever is hidden.
VideoAnalytics__AvailabilityList* AvailabilityListOf(struct soap* soap,
                                                     const AvailabilityList& visible,
                                                     const AvailabilityList& hidden,
                                                     bool withHidden);

}  // namespace analyticsapi
