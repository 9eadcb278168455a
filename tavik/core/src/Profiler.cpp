#include "tavik/core/Profiler.h"

#include "tavik/core/Logger.h"
#include "tavik/osa/Exception.h"

namespace tavik::core {

Profiler::Profiler(const Logger* logger, const char* name) : logger_(logger), name_(name) {
  if (logger_ != nullptr && logger_->IsTraceEnabled()) {
    logger_->Trace("{BEGIN: %s}", name_);
    stopwatch_.Start();
  }
}

Profiler::~Profiler() {
  if (logger_ == nullptr || !logger_->IsTraceEnabled()) {
    return;
  }
  try {
    stopwatch_.Stop();
    const float seconds = stopwatch_.Read();
    logger_->Trace("{END: %s | %.6f sec}", name_, static_cast<double>(seconds));
  } catch (const tavik::osa::Exception&) {
    // Tracing was switched on after the section began.
    logger_->Trace("{END: %s | Failed to read stopwatch", name_);
  }
}

}  // namespace tavik::core
