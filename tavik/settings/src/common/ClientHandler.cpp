#include "tavik/settings/common/ClientHandler.h"

#include <cassert>
#include <mutex>
#include <sstream>

#include "tavik/core/Logger.h"
#include "tavik/core/Stopwatch.h"
#include "tavik/settings/common/GroupNameMatcher.h"
#include "tavik/settings/server/SerializationManager.h"
#include "tavik/settings/server/SettingsManager.h"

namespace tavik::settings::server {

ClientHandler::MsgDispatcher* ClientHandler::MsgDispatcher::s_pInstance = nullptr;

namespace {
std::once_flag g_table_once;
}  // namespace

ClientHandler::MsgDispatcher::MsgDispatcher() : logger_(core::Logger::GetLogger("MsgDispatcher")) {
  table_.emplace("quit", &ClientHandler::Quit);
  table_.emplace("dump", &ClientHandler::Dump);
  table_.emplace("merge", &ClientHandler::Merge);
  table_.emplace("test-and-merge", &ClientHandler::TestAndMerge);
  table_.emplace("subscribe", &ClientHandler::Subscribe);
  table_.emplace("get", &ClientHandler::GetSections);
  table_.emplace("overwrite", &ClientHandler::Overwrite);
  table_.emplace("serialize", &ClientHandler::ChangeSerialization);
  table_.emplace("restore", &ClientHandler::RestoreDefaults);
  table_.emplace("info", &ClientHandler::Info);
}

ClientHandler::MsgDispatcher* ClientHandler::MsgDispatcher::Instance() {
  // Several connections may send their first command at the same moment.
  std::call_once(g_table_once, [] { s_pInstance = new MsgDispatcher(); });
  return s_pInstance;
}

ClientHandler::Operation ClientHandler::MsgDispatcher::Find(const std::string& word) const {
  auto it = table_.find(word);
  return it == table_.end() ? nullptr : it->second;
}

ClientHandler::ClientHandler(ServerEnv* env, std::istream* in, std::ostream* out)
    : _pLogger(core::Logger::GetLogger("ClientHandler")),
      _pIn(in),
      _pOut(out),
      _pSettingsManager(env->pSettingsManager),
      _pSerializationManager(env->pSerializationManager),
      _pSerializer(env->pSerializationManager->GetSerializer("ini")) {
  assert(_pSerializer != nullptr);
}

ClientHandler::~ClientHandler() {
  try {
    _pSettingsManager->Unsubscribe(this);
  } catch (...) {
  }
}

void ClientHandler::Run() {
  // Subscriptions end with the loop, also when a command throws.
  struct Unsubscriber {
    ClientHandler* handler;
    ~Unsubscriber() {
      try {
        handler->_pSettingsManager->Unsubscribe(handler);
      } catch (...) {
      }
    }
  } unsubscriber{this};

  MsgDispatcher* table = MsgDispatcher::Instance();
  std::string line;
  while (!_quit) {
    std::getline(*_pIn, line);
    if (_pIn->fail() || _pIn->bad()) {
      break;
    }
    std::istringstream args(line);
    std::string word;
    args >> word;
    if (word.empty() || word == ".") {
      continue;
    }
    const Operation op = table->Find(word);
    if (op == nullptr) {
      table->GetLogger()->Warning("Invalid command: %s", word.c_str());
      continue;
    }
    core::Stopwatch stopwatch(true);
    table->GetLogger()->Trace("Handling command: %s", word.c_str());
    (this->*op)(args);
    stopwatch.Stop();
    table->GetLogger()->Trace("Command %s took %f seconds", word.c_str(),
                              static_cast<double>(stopwatch.Read()));
  }
}

void ClientHandler::WriteLocked(const std::string& text) {
  osa::MutexAutoLock lock(&_outputMutex);
  _pOut->write(text.data(), static_cast<std::streamsize>(text.size()));
  _pOut->flush();
}

void ClientHandler::Quit(std::istream&) {
  _quit = true;
}

void ClientHandler::Dump(std::istream& args) {
  std::string option;
  const bool all = static_cast<bool>(args >> option) && option == "all";
  osa::MutexAutoLock lock(&_outputMutex);
  std::ostringstream text;
  if (all) {
    _pSettingsManager->DumpAllSettings(text);
  } else {
    _pSettingsManager->DumpUserSettings(text);
  }
  text << ".\n";
  const std::string reply = text.str();
  _pOut->write(reply.data(), static_cast<std::streamsize>(reply.size()));
  _pOut->flush();
}

void ClientHandler::Merge(std::istream& args) {
  std::string option;
  args >> option;
  const unsigned flags = option == "nopersist" ? SettingsManager::kNoPersist : 0;
  assert(_pSerializer);
  core::IniFile body;
  _pSerializer->OnDeserialize(*_pIn, body);
  _pSettingsManager->MergeSettings(body, flags);
}

void ClientHandler::TestAndMerge(std::istream&) {
  assert(_pSerializer);
  core::IniFile test;
  core::IniFile values;
  _pSerializer->OnDeserialize(*_pIn, test);
  _pSerializer->OnDeserialize(*_pIn, values);
  // Our own change notice, if any, is written on this thread before the result.
  const bool result = _pSettingsManager->TestAndMerge(test, values);
  WriteLocked(result ? "result\nok\n" : "result\nfailure\n");
}

void ClientHandler::Subscribe(std::istream&) {
  GroupNameCollection groups;
  common::readDelimitedValues(_pIn, std::inserter(groups, groups.end()));
  if (!groups.empty()) {
    _pSettingsManager->Subscribe(this, groups);
  }
}

void ClientHandler::GetSections(std::istream& args) {
  std::string option;
  args >> option;
  common::GroupNameMatcher matcher;
  common::readDelimitedValues(_pIn, common::GroupNameMatcherInsertIterator(matcher));
  const bool delimited = option == "delimited";
  osa::MutexAutoLock lock(&_outputMutex);
  std::ostringstream text;
  if (delimited) {
    text << "data\n";
  }
  if (!matcher.Empty()) {
    // Rendered in memory so the settings lock is not held during the send.
    _pSettingsManager->WriteGroups(text, matcher, *_pSerializer);
  }
  if (delimited) {
    text << ".\n";
  }
  const std::string reply = text.str();
  if (!reply.empty()) {
    _pOut->write(reply.data(), static_cast<std::streamsize>(reply.size()));
    _pOut->flush();
  }
}

void ClientHandler::Overwrite(std::istream&) {
  GroupNameCollection groups;
  common::readDelimitedValues(_pIn, std::inserter(groups, groups.end()));
  assert(_pSerializer);
  core::IniFile body;
  _pSerializer->OnDeserialize(*_pIn, body);
  _pSettingsManager->OverwriteSettings(groups, body);
}

void ClientHandler::ChangeSerialization(std::istream& args) {
  std::string name;
  args >> name;
  const ISettingsSerializer* serializer = _pSerializationManager->GetSerializer(name);
  if (serializer != nullptr) {
    _pLogger->Trace("switching to serialization mode: %s", name.c_str());
    // Change notices of other threads read it under the output lock.
    osa::MutexAutoLock lock(&_outputMutex);
    _pSerializer = serializer;
  }
}

void ClientHandler::RestoreDefaults(std::istream&) {
  common::GroupNameMatcher matcher;
  common::readDelimitedValues(_pIn, common::GroupNameMatcherInsertIterator(matcher));
  _pSettingsManager->RestoreToDefaults(matcher);
}

void ClientHandler::Info(std::istream& args) {
  std::string option;
  args >> option;
  if (option != "subscribed") {
    return;
  }
  // Collected before the output lock: the dispatcher lock comes first.
  GroupNameCollection all;
  _pSettingsManager->GetCallbackDispatcher().GetAllSubscribedGroups(all);
  std::string reply = "Subscribed groups\n-----------------\n";
  for (const std::string& entry : all) {
    reply += entry;
    reply += '\n';
  }
  reply += '\n';
  WriteLocked(reply);
}

void ClientHandler::OnChange(const GroupNameCollection& groups, const core::IniFile&) {
  assert(_pSerializer != nullptr);
  osa::MutexAutoLock lock(&_outputMutex);
  if (!_pOut->good()) {
    return;  // the peer is gone or stopped reading; nothing more reaches it
  }
  std::ostringstream text;
  text << "async change\n";
  common::GroupNameMatcher matcher;
  for (const std::string& group : groups) {
    text << group << '\n';
    matcher.AddNameOrPattern(group);
  }
  text << ".\n";
  _pSettingsManager->WriteGroups(text, matcher, *_pSerializer);
  text << ".\n";
  const std::string notice = text.str();
  _pOut->write(notice.data(), static_cast<std::streamsize>(notice.size()));
  _pOut->flush();
  if (!_pOut->good()) {
    _pLogger->Warning("Change notice could not be sent; peer dropped");
  }
}

}  // namespace tavik::settings::server
