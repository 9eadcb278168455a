#include "tavik/vorlan/lenel/ptz/PtzHandlers.h"

#include <cstdint>
#include <limits>
#include <string>

#include "lenel/CgiText.h"
#include "tavik/core/Logger.h"
#include "tavik/inet/HttpRequest.h"
#include "tavik/inet/HttpResponse.h"
#include "tavik/interfaces/IAxisProvider.h"
#include "tavik/vorlan/Duration.h"
#include "tavik/vorlan/imp/PositioningImp.h"
#include "tavik/vorlan/lenel/VersionHandler.h"
#include "tavik/vorlan/rest/HttpRegistry.h"
#include "tavik/vorlan/rest/RestInvalidOperationException.h"

namespace tavik::vorlan::lenel::ptz {

namespace {

using imp::PositioningImp;

std::string Pattern(const char* resource) {
  return std::string(kCgiPrefix) + "ptz/" + resource;
}

[[noreturn]] void Refuse(const char* message) {
  throw rest::RestInvalidOperationException(message);
}

int RequiredInt(const inet::HttpRequest& request, const char* name) {
  const char* text = request.GetFormOrQueryParameter(name);
  if (text == nullptr)
    Refuse("Missing parameter");
  int value = 0;
  if (!ScanInt(text, value))
    Refuse("Invalid parameter");
  return value;
}

int OptionalInt(const inet::HttpRequest& request, const char* name) {
  const char* text = request.GetFormOrQueryParameter(name);
  int value = 0;
  if (text != nullptr && !ScanInt(text, value))
    Refuse("Invalid parameter");
  return value;
}

// The axis's position plus the step, in hundredths of a degree. The sum is
// taken in 64 bits: a target beyond the int range is refused rather than
// wrapped into some other angle.
int StepTargetCdg(interfaces::IAxisProvider* axis, int step) {
  const std::int64_t target = static_cast<std::int64_t>(axis->GetPosition()) + step;
  if (target < std::numeric_limits<std::int32_t>::min() ||
      target > std::numeric_limits<std::int32_t>::max())
    Refuse("Invalid parameter");
  return PositioningImp::Convert(PositioningImp::kMillidegrees, PositioningImp::kCentidegrees,
                                 static_cast<std::int32_t>(target));
}

void AnswerOk(inet::HttpResponse& response) {
  response.SetHeader("Content-Type", "text/plain");
  response.SetBody("OK");
}

}  // namespace

RelativePositionHandler::RelativePositionHandler(const ConstructorArgs& args)
    : IRestHttpHandler(args, "lenel-RelativePositionHandler", Pattern("relativeposition")) {}

void RelativePositionHandler::HandleGet(const inet::HttpRequest& request,
                                        inet::HttpResponse& response) {
  const int pan_step = RequiredInt(request, "pan");
  const int tilt_step = RequiredInt(request, "tilt");
  PositioningImp* positioning = PositioningImp::SummonFrom(GetEnv());
  const int pan = StepTargetCdg(PositioningImp::GetPanInterface(GetEnv()), pan_step);
  const int tilt = StepTargetCdg(PositioningImp::GetTiltInterface(GetEnv()), tilt_step);
  positioning->SetPositionCdg(&pan, &tilt, kPtzPriority);
  AnswerOk(response);
}

ContinuousMoveHandler::ContinuousMoveHandler(const ConstructorArgs& args)
    : IRestHttpHandler(args, "lenel-ContinuousMoveHandler", Pattern("continuousmove")) {}

void ContinuousMoveHandler::HandleGet(const inet::HttpRequest& request,
                                      inet::HttpResponse& response) {
  const int pan = OptionalInt(request, "pan");
  const int tilt = OptionalInt(request, "tilt");
  PositioningImp::SummonFrom(GetEnv())->SetVelocity(&pan, &tilt, Duration::FromSeconds(10),
                                                    kPtzPriority);
  AnswerOk(response);
}

AbsolutePositionHandler::AbsolutePositionHandler(const ConstructorArgs& args)
    : IRestHttpHandler(args, "lenel-AbsolutePositionHandler", Pattern("absoluteposition")) {}

void AbsolutePositionHandler::HandleGet(const inet::HttpRequest&, inet::HttpResponse&) {
  GetLogger()->Warning("operation not supported");
  Refuse("Invalid action");
}

FocusHandler::FocusHandler(const ConstructorArgs& args)
    : IRestHttpHandler(args, "lenel-FocusHandler", Pattern("focus")) {}

void FocusHandler::HandleGet(const inet::HttpRequest&, inet::HttpResponse&) {
  Refuse("Invalid action");
}

ZoomHandler::ZoomHandler(const ConstructorArgs& args)
    : IRestHttpHandler(args, "lenel-ZoomHandler", Pattern("zoom")) {}

void ZoomHandler::HandleGet(const inet::HttpRequest&, inet::HttpResponse&) {
  Refuse("Invalid action");
}

PresetHandler::PresetHandler(const ConstructorArgs& args)
    : IRestHttpHandler(args, "lenel-PresetHandler", Pattern("preset")) {}

void PresetHandler::HandleGet(const inet::HttpRequest&, inet::HttpResponse&) {
  Refuse("Invalid action");
}

IrisHandler::IrisHandler(const ConstructorArgs& args)
    : IRestHttpHandler(args, "lenel-IrisHandler", Pattern("iris")) {}

void IrisHandler::HandleGet(const inet::HttpRequest& request, inet::HttpResponse& response) {
  HandlePost(request, response);
}

void IrisHandler::HandlePost(const inet::HttpRequest&, inet::HttpResponse&) {
  Refuse("Invalid action");
}

namespace {
const rest::RestHandlerRegistration<RelativePositionHandler> kRelativePosition;
const rest::RestHandlerRegistration<ContinuousMoveHandler> kContinuousMove;
const rest::RestHandlerRegistration<AbsolutePositionHandler> kAbsolutePosition;
const rest::RestHandlerRegistration<FocusHandler> kFocus;
const rest::RestHandlerRegistration<ZoomHandler> kZoom;
const rest::RestHandlerRegistration<PresetHandler> kPreset;
const rest::RestHandlerRegistration<IrisHandler> kIris;
}  // namespace

}  // namespace tavik::vorlan::lenel::ptz
