#pragma once

#include <memory>
#include <set>
#include <string>

namespace analytics {
class ProfileDoc;
}

namespace sessionmanager {

// The session's read-only view of one profile text: which media source, event
// sinks, rules and engines it wants, each as a plug-in id, and the text every
// plug-in is configured with. Sets are ordered byte-wise. One thread at a
// time (queries move the document's search context).
class ProfileDoc {
 public:
  // Keeps the text up to its first zero byte and parses all `size` bytes;
  // a text that does not parse gives empty answers and an empty text.
  ProfileDoc(const char* profile, unsigned int size);
  ~ProfileDoc();
  ProfileDoc(const ProfileDoc&) = delete;
  ProfileDoc& operator=(const ProfileDoc&) = delete;

  // The "Type" of the first media source element; "" when none.
  std::string GetMediaSource();
  std::set<std::string> GetEventSinks();
  std::set<std::string> GetRules();
  // The rules switched on in the profile's ActiveBehaviors item.
  std::set<std::string> GetActiveRules();
  // The union of the manifest dependencies of the given rules.
  std::set<std::string> EnginesForRules(const std::set<std::string>& rules);
  // The engine elements that the given rules depend on.
  std::set<std::string> GetEngines(const std::set<std::string>& activeRules);
  std::set<std::string> GetEngines();
  // The whole profile text, whatever the id.
  const std::string& GetConfiguration(const std::string& id) const;

 private:
  std::unique_ptr<analytics::ProfileDoc> m_doc;
  std::string m_profile;
};

}  // namespace sessionmanager
