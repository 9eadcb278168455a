#include "conversion/abandonedobject/Config.h"

namespace profile_conversion::abandonedobject {

std::string Behaviour::Id() {
  return "com.vantrel.rule.abandonedobject";
}

const char* const Behaviour::kTemplate =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?><behavior version=\"2.0\" "
    "id=\"urn:vantrel-com:AlgorithmId:AbandonedObject:1\" active=\"0\" advanceMode=\"0\">"
    "<minPoints>3</minPoints><maxPoints>6</maxPoints><sensitivity>5</sensitivity>"
    "<objectSizeFilters reqd=\"1\"><filter>minObj</filter><filter>maxObj</filter>"
    "</objectSizeFilters><filters><objectsizes><objectsize><name>minObj</name><resize>3</resize>"
    "<moveable>3</moveable><vertices></vertices></objectsize><objectsize><name>maxObj</name>"
    "<resize>3</resize><moveable>3</moveable><vertices></vertices></objectsize></objectsizes>"
    "</filters><excludeZones></excludeZones><rois/></behavior>";

}  // namespace profile_conversion::abandonedobject
