// Parses arbitrary text as a permission rule and as a rules document: a tree
// that parses evaluates for every kind of user, its clone writes the same
// text, and the rule manager either takes the rules or throws.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>

#include "tavik/core/IniFile.h"
#include "tavik/gatrol/model/Expression.h"
#include "tavik/gatrol/model/PermissionParser.h"
#include "tavik/gatrol/model/Permissions.h"
#include "tavik/gatrol/model/User.h"
#include "tavik/gatrol/server/RuleManager.h"
#include "tavik/osa/Exception.h"

using namespace tavik::gatrol;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  static const model::User admin("a", "", model::kGroupAdmins,
                                 model::PermissionsOfGroup(model::kGroupAdmins));
  static const model::User nobody("nobody", "", model::kGroupAnonymous,
                                  model::PermissionsOfGroup(model::kGroupAnonymous));
  try {
    model::PermissionParser parser(text);
    std::unique_ptr<model::Expression> tree(parser.Parse());
    std::unique_ptr<model::Expression> copy(tree->Clone());
    std::ostringstream a, b;
    a << *tree;
    b << *copy;
    if (a.str() != b.str())
      std::abort();
    if (tree->Evaluate(&admin) != copy->Evaluate(&admin))
      std::abort();
    (void)tree->Evaluate(&nobody);
    (void)tree->Evaluate(nullptr);
  } catch (const tavik::osa::Exception&) {
  }
  tavik::core::IniFile ini;
  ini.LoadFromString(text);
  server::RuleManager rules;
  try {
    rules.SetRules(ini);
  } catch (const tavik::osa::Exception&) {
  }
  (void)rules.GetAllowedPaths(&admin);
  (void)rules.IsProtected("/a/b.cgi");
  return 0;
}
