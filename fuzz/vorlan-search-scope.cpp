// Reads arbitrary bytes as a search request's tt:SearchScope with its own
// reader (which saves the bindings declared on the scope), then evaluates the
// scope's RecordingInformationFilter over a fixed recording information
// text as a search does: a match, no match, or the fault InvalidArgVal.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "soapH.h"
#include "tavik/core/IniFile.h"
#include "tavik/vorlan/Fault.h"
#include "tavik/vorlan/SoapContext.h"
#include "tavik/vorlan/SoapData.h"
#include "tavik/vorlan/VorlanEnv.h"
#include "tavik/vorlan/onvif/search/RecordingSearchImp.h"

namespace {

const char* kRecordingInformation =
    "<tt:RecordingInformation xmlns:tt=\"http://www.onvif.org/ver10/schema\">"
    "<tt:RecordingToken>0</tt:RecordingToken><tt:Source><tt:SourceId>camera</tt:SourceId>"
    "<tt:Name></tt:Name><tt:Location></tt:Location><tt:Description></tt:Description>"
    "<tt:Address></tt:Address></tt:Source>"
    "<tt:EarliestRecording>2023-11-14T22:13:20.000000Z</tt:EarliestRecording>"
    "<tt:LatestRecording>2023-11-14T22:23:20.000000Z</tt:LatestRecording>"
    "<tt:Content></tt:Content><tt:Track><tt:TrackToken>VIDEO001</tt:TrackToken>"
    "<tt:TrackType>Video</tt:TrackType><tt:Description></tt:Description>"
    "<tt:DataFrom>2023-11-14T22:13:20.000000Z</tt:DataFrom>"
    "<tt:DataTo>2023-11-14T22:23:20.000000Z</tt:DataTo></tt:Track>"
    "<tt:RecordingStatus>Recording</tt:RecordingStatus></tt:RecordingInformation>";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static tavik::vorlan::VorlanEnv* env =
      new tavik::vorlan::VorlanEnv(tavik::core::IniFile(), nullptr);
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  struct soap* soap = soap_new();
  soap_set_namespaces(soap, namespaces);
  tavik::vorlan::SoapData(soap).Init(env, nullptr);
  soap->is = &in;
  if (!soap_begin_recv(soap)) {
    tt__SearchScope* scope = soap_in_tt__SearchScope(soap, "tt:SearchScope", nullptr, nullptr);
    if (scope != nullptr && scope->RecordingInformationFilter != nullptr) {
      tavik::vorlan::SoapContext ctx(soap);
      try {
        tavik::vorlan::onvif::search::RecordingSearchImp::recordingInformationFilterMatches(
            kRecordingInformation, scope->RecordingInformationFilter, ctx.GetMap("SearchScope"));
      } catch (const tavik::vorlan::IFaultException&) {
      }
    }
  }
  tavik::vorlan::SoapData(soap).Destroy();
  soap_destroy(soap);
  soap_end(soap);
  soap_free(soap);
  return 0;
}
