#include "tavik/vorlan/UpdateService.h"

#include <libxml/parser.h>
#include <libxml/xpath.h>

#include <cmath>
#include <memory>
#include <sstream>
#include <vector>

#include "json/elements.h"
#include "json/reader.h"
#include "tavik/core/IniFile.h"
#include "tavik/core/JsonUtils.h"
#include "tavik/core/Logger.h"
#include "tavik/core/StringUtil.h"
#include "tavik/inet/Url.h"
#include "tavik/interfaces/ISystemPolicyV1Provider.h"
#include "tavik/osa/Exception.h"
#include "tavik/osa/Process.h"
#include "tavik/settings/TavikSettingsClient.h"
#include "tavik/vorlan/ServiceRegistry.h"
#include "tavik/vorlan/SoapContext.h"
#include "tavik/vorlan/VorlanEnv.h"
#include "tavik/vorlan/imp/ProviderImp.h"

namespace tavik::vorlan {

namespace {

using core::StringUtil;
using Policy = imp::ProviderImp<interfaces::ISystemPolicyV1Provider>;

const char* const kGroup = "Castrel/Compatibility/UpdateService";
const char* const kDowngrade = "KRM: Firmware downgrade is NOT allowed.";

struct DocFree {
  void operator()(xmlDoc* d) const { xmlFreeDoc(d); }
};
struct ParserFree {
  void operator()(xmlParserCtxt* c) const { xmlFreeParserCtxt(c); }
};
struct XPathContextFree {
  void operator()(xmlXPathContext* c) const { xmlXPathFreeContext(c); }
};
struct XPathObjectFree {
  void operator()(xmlXPathObject* o) const { xmlXPathFreeObject(o); }
};

bool ParseUnsigned(const std::string& text, unsigned& out) {
  return StringUtil::TryParse(text, out);
}

// The version parts without the hardware family (and, with six parts or
// more, without the last one); the family in `family`.
std::vector<std::string> WithoutFamily(std::vector<std::string> parts, std::string& family) {
  if (parts.size() >= 6)
    parts.pop_back();
  family = parts.back();
  parts.pop_back();
  return parts;
}

std::string CutSuffix(const std::string& part) {
  return part.substr(0, part.find('-'));
}

}  // namespace

class UpdateService::UpdateServiceImpl {
 public:
  UpdateServiceImpl(core::Logger* logger, VorlanEnv* env) : logger_(logger), env_(env) {
    core::IniFile ini;
    env_->GetTavikSettingsClient()->GetSettings(kGroup, ini);
    ini.TryGetValue(program_, kGroup, "UpdateScript");
    ini.TryGetValue(manifestUrl_, kGroup, "ManifestUrl");
    strict_ = GetStrict();
  }

  std::string CurrentPackageVersion() {
    if (currentVersion_.empty())
      currentVersion_ =
          env_->GetTavikSettingsClient()->GetValue("[Device/ReadOnly]FirmwareVersion");
    return currentVersion_;
  }

  std::string HardwareFamily() {
    if (family_.empty())
      family_ = env_->GetTavikSettingsClient()->GetValue("[Device/ReadOnly]HardwareFamily");
    return family_;
  }

  std::string ManifestPath() const { return inet::Url(manifestUrl_).GetPath(); }

  bool CheckManifest(const std::string& modelName, const std::string& location) {
    std::unique_ptr<xmlParserCtxt, ParserFree> parser(xmlNewParserCtxt());
    if (!parser)
      throw osa::Exception(std::string("Failed to create XmlParserCtxt"));
    // No entity substitution, no DTD loading or validation, no messages.
    std::unique_ptr<xmlDoc, DocFree> doc(xmlCtxtReadFile(parser.get(), location.c_str(), nullptr,
                                                         XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
    if (!doc)
      throw osa::Exception("Failed to parse document at " + location);
    if (parser->valid == 0)
      throw osa::Exception("Failed to validate document at " + location);
    std::unique_ptr<xmlXPathContext, XPathContextFree> xpath(xmlXPathNewContext(doc.get()));
    if (!xpath)
      throw osa::Exception(std::string("Failed to create new XPath context"));
    auto text = [&](const char* expression) { return Evaluate(xpath.get(), expression); };

    const std::string packageVersion = text("/moduleCatalog/packageVersion");
    logger_->Information("KRM: Checking Package Version %s to determine downgrade or Upgrade.",
                         packageVersion.c_str());
    const std::string current = CurrentPackageVersion();
    logger_->Information("KRM:  Current Version is %s", current.c_str());
    if (!VersionAllowed(packageVersion, current))
      return false;
    logger_->Information("KRM: Firmware upgrade is allowed.");
    const std::string model = text("/moduleCatalog/modelName");
    const std::string family = text("/moduleCatalog/hardwareFamily");
    if (model != modelName) {
      logger_->Error(
          "%s",
          ("KRM: Model name mismatch: '" + modelName + "' should be '" + model + "'.\n").c_str());
      return false;
    }
    if (family.empty())
      return true;
    if (family != HardwareFamily()) {
      logger_->Error("%s", ("KRM: Hardware family mismatch: '" + family + "' should be '" +
                            HardwareFamily() + "'.\n")
                               .c_str());
      return false;
    }
    return true;
  }

  bool Run(const std::string& modelName, const std::string& manifest, const std::string& update) {
    // Each value one word: the process runner quotes it for the shell.
    osa::Process(program_).AddArgument(update).AddArgument(modelName).AddArgument(manifest).Run();
    return true;
  }

 private:
  bool GetStrict() {
    IVorlanService* found = nullptr;
    try {
      found = env_->TrySummonImp(TypeInfo::Of<Policy>());
    } catch (...) {
      return false;
    }
    auto* policy = dynamic_cast<Policy*>(found);
    if (policy == nullptr || policy->GetProvider() == nullptr)
      return false;
    // A failing call fails the construction.
    const std::string answer = policy->GetProvider()->Get(R"({"settings":["PasswordLevel"]})");
    try {
      std::istringstream in(answer);
      json::Object object;
      json::Reader::Read(object, in);
      const json::Object& constant = object;
      const auto it = constant.Find("PasswordLevel");
      if (it == constant.end())
        return false;
      const json::Number& level = it->element;
      return static_cast<long long>(level.Value() + 0.5) == 1;
    } catch (...) {
      return false;
    }
  }

  static std::string Evaluate(xmlXPathContext* xpath, const char* expression) {
    std::unique_ptr<xmlXPathObject, XPathObjectFree> result(
        xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(expression), xpath));
    if (!result)
      throw osa::Exception(std::string("Failed to evaluate XPath expression ") + expression);
    if (result->type != XPATH_NODESET || result->nodesetval == nullptr ||
        result->nodesetval->nodeNr == 0)
      return "";
    xmlChar* content = xmlNodeGetContent(result->nodesetval->nodeTab[0]);
    if (content == nullptr || content[0] == '\0') {
      xmlFree(content);
      throw osa::Exception(std::string("xmlString was NULL"));
    }
    std::string out(reinterpret_cast<const char*>(content));
    xmlFree(content);
    return out;
  }

  bool VersionAllowed(const std::string& packageVersion, const std::string& current) {
    std::vector<std::string> parts = StringUtil::Split(packageVersion, '.');
    if (packageVersion.empty() || parts.size() <= 3)
      return true;
    std::string family;
    parts = WithoutFamily(parts, family);
    if (family != HardwareFamily()) {
      logger_->Error("KRM: Package Version (%s) doesn't match hardware family (%s)", family.c_str(),
                     HardwareFamily().c_str());
      return false;
    }
    unsigned major = 0;
    unsigned minor = 0;
    if (!ParseUnsigned(parts[0], major)) {
      logger_->Error("KRM: Package Major Version \"%s\" isn't numeric", parts[0].c_str());
      return false;
    }
    if (!ParseUnsigned(parts[1], minor)) {
      logger_->Error("KRM: Package Minor Version \"%s\" isn't numeric", parts[1].c_str());
      return false;
    }
    if (major == 0 || (major == 1 && minor <= 3)) {
      logger_->Error("%s", kDowngrade);
      return false;
    }
    if (!strict_)
      return true;
    logger_->Information("KRM:  Additional checks required for camera in strict-security mode.");
    std::vector<std::string> installed = StringUtil::Split(current, '.');
    if (current.empty() || installed.size() <= 3)
      return true;
    std::string installedFamily;
    installed = WithoutFamily(installed, installedFamily);
    parts.back() = CutSuffix(parts.back());
    installed.back() = CutSuffix(installed.back());
    for (std::size_t i = 0;; ++i) {
      if (i >= installed.size())
        return true;  // equal
      if (i >= parts.size()) {
        logger_->Error("%s", kDowngrade);
        return false;
      }
      unsigned have = 0;
      if (!ParseUnsigned(installed[i], have)) {
        logger_->Error("KRM: Current Version field \"%s\" isn't numeric", installed[i].c_str());
        return false;
      }
      unsigned offered = 0;
      if (i == 0) {
        offered = major;
      } else if (i == 1) {
        offered = minor;
      } else if (!ParseUnsigned(parts[i], offered)) {
        logger_->Error("KRM: Package Version field \"%s\" isn't numeric", parts[i].c_str());
        return false;
      }
      if (have < offered)
        return true;
      if (have > offered) {
        logger_->Error("%s", kDowngrade);
        return false;
      }
    }
  }

  core::Logger* logger_;
  VorlanEnv* env_;
  std::string program_ = "/usr/sbin/fwupdate";
  std::string manifestUrl_ = "http://0.0.0.0:80/Manifest.xml";
  std::string currentVersion_;
  std::string family_;
  bool strict_ = false;
};

UpdateService::UpdateService(VorlanEnv* env)
    : logger_(core::Logger::GetLogger("UpdateService")),
      impl_(std::make_unique<UpdateServiceImpl>(logger_, env)) {}

UpdateService::~UpdateService() = default;

std::string UpdateService::GetCurrentPackageVersion() {
  return impl_->CurrentPackageVersion();
}

std::string UpdateService::GetManifestUrl(struct soap* soap) {
  return SoapContext(soap).getSchemeAndHost() + impl_->ManifestPath();
}

bool UpdateService::CheckManifest(const std::string& modelName,
                                  const std::string& manifestLocation) {
  return impl_->CheckManifest(modelName, manifestLocation);
}

bool UpdateService::BeginUpdate(const std::string& modelName, const std::string& manifestLocation,
                                const std::string& updateLocation) {
  if (!impl_->CheckManifest(modelName, manifestLocation))
    return false;
  return impl_->Run(modelName, manifestLocation, updateLocation);
}

namespace {
IVorlanService* SpawnUpdateService(VorlanEnv* env) {
  return new UpdateService(env);
}
const ImpRegistration<UpdateService> kRegistration(&SpawnUpdateService);
}  // namespace

}  // namespace tavik::vorlan
