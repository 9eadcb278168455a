#include "analytics/ProfileFaults.h"

namespace analytics {

ClientFault::~ClientFault() = default;
AnalyticsFault::~AnalyticsFault() = default;

}  // namespace analytics
