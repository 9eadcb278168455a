#include "analytics/ManifestParser.h"

#include <memory>

#include "analytics/Document.h"

namespace analytics {
namespace {

bool Flag(const std::string& text) { return text == "1" || text == "true" || text == "True"; }

void Read(Document& doc, Manifest& manifest) {
  int resource = doc.GetSingleValue("/manifest/resourceRequirement", 0);
  Manifest read(doc.GetSingleValue("/manifest/id"), doc.GetSingleValue("/manifest/name"),
                doc.GetSingleValue("/manifest/description"),
                doc.GetSingleValue("/manifest/mediaType"),
                Flag(doc.GetSingleValue("/manifest/fixedCameraPosition")),
                static_cast<size_t>(static_cast<unsigned>(resource)),
                doc.GetSingleValue("/manifest/id/@alias"),
                Flag(doc.GetSingleValue("/manifest/supportsAdvancedMode")));
  const std::list<std::string> modules =
      doc.GetMultipleValues("/manifest/dependencies/module");  // empty ones are skipped
  read.SetDependencies(std::vector<std::string>(modules.begin(), modules.end()));
  manifest = read;
}

}  // namespace

bool ManifestParser::FromFile(Manifest& manifest, const std::string& path) {
  Document doc;
  if (doc.ParseFile(path)) {
    Read(doc, manifest);
  }
  return manifest.Valid();
}

bool ManifestParser::FromXML(Manifest& manifest, const std::string& xml) {
  Document doc;
  if (doc.ParseString(xml)) {
    Read(doc, manifest);
  }
  return manifest.Valid();
}

}  // namespace analytics
