#include "tavik/settings/client/RemoteCommand.h"

#include "tavik/osa/Exception.h"
#include "tavik/stl/DelimitedStreamBuf.h"

namespace tavik::settings::client {
namespace {

bool HasLineBreak(const std::string& s) {
  return s.find_first_of("\r\n") != std::string::npos;
}

}  // namespace

RemoteCommand::RemoteCommand(std::string response_word) : _responseWord(std::move(response_word)) {}

RemoteCommand::~RemoteCommand() = default;

bool RemoteCommand::HandleResponse(std::istream&) {
  return true;
}

void RemoteCommand::CheckNames(const GroupNameCollection& groups) {
  for (const std::string& group : groups) {
    if (HasLineBreak(group) || group == ".") {
      throw osa::Exception("Invalid settings group name for the settings protocol");
    }
  }
}

// The server reads bodies with the INI reader: a group or key that does not
// read back as itself would be lost there or forge a group header.
void RemoteCommand::CheckIni(const core::IniFile& ini) {
  for (const auto& [group, keys] : ini) {
    if (!core::IniFile::IsValidGroupName(group)) {
      throw osa::Exception("Invalid settings group name for the settings protocol");
    }
    for (const auto& [key, value] : keys) {
      if (HasLineBreak(key) || HasLineBreak(value)) {
        throw osa::Exception("Line break in settings key or value of group %s", group.c_str());
      }
      if (!core::IniFile::IsValidKey(key)) {
        throw osa::Exception("Invalid settings key '%s' in group %s", key.c_str(), group.c_str());
      }
    }
  }
}

void RemoteCommand::WriteNames(std::ostream& out, const GroupNameCollection& groups) {
  for (const std::string& group : groups) {
    out << group << '\n';
  }
  out << ".\n";
}

GetSettingsCommand::GetSettingsCommand(const GroupNameCollection* groups, core::IniFile* target)
    : RemoteCommand("data"), _pGroups(groups), _pTarget(target) {
  CheckNames(*groups);
}

void GetSettingsCommand::SendRequest(std::ostream& out) {
  out << "get delimited\n";
  WriteNames(out, *_pGroups);
  out.flush();
}

bool GetSettingsCommand::HandleResponse(std::istream& in) {
  stl::DelimitedIstream block(&in, ".");
  _pTarget->LoadFromStream(block);
  return true;
}

MergeCommand::MergeCommand(const core::IniFile* ini, unsigned flags) : _pIni(ini), _flags(flags) {
  CheckIni(*ini);
}

void MergeCommand::SendRequest(std::ostream& out) {
  out << "merge" << ((_flags & 1) != 0 ? " nopersist" : "") << '\n';
  _pIni->SaveToStream(out);
  out << ".\n";
  out.flush();
}

TestAndMergeCommand::TestAndMergeCommand(const core::IniFile* test, const core::IniFile* merge)
    : RemoteCommand("result"), _pTest(test), _pMerge(merge) {
  CheckIni(*test);
  CheckIni(*merge);
}

void TestAndMergeCommand::SendRequest(std::ostream& out) {
  out << "test-and-merge\n";
  _pTest->SaveToStream(out);
  out << ".\n";
  _pMerge->SaveToStream(out);
  out << ".\n";
  out.flush();
}

bool TestAndMergeCommand::HandleResponse(std::istream& in) {
  std::string line;
  std::getline(in, line);
  _result = line == "ok";
  return _result;
}

OverwriteCommand::OverwriteCommand(const GroupNameCollection* groups, const core::IniFile* ini)
    : _pGroups(groups), _pIni(ini) {
  CheckNames(*groups);
  CheckIni(*ini);
}

void OverwriteCommand::SendRequest(std::ostream& out) {
  out << "overwrite\n";
  WriteNames(out, *_pGroups);
  _pIni->SaveToStream(out);
  out << ".\n";
  out.flush();
}

RestoreToDefaultsCommand::RestoreToDefaultsCommand(const GroupNameCollection* groups)
    : _pGroups(groups) {
  CheckNames(*groups);
}

void RestoreToDefaultsCommand::SendRequest(std::ostream& out) {
  out << "restore\n";
  WriteNames(out, *_pGroups);
  out.flush();
}

}  // namespace tavik::settings::client
