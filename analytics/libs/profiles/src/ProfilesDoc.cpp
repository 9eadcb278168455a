#include "profilemanager/ProfilesDoc.h"

#include <sys/stat.h>

#include <cerrno>
#include <memory>

#include "analytics/Document.h"

namespace profilemanager {
namespace {

using analytics::DocumentNode;
constexpr const char* kEmptyIndex = "<?xml version=\"1.0\"?>\n<profiles/>\n";

bool Missing(const std::string& filename) {
  struct stat info;
  return ::stat(filename.c_str(), &info) != 0 && errno == ENOENT;
}

}  // namespace

bool ProfilesDoc::Load(const std::string& filename, std::vector<Profile*>& profiles,
                       std::vector<Profile*>& profiles2Activate) {
  analytics::Document doc;
  if (!doc.ParseFile(filename))
    return false;
  std::list<DocumentNode*> entries = doc.SelectNodes("/profiles/profile");
  for (DocumentNode* entry : entries) {
    const int id = entry->GetProperty("id", -1);
    if (id >= 0) {
      auto* profile = new Profile(id);
      profile->FileName(entry->GetProperty("fileName"));
      if (entry->GetProperty("active", 0) == 1)
        profiles2Activate.push_back(profile);
      profiles.push_back(profile);
    }
    delete entry;
  }
  return true;
}

bool ProfilesDoc::Save(const std::vector<Profile*>& profiles, const std::string& filename) {
  analytics::Document doc;
  // Without an index every profile made would be forgotten at the next start.
  const bool parsed = Missing(filename) ? doc.ParseString(kEmptyIndex) : doc.ParseFile(filename);
  if (!parsed)
    return false;
  std::unique_ptr<DocumentNode> root(doc.SelectNode("/profiles"));
  if (!root)
    return false;
  doc.DeleteNodes("/profiles/profile");
  for (const Profile* profile : profiles) {
    std::unique_ptr<DocumentNode> entry(root->AddNewChild("profile", ""));
    if (!entry)
      return false;
    entry->SetProperty("id", profile->Id());
    entry->SetProperty("fileName", profile->FileName());
    if (profile->Running())
      entry->SetProperty("active", "1");
  }
  return doc.SaveToFile(filename);
}

}  // namespace profilemanager
