#pragma once

#include <istream>
#include <ostream>
#include <string>

#include "tavik/core/IniFile.h"
#include "tavik/settings/GroupNameCollection.h"

namespace tavik::settings::client {

// One request of the settings line protocol: writes itself and, where the
// protocol has one, reads its reply. The INI files and group sets it points
// to belong to the caller and must outlive it.
//
// Constructors refuse (tavik::osa::Exception) group names, keys and values
// holding a carriage return or line feed, and a listed group name ".": they
// would end blocks early and forge protocol lines.
class RemoteCommand {
 public:
  explicit RemoteCommand(std::string response_word = std::string());
  virtual ~RemoteCommand();

  virtual void SendRequest(std::ostream& out) = 0;
  // Reads the reply after its first line; the base reads nothing.
  virtual bool HandleResponse(std::istream& in);
  // Empty when the request has no reply.
  const std::string& GetResponseWord() const { return _responseWord; }

  // Throw tavik::osa::Exception for text that would forge protocol lines, and
  // for groups and keys that the server's INI reader would not read back as
  // themselves (core::IniFile::IsValidGroupName, IsValidKey).
  static void CheckNames(const GroupNameCollection& groups);
  static void CheckIni(const core::IniFile& ini);

 protected:
  static void WriteNames(std::ostream& out, const GroupNameCollection& groups);

 private:
  std::string _responseWord;
};

class GetSettingsCommand : public RemoteCommand {
 public:
  GetSettingsCommand(const GroupNameCollection* groups, core::IniFile* target);
  void SendRequest(std::ostream& out) override;
  bool HandleResponse(std::istream& in) override;

 private:
  const GroupNameCollection* _pGroups;
  core::IniFile* _pTarget;
};

class MergeCommand : public RemoteCommand {
 public:
  MergeCommand(const core::IniFile* ini, unsigned flags);
  void SendRequest(std::ostream& out) override;

 private:
  const core::IniFile* _pIni;
  unsigned _flags;
};

class TestAndMergeCommand : public RemoteCommand {
 public:
  TestAndMergeCommand(const core::IniFile* test, const core::IniFile* merge);
  void SendRequest(std::ostream& out) override;
  bool HandleResponse(std::istream& in) override;
  bool GetResult() const { return _result; }

 private:
  const core::IniFile* _pTest;
  const core::IniFile* _pMerge;
  bool _result = false;
};

class OverwriteCommand : public RemoteCommand {
 public:
  OverwriteCommand(const GroupNameCollection* groups, const core::IniFile* ini);
  void SendRequest(std::ostream& out) override;

 private:
  const GroupNameCollection* _pGroups;
  const core::IniFile* _pIni;
};

class RestoreToDefaultsCommand : public RemoteCommand {
 public:
  explicit RestoreToDefaultsCommand(const GroupNameCollection* groups);
  void SendRequest(std::ostream& out) override;

 private:
  const GroupNameCollection* _pGroups;
};

}  // namespace tavik::settings::client
