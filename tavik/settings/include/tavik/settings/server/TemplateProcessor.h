#pragma once

#include <istream>
#include <map>
#include <memory>
#include <ostream>
#include <string>

#include "tavik/core/IniFile.h"
#include "tavik/settings/common/GroupNameMatcher.h"
#include "tavik/settings/server/IValueTransformer.h"

namespace tavik::settings::server {

// Expands a text template with settings values. Tags in braces:
//   {$key}                 the value of the setting the key name stands for;
//   {if true($key)} ... {endif}, {if false($key)} ... {endif}
//                          keep the passage when the setting reads (or does
//                          not read) as boolean true; no nesting, no else;
//   {{                     one literal '{'.
// Key names map to settings through the key map given at construction, each
// value a locator text such as "[group1]setting".
//
// Immutable after construction; Process may run on several threads at once
// when the value transformer allows it. The transformer is not owned.
class TemplateProcessor {
 public:
  // Throws the locator's "Failed to parse '%s' as a SettingLocator".
  TemplateProcessor(const std::map<std::string, std::string>& key_map,
                    const IValueTransformer* transformer);
  ~TemplateProcessor();
  TemplateProcessor(const TemplateProcessor&) = delete;
  TemplateProcessor& operator=(const TemplateProcessor&) = delete;

  // Expands all of `in` into `out` with values from `settings`. False when a
  // template error stopped the expansion: the output then ends with a line
  // feed, "*** ERROR: <message>" and a line feed, and the rest of the input
  // is not read. Also false when reading the input fails. A missing setting
  // writes nothing and reads as false.
  bool Process(std::istream& in, std::ostream& out, const core::IniFile& settings) const;
  // The groups the template reads.
  common::GroupNameMatcher Groups() const;

  class TemplateProcessorImpl;

 private:
  std::unique_ptr<TemplateProcessorImpl> impl_;
};

}  // namespace tavik::settings::server
