// The ONVIF recording service: the one recording, its tracks and its one
// recording job, kept by RecordingControlImp.

#include <exception>
#include <string>
#include <vector>

#include "ServiceOperation.h"
#include "soapH.h"
#include "tavik/core/Logger.h"
#include "tavik/vorlan/Dispatcher.h"
#include "tavik/vorlan/Duration.h"
#include "tavik/vorlan/Fault.h"
#include "tavik/vorlan/HandleSoapFault.h"
#include "tavik/vorlan/RecordingControlImp.h"
#include "tavik/vorlan/SoapContext.h"
#include "tavik/vorlan/VorlanEnv.h"

namespace tavik::vorlan::recording {

namespace {

constexpr const char* kNamespace = "Recording";
constexpr const char* kReadPermission = "{28584e89-45c8-4e0b-aea7-3460ab5a8255}";
constexpr const char* kChangePermission = "{8df9502b-e1fe-4207-9780-636ca26d4737}";

RecordingControlImp& Control(const SoapContext& ctx) {
  return RecordingControlImp::Get(ctx.getEnv());
}

void CheckRecordingToken(const RecordingControlImp& control, const char* token) {
  if (control.getRecordingToken() != token)
    throw Fault::Generate(Fault::NoRecording);
}

bool JobMatches(const RecordingControlImp& control, const char* token) {
  return control.hasJob() && control.getJobToken() == token;
}

void CheckJobToken(const RecordingControlImp& control, const char* token) {
  if (!JobMatches(control, token))
    throw Fault::Generate(Fault::NoRecordingJob);
}

// "Active" records, "Idle" does not; the texts are compared exactly.
bool ParseMode(const char* mode) {
  const std::string text = mode;
  if (text == "Active")
    return true;
  if (text == "Idle")
    return false;
  throw Fault::Generate(Fault::BadMode);
}

// The job configuration of a request in the schema's form: each element
// from the tt form when present, else from the service-namespace form. Null
// for a missing configuration.
tt__RecordingJobConfiguration* Normalize(const SoapContext& ctx,
                                         const Recording__JobConfigurationRequest* in) {
  if (in == nullptr)
    return nullptr;
  auto* out = New<tt__RecordingJobConfiguration>(ctx);
  out->RecordingToken =
      in->tt__RecordingToken != nullptr ? in->tt__RecordingToken : in->RecordingToken;
  out->Mode = in->tt__Mode != nullptr ? in->tt__Mode : in->Mode;
  out->Priority = in->tt__Priority != 0 ? in->tt__Priority : in->Priority;
  if (in->__sizeSourceTt > 0 && in->tt__Source != nullptr) {
    out->__sizeSource = in->__sizeSourceTt;
    out->Source = in->tt__Source;
    return out;
  }
  if (in->__sizeSource <= 0 || in->Source == nullptr)
    return out;
  out->__sizeSource = in->__sizeSource;
  out->Source = New<tt__RecordingJobSource>(ctx, static_cast<std::size_t>(in->__sizeSource));
  for (int i = 0; i < in->__sizeSource; ++i) {
    const Recording__JobSourceRequest& from = in->Source[i];
    tt__RecordingJobSource& to = out->Source[i];
    if (from.SourceToken != nullptr) {
      to.SourceToken = New<tt__SourceReference>(ctx);
      to.SourceToken->Token = from.SourceToken->Token;
      to.SourceToken->Type = from.SourceToken->Type;
    }
    if (from.__sizeTracks > 0 && from.Tracks != nullptr) {
      to.__sizeTracks = from.__sizeTracks;
      to.Tracks = New<tt__RecordingJobTrack>(ctx, static_cast<std::size_t>(from.__sizeTracks));
      for (int k = 0; k < from.__sizeTracks; ++k) {
        to.Tracks[k].SourceTag = from.Tracks[k].SourceTag;
        to.Tracks[k].Destination = from.Tracks[k].Destination;
      }
    }
  }
  return out;
}

// The required elements of a job configuration; a Priority of 0 is none.
void RequireJobConfiguration(const tt__RecordingJobConfiguration* config) {
  Require(config);
  Require(config->RecordingToken);
  Require(config->Mode);
  if (config->Priority == 0)
    throw Missing();
}

// The source rules of a job configuration, each failure the fault
// BadConfiguration after its notice. Returns the media profile token.
struct SourceNotices {
  const char* no_source;
  const char* no_source_token;
  const char* no_token;
};

const char* CheckSource(core::Logger* logger, const tt__RecordingJobConfiguration& config,
                        const SourceNotices& notices) {
  if (config.__sizeSource < 1 || config.Source == nullptr) {
    logger->Notice("%s", notices.no_source);
    throw Fault::Generate(Fault::BadConfiguration);
  }
  const tt__SourceReference* reference = config.Source[0].SourceToken;
  if (reference == nullptr) {
    logger->Notice("%s", notices.no_source_token);
    throw Fault::Generate(Fault::BadConfiguration);
  }
  if (reference->Token == nullptr) {
    logger->Notice("%s", notices.no_token);
    throw Fault::Generate(Fault::BadConfiguration);
  }
  if (reference->Type != nullptr &&
      std::string(reference->Type) != RecordingControlImp::kProfileReferenceType) {
    logger->Notice("Source media type %s is not supported", reference->Type);
    throw Fault::Generate(Fault::BadConfiguration);
  }
  return reference->Token;
}

std::vector<Track> JobTracks(const RecordingControlImp& control,
                             const tt__RecordingJobSource& source) {
  std::vector<Track> tracks;
  for (int i = 0; i < source.__sizeTracks && source.Tracks != nullptr; ++i) {
    Require(source.Tracks[i].Destination);
    tracks.push_back(control.findTrack(source.Tracks[i].Destination));
  }
  return tracks;
}

tt__RecordingJobConfiguration* JobConfiguration(const SoapContext& ctx,
                                                const RecordingControlImp& control) {
  auto* record = New<tt__RecordingJobConfiguration>(ctx);
  control.populateRecordingJobConfiguration(const_cast<SoapContext*>(&ctx), record);
  return record;
}

}  // namespace

}  // namespace tavik::vorlan::recording

using tavik::core::Logger;
using tavik::vorlan::Duration;
using tavik::vorlan::Fault;
using tavik::vorlan::RecordingControlImp;
using tavik::vorlan::onvif::OnvifSoapContext;
using namespace tavik::vorlan::recording;  // NOLINT: the helpers above

int __Recording__GetServiceCapabilities(struct soap* soap, _Recording__GetServiceCapabilities*,
                                        _Recording__GetServiceCapabilitiesResponse* response) {
  return RunServiceOperation(soap, kNamespace, "GetServiceCapabilities", [&](Logger*) {
    OnvifSoapContext ctx(soap, kNamespace);
    if (response == nullptr)
      throw Missing();
    auto* caps = New<Recording__Capabilities>(ctx);
    auto flag = [&](bool value) {
      bool* p = New<bool>(ctx);
      *p = value;
      return p;
    };
    auto number = [&](float value) {
      float* p = New<float>(ctx);
      *p = value;
      return p;
    };
    caps->DynamicRecordings = flag(false);
    caps->DynamicTracks = flag(false);
    caps->Encoding = ctx.new_string("G711 H264");
    caps->MaxRate = number(2000);
    caps->MaxTotalRate = number(2000);
    caps->MaxRecordings = number(1);
    caps->MaxRecordingJobs = New<int>(ctx);
    *caps->MaxRecordingJobs = 1;
    caps->Options = flag(true);
    caps->MetadataRecording = flag(false);
    response->Capabilities = caps;
  });
}

// Recordings and tracks are fixed.
#define VORLAN_RECORDING_REFUSED(op)                                  \
  int __Recording__##op(struct soap* soap, _Recording__##op* request, \
                        _Recording__##op##Response*) {                \
    return RunServiceOperation(soap, kNamespace, #op, [&](Logger*) {  \
      OnvifSoapContext ctx(soap, kNamespace);                         \
      Require(request);                                               \
      throw Fault::Generate(Fault::ActionNotImplemented);             \
    });                                                               \
  }

VORLAN_RECORDING_REFUSED(CreateRecording)
VORLAN_RECORDING_REFUSED(DeleteRecording)
VORLAN_RECORDING_REFUSED(CreateTrack)
VORLAN_RECORDING_REFUSED(DeleteTrack)

int __Recording__GetRecordings(struct soap* soap, _Recording__GetRecordings* request,
                               _Recording__GetRecordingsResponse* response) {
  return RunServiceOperation(soap, kNamespace, "GetRecordings", [&](Logger*) {
    OnvifSoapContext ctx(soap, kNamespace, kReadPermission);
    Require(request);
    try {
      const RecordingControlImp& control = Control(ctx);
      auto* item = New<tt__GetRecordingsResponseItem>(ctx);
      item->RecordingToken = ctx.new_string(control.getRecordingToken());
      item->Configuration = New<tt__RecordingConfiguration>(ctx);
      control.populateRecordingConfiguration(&ctx, item->Configuration);
      const std::vector<Track> tracks = control.getTracks();
      item->Tracks = New<tt__GetTracksResponseList>(ctx);
      item->Tracks->__sizeTrack = static_cast<int>(tracks.size());
      item->Tracks->Track = New<tt__GetTracksResponseItem>(ctx, tracks.size());
      for (std::size_t i = 0; i < tracks.size(); ++i) {
        tt__GetTracksResponseItem& out = item->Tracks->Track[i];
        out.TrackToken = ctx.new_string(tracks[i].token);
        out.Configuration = New<tt__TrackConfiguration>(ctx);
        out.Configuration->TrackType = tracks[i].type;
        out.Configuration->Description = ctx.new_string(tracks[i].description);
      }
      response->__sizeRecordingItem = 1;
      response->RecordingItem = item;
    } catch (...) {
      throw Fault::Generate(Fault::ActionFailed);
    }
  });
}

int __Recording__GetRecordingConfiguration(
    struct soap* soap, _Recording__GetRecordingConfiguration* request,
    _Recording__GetRecordingConfigurationResponse* response) {
  return RunServiceOperation(soap, kNamespace, "GetRecordingConfiguration", [&](Logger*) {
    OnvifSoapContext ctx(soap, kNamespace, kReadPermission);
    Require(request);
    Require(request->RecordingToken);
    const RecordingControlImp& control = Control(ctx);
    CheckRecordingToken(control, request->RecordingToken);
    try {
      response->RecordingConfiguration = New<tt__RecordingConfiguration>(ctx);
      control.populateRecordingConfiguration(&ctx, response->RecordingConfiguration);
    } catch (...) {
      throw Fault::Generate(Fault::ActionFailed);
    }
  });
}

int __Recording__SetRecordingConfiguration(struct soap* soap,
                                           _Recording__SetRecordingConfiguration* request,
                                           _Recording__SetRecordingConfigurationResponse*) {
  return RunServiceOperation(soap, kNamespace, "SetRecordingConfiguration", [&](Logger* logger) {
    OnvifSoapContext ctx(soap, kNamespace, kChangePermission);
    Require(request);
    Require(request->RecordingToken);
    const tt__RecordingConfiguration* config = request->RecordingConfiguration;
    Require(config);
    Require(config->Content);
    Require(config->MaximumRetentionTime);
    const tt__RecordingSourceInformation* source = config->Source;
    Require(source);
    for (const char* element :
         {source->SourceId, source->Name, source->Location, source->Description, source->Address})
      Require(element);
    logger->Debug("Looking up recording token: %s", request->RecordingToken);
    RecordingControlImp& control = Control(ctx);
    CheckRecordingToken(control, request->RecordingToken);
    // A text the parser refuses leaves as its plain int: "Unknown exception".
    const Duration retention(std::string(config->MaximumRetentionTime));
    if (retention.ToWholeSeconds() < 0)
      throw Fault::Generate(Fault::InvalidArgVal);
    try {
      logger->Debug("Setting description");
      control.setDescription(config->Content);
      logger->Debug("Setting source info");
      control.setSource(
          {source->SourceId, source->Name, source->Location, source->Description, source->Address});
      logger->Debug("Setting max retention time: %s", config->MaximumRetentionTime);
      logger->Debug("calling setMaxRetentionTime");
      control.setMaxRetentionTime(retention);
    } catch (...) {
      throw Fault::Generate(Fault::ActionFailed);
    }
    logger->Debug("Flushing pending events");
    control.flushPendingEvents();
  });
}

int __Recording__GetTrackConfiguration(struct soap* soap,
                                       _Recording__GetTrackConfiguration* request,
                                       _Recording__GetTrackConfigurationResponse* response) {
  return RunServiceOperation(soap, kNamespace, "GetTrackConfiguration", [&](Logger*) {
    OnvifSoapContext ctx(soap, kNamespace, kReadPermission);
    Require(request);
    Require(request->RecordingToken);
    Require(request->TrackToken);
    const RecordingControlImp& control = Control(ctx);
    CheckRecordingToken(control, request->RecordingToken);
    const Track track = control.findTrack(request->TrackToken);
    response->TrackConfiguration = New<tt__TrackConfiguration>(ctx);
    response->TrackConfiguration->TrackType = track.type;
    response->TrackConfiguration->Description = ctx.new_string(track.description);
  });
}

int __Recording__SetTrackConfiguration(struct soap* soap,
                                       _Recording__SetTrackConfiguration* request,
                                       _Recording__SetTrackConfigurationResponse*) {
  return RunServiceOperation(soap, kNamespace, "SetTrackConfiguration", [&](Logger*) {
    OnvifSoapContext ctx(soap, kNamespace, kChangePermission);
    Require(request);
    Require(request->RecordingToken);
    Require(request->TrackToken);
    Require(request->TrackConfiguration);
    Require(request->TrackConfiguration->Description);
    RecordingControlImp& control = Control(ctx);
    CheckRecordingToken(control, request->RecordingToken);
    // The token names the track; the request's TrackType is not looked at.
    const Track track = control.findTrack(request->TrackToken);
    try {
      control.setTrackDescription(track.type, request->TrackConfiguration->Description);
    } catch (...) {
      throw Fault::Generate(Fault::ActionFailed);
    }
    control.flushPendingEvents();
  });
}

int __Recording__CreateRecordingJob(struct soap* soap, _Recording__CreateRecordingJob* request,
                                    _Recording__CreateRecordingJobResponse* response) {
  return RunServiceOperation(soap, kNamespace, "CreateRecordingJob", [&](Logger* logger) {
    OnvifSoapContext ctx(soap, kNamespace, kChangePermission);
    Require(request);
    const tt__RecordingJobConfiguration* config = Normalize(ctx, request->JobConfiguration);
    RequireJobConfiguration(config);
    RecordingControlImp& control = Control(ctx);
    if (control.hasJob())
      throw Fault::Generate(Fault::MaxRecordingJobs);
    CheckRecordingToken(control, config->RecordingToken);
    const std::string profile = CheckSource(
        logger, *config,
        {"No recording job configuration source", "No recording job configuration sourcetoken",
         "No recording job configuration source token value"});
    if (!control.canRecordProfile(&ctx, profile)) {
      logger->Notice("The provided media token %s is not available for recording", profile.c_str());
      throw Fault::Generate(Fault::BadConfiguration);
    }
    const bool active = ParseMode(config->Mode);
    std::vector<Track> tracks = JobTracks(control, config->Source[0]);
    control.setJob(&ctx, config->Priority, profile, std::move(tracks));
    control.setRecordingJobModeActive(&ctx, active);
    response->JobToken = ctx.new_string(control.getJobToken());
    response->JobConfiguration = JobConfiguration(ctx, control);
    control.flushPendingEvents();
  });
}

int __Recording__SetRecordingJobConfiguration(
    struct soap* soap, _Recording__SetRecordingJobConfiguration* request,
    _Recording__SetRecordingJobConfigurationResponse* response) {
  return RunServiceOperation(soap, kNamespace, "SetRecordingJobConfiguration", [&](Logger* logger) {
    OnvifSoapContext ctx(soap, kNamespace, kChangePermission);
    Require(request);
    Require(request->JobToken);
    const tt__RecordingJobConfiguration* config = Normalize(ctx, request->JobConfiguration);
    RequireJobConfiguration(config);
    RecordingControlImp& control = Control(ctx);
    if (!JobMatches(control, request->JobToken)) {
      logger->Notice("Job with token '%s' does not exist", request->JobToken);
      throw Fault::Generate(Fault::NoRecordingJob);
    }
    if (control.getRecordingToken() != config->RecordingToken) {
      logger->Notice("Recording with token '%s' does not exist", config->RecordingToken);
      throw Fault::Generate(Fault::NoRecording);
    }
    const std::string profile =
        CheckSource(logger, *config,
                    {"Source not present in request", "SourceToken not present in request",
                     "Token for source not present in request"});
    const bool active = ParseMode(config->Mode);
    std::vector<Track> tracks = JobTracks(control, config->Source[0]);
    control.setJob(&ctx, config->Priority, profile, std::move(tracks));
    control.setRecordingJobModeActive(&ctx, active);
    response->JobConfiguration = JobConfiguration(ctx, control);
    control.flushPendingEvents();
  });
}

int __Recording__GetRecordingJobs(struct soap* soap, _Recording__GetRecordingJobs* request,
                                  _Recording__GetRecordingJobsResponse* response) {
  return RunServiceOperation(soap, kNamespace, "GetRecordingJobs", [&](Logger*) {
    OnvifSoapContext ctx(soap, kNamespace, kReadPermission);
    Require(request);
    const RecordingControlImp& control = Control(ctx);
    if (!control.hasJob())
      return;
    auto* item = New<tt__GetRecordingJobsResponseItem>(ctx);
    item->JobToken = ctx.new_string(control.getJobToken());
    item->JobConfiguration = JobConfiguration(ctx, control);
    response->__sizeJobItem = 1;
    response->JobItem = item;
  });
}

int __Recording__GetRecordingJobConfiguration(
    struct soap* soap, _Recording__GetRecordingJobConfiguration* request,
    _Recording__GetRecordingJobConfigurationResponse* response) {
  return RunServiceOperation(soap, kNamespace, "GetRecordingJobConfiguration", [&](Logger*) {
    OnvifSoapContext ctx(soap, kNamespace, kReadPermission);
    Require(request);
    Require(request->JobToken);
    const RecordingControlImp& control = Control(ctx);
    CheckJobToken(control, request->JobToken);
    response->JobConfiguration = JobConfiguration(ctx, control);
  });
}

int __Recording__SetRecordingJobMode(struct soap* soap, _Recording__SetRecordingJobMode* request,
                                     _Recording__SetRecordingJobModeResponse* response) {
  return RunServiceOperation(soap, kNamespace, "SetRecordingJobMode", [&](Logger*) {
    OnvifSoapContext ctx(soap, kNamespace, kChangePermission);
    Require(request);
    Require(request->JobToken);
    Require(request->Mode);
    if (response == nullptr)
      throw Missing();
    RecordingControlImp& control = Control(ctx);
    CheckJobToken(control, request->JobToken);
    const bool active = ParseMode(request->Mode);
    control.setRecordingJobModeActive(&ctx, active);
    control.flushPendingEvents();
  });
}

int __Recording__DeleteRecordingJob(struct soap* soap, _Recording__DeleteRecordingJob* request,
                                    _Recording__DeleteRecordingJobResponse*) {
  return RunServiceOperation(soap, kNamespace, "DeleteRecordingJob", [&](Logger*) {
    OnvifSoapContext ctx(soap, kNamespace, kChangePermission);
    Require(request);
    Require(request->JobToken);
    RecordingControlImp& control = Control(ctx);
    CheckJobToken(control, request->JobToken);
    // Deleting announces itself; nothing is left to flush.
    control.deleteJob(&ctx);
  });
}

int __Recording__GetRecordingJobState(struct soap* soap, _Recording__GetRecordingJobState* request,
                                      _Recording__GetRecordingJobStateResponse* response) {
  return RunServiceOperation(soap, kNamespace, "GetRecordingJobState", [&](Logger*) {
    OnvifSoapContext ctx(soap, kNamespace, kReadPermission);
    Require(request);
    Require(request->JobToken);
    if (response == nullptr)
      throw Missing();
    const RecordingControlImp& control = Control(ctx);
    CheckJobToken(control, request->JobToken);
    const RecordingState_t state = control.getRecordingState();
    response->State = New<tt__RecordingJobStateInformation>(ctx);
    control.populateRecordingJobStateInformation(&ctx, response->State, state);
  });
}

int __Recording__GetRecordingOptions(struct soap* soap, _Recording__GetRecordingOptions* request,
                                     _Recording__GetRecordingOptionsResponse* response) {
  return RunServiceOperation(soap, kNamespace, "GetRecordingOptions", [&](Logger* logger) {
    OnvifSoapContext ctx(soap, kNamespace, kReadPermission);
    Require(request);
    Require(request->RecordingToken);
    const RecordingControlImp& control = Control(ctx);
    if (control.getRecordingToken() != request->RecordingToken) {
      logger->Notice("Recording with token '%s' does not exist", request->RecordingToken);
      throw Fault::Generate(Fault::NoRecording);
    }
    auto* options = New<Recording__RecordingOptions>(ctx);
    options->Job = New<Recording__JobOptions>(ctx);
    options->Job->Spare = control.hasJob() ? 0 : 1;
    options->Track = New<Recording__TrackOptions>(ctx);
    std::vector<std::string> profiles;
    try {
      profiles = control.getCompatibleMediaProfiles(&ctx);
    } catch (...) {
      logger->Error("Could not get compatible media profiles");
      profiles.clear();
    }
    if (profiles.empty()) {
      logger->Notice("There are no compatible media profiles");
    } else {
      std::string sources;
      for (auto it = profiles.rbegin(); it != profiles.rend(); ++it)
        sources += (sources.empty() ? "" : " ") + *it;
      options->Job->CompatibleSources = ctx.new_string(sources);
    }
    response->Options = options;
  });
}

namespace {

const bool kRegistered = [] {
  struct Operation {
    const char* name;
    tavik::vorlan::SoapHandler handler;
  };
#define VORLAN_RECORDING_OP(op) \
  { #op, &soap_serve___Recording__##op }
  const Operation kOperations[] = {
      VORLAN_RECORDING_OP(GetServiceCapabilities),
      VORLAN_RECORDING_OP(CreateRecording),
      VORLAN_RECORDING_OP(DeleteRecording),
      VORLAN_RECORDING_OP(GetRecordings),
      VORLAN_RECORDING_OP(SetRecordingConfiguration),
      VORLAN_RECORDING_OP(GetRecordingConfiguration),
      VORLAN_RECORDING_OP(CreateTrack),
      VORLAN_RECORDING_OP(DeleteTrack),
      VORLAN_RECORDING_OP(GetTrackConfiguration),
      VORLAN_RECORDING_OP(SetTrackConfiguration),
      VORLAN_RECORDING_OP(CreateRecordingJob),
      VORLAN_RECORDING_OP(DeleteRecordingJob),
      VORLAN_RECORDING_OP(GetRecordingJobs),
      VORLAN_RECORDING_OP(SetRecordingJobConfiguration),
      VORLAN_RECORDING_OP(GetRecordingJobConfiguration),
      VORLAN_RECORDING_OP(SetRecordingJobMode),
      VORLAN_RECORDING_OP(GetRecordingJobState),
      VORLAN_RECORDING_OP(GetRecordingOptions),
  };
#undef VORLAN_RECORDING_OP
  bool all = true;
  for (const auto& op : kOperations)
    all = tavik::vorlan::RegisterSoapOperation("Recording", op.name, op.handler) && all;
  return all;
}();

}  // namespace
