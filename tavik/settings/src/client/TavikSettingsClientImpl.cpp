#include "tavik/settings/client/TavikSettingsClientImpl.h"

#include "tavik/core/Logger.h"

namespace tavik::settings::client {

TavikSettingsClientImpl::TavikSettingsClientImpl()
    : _pLogger(core::Logger::GetLogger("TavikSettings")) {}

TavikSettingsClientImpl::~TavikSettingsClientImpl() = default;

}  // namespace tavik::settings::client
