#include "tavik/hadrel/EventMonitor.h"

#include <exception>
#include <iterator>

#include "tavik/core/IniFile.h"
#include "tavik/core/Logger.h"
#include "tavik/hadrel/EventHandler.h"
#include "tavik/hadrel/EventSource.h"
#include "tavik/hadrel/HandlerRegistry.h"
#include "tavik/hadrel/IConfigurable.h"
#include "tavik/osa/Exception.h"

namespace tavik::hadrel {
namespace {

constexpr const char* kSeparator =
    "***************************************************************";

std::vector<std::string> GroupIds(const tavik::core::IniFile& ini, const std::string& prefix) {
  std::vector<std::string> ids;
  ini.GetSubgroupNames(prefix, std::back_inserter(ids), true);
  return ids;
}

}  // namespace

EventMonitor::EventMonitor(HandlerRegistry* registry)
    : logger_(tavik::core::Logger::GetLogger("hadrel")),
      struct_lock_("EventMonitor::StructLock"),
      registry_(registry) {}

EventMonitor::~EventMonitor() {
  tavik::osa::MutexAutoLock lock(&struct_lock_);
  try {
    StopSources();
  } catch (...) {
    // A destructor never throws; the sources go all the same.
  }
  ClearSources();
}

void EventMonitor::Configure(const tavik::core::IniFile& ini) {
  tavik::osa::MutexAutoLock lock(&struct_lock_);
  logger_->Information("Configuring...\n");
  StopSources();
  ClearSources();
  logger_->Information("Current INI:\n%s", MaskedIniText(ini).c_str());
  logger_->Information("%s", kSeparator);

  logger_->Information("Loading Servers");
  LoadServers(ini);
  logger_->Information("Done loading servers\n");
  logger_->Information("%s", kSeparator);

  logger_->Information("Loading Sources");
  LoadSources(ini);
  logger_->Information("Done loading sources\n");
  logger_->Information("%s", kSeparator);

  logger_->Information("Loading Handlers");
  LoadHandlers(ini);
  logger_->Information("Done loading handlers\n");
  logger_->Information("%s", kSeparator);

  logger_->Information("Loading External Handler");
  LoadExternalHandler(ini);
  logger_->Information("Done loading external handler\n");
  logger_->Information("%s", kSeparator);

  env_.StartMsgBus();
  StartSources();
}

void EventMonitor::LoadServers(const tavik::core::IniFile& ini) {
  tavik::osa::MutexAutoLock lock(&struct_lock_);
  try {
    const std::string type = ini.GetValue(kServerId, "Type");
    if (type != "Pipe") {
      throw tavik::osa::Exception("We currently only support pipe servers");
    }
    logger_->Information("\tFound Server: %s", type.c_str());
    std::unique_ptr<EventSource> server = CreateEventSource("server", nullptr);
    server->Configure(ini[std::string(kServerId) + "/" + type]);
    sources_[kServerId] = std::move(server);
  } catch (const std::exception& e) {
    logger_->Warning("\tError LoadServers: %s", e.what());
  } catch (...) {
    logger_->Warning("\tError LoadServers: server has an invalid config");
  }
}

void EventMonitor::LoadSources(const tavik::core::IniFile& ini) {
  tavik::osa::MutexAutoLock lock(&struct_lock_);
  try {
    if (auto source = CreateEventSource("MsgBus", &env_)) {
      sources_[kMsgBusId] = std::move(source);
    }
  } catch (const std::exception& e) {
    logger_->Warning("\tError LoadSources: %s", e.what());
  }
  for (const std::string& group : GroupIds(ini, "Events/Source#")) {
    try {
      logger_->Information("\tFound source %s", group.c_str());
      const std::string type = ini.GetValue(group, "Type");
      logger_->Information("\tSource: %s\tType: %s", group.c_str(), type.c_str());
      std::unique_ptr<EventSource> source = CreateEventSource(type, &env_);
      if (source == nullptr) {
        continue;
      }
      source->Configure(ini[group + "/" + type]);
      sources_[group] = std::move(source);
    } catch (const std::exception& e) {
      logger_->Warning("\tError LoadSources: %s", e.what());
    } catch (...) {
      logger_->Warning("\tError LoadSources: source has an invalid config");
    }
  }
}

void EventMonitor::LoadHandlers(const tavik::core::IniFile& ini) {
  tavik::osa::MutexAutoLock lock(&struct_lock_);
  for (const std::string& group : GroupIds(ini, "Events/Handler#")) {
    logger_->Information("Found handler %s", group.c_str());
    const std::string id_group = group + "/SourceIds";
    try {
      const std::string type = ini.GetValue(group, "Type");
      logger_->Information("Handler: %s  Type: %s", group.c_str(), type.c_str());
      std::vector<std::string> ids;
      if (ini.HasGroup(id_group)) {
        for (const auto& [key, value] : ini[id_group]) {
          ids.push_back(value);
        }
      }
      if (ids.empty()) {
        logger_->Debug("Handler %s has no sources", type.c_str());
        continue;
      }
      std::unique_ptr<EventHandler> handler = registry_->CreateHandlerByName(type, &env_);
      if (handler == nullptr) {
        logger_->Error("CreateHandlerByName failed for %s", type.c_str());
        continue;
      }
      ConfigGroup config = ini[group + "/" + type];
      for (const auto& [key, value] : ini[group]) {
        config.emplace(key, value);
      }
      handler->Configure(config);
      EventHandler* attached = handler.get();
      // Owned from here on, so that it outlives every source it is attached to.
      handlers_.push_back(std::move(handler));
      for (const std::string& id : ids) {
        logger_->Debug("Source name: %s ", id.c_str());
        EventSource* source = nullptr;
        if (auto it = sources_.find(id); it != sources_.end()) {
          source = it->second.get();
          source->AddHandler(attached);
        } else {
          const std::string source_type = ini.GetValue(id, "Type");
          logger_->Debug("The source type being added to the EventServer: %s", source_type.c_str());
          auto server = sources_.find(kServerId);
          if (server == sources_.end()) {
            logger_->Debug("No event server to serve %s, skipped", id.c_str());
            continue;
          }
          source = server->second.get();
          source->AddHandler(attached, source_type);
        }
        logger_->Debug("Source created: %s", source->GetName().c_str());
      }
    } catch (const std::exception& e) {
      logger_->Warning("Error LoadHandlers: %s", e.what());
    } catch (...) {
      logger_->Warning("Error LoadHandlers: %s", "handler has an invalid config");
    }
  }
}

void EventMonitor::LoadExternalHandler(const tavik::core::IniFile& /*ini*/) {
  tavik::osa::MutexAutoLock lock(&struct_lock_);
  std::vector<std::string> names;
  registry_->GetNamesWithFlag(1, names);
  for (const std::string& name : names) {
    try {
      std::unique_ptr<EventHandler> handler = registry_->CreateHandlerByName(name, &env_);
      if (handler == nullptr) {
        logger_->Error("Failed to create handler %s", name.c_str());
        continue;
      }
      EventHandler* attached = handler.get();
      handlers_.push_back(std::move(handler));
      AddHandlerToAllSources(name, attached);
    } catch (const std::exception& e) {
      logger_->Warning("Error Loading AlwaysOn Handler: %s", e.what());
    } catch (...) {
      logger_->Warning("Error Loading AlwaysOn Handler: %s", "handler misconfigured");
    }
  }
}

void EventMonitor::AddHandlerToAllSources(const std::string& type_name, EventHandler* handler) {
  logger_->Debug("Number of sources: %i", static_cast<int>(sources_.size()));
  for (auto& [id, source] : sources_) {
    logger_->Debug("Added %s handler to source", type_name.c_str());
    source->AddHandler(handler);
  }
}

void EventMonitor::StopSources() {
  tavik::osa::MutexAutoLock lock(&struct_lock_);
  for (auto& [id, source] : sources_) {
    if (source != nullptr) {
      source->StopListening();
    }
  }
}

void EventMonitor::ClearSources() {
  tavik::osa::MutexAutoLock lock(&struct_lock_);
  sources_.clear();
  handlers_.clear();
}

void EventMonitor::StartSources() {
  tavik::osa::MutexAutoLock lock(&struct_lock_);
  for (auto& [id, source] : sources_) {
    logger_->Debug("Starting source: %s", source->GetName().c_str());
    source->StartListening();
  }
  logger_->Debug("Done starting sources");
}

std::vector<std::pair<std::string, EventSource*>> EventMonitor::GetSources() {
  tavik::osa::MutexAutoLock lock(&struct_lock_);
  std::vector<std::pair<std::string, EventSource*>> out;
  for (auto& [id, source] : sources_) {
    out.emplace_back(id, source.get());
  }
  return out;
}

}  // namespace tavik::hadrel
