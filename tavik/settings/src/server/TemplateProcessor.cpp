#include "tavik/settings/server/TemplateProcessor.h"

#include <pcrecpp.h>

#include <exception>

#include "tavik/osa/Exception.h"
#include "tavik/settings/SettingLocator.h"

namespace tavik::settings::server {

class TemplateProcessor::TemplateProcessorImpl {
 public:
  TemplateProcessorImpl(const std::map<std::string, std::string>& key_map,
                        const IValueTransformer* transformer)
      : transformer_(transformer),
        substitution_("\\$(.*)"),
        conditional_("if\\s+(.*)\\s*\\(\\s*\\$(.*)\\s*\\)") {
    for (const auto& [name, locator_text] : key_map) {
      SettingLocator locator(locator_text);
      matcher_.AddNameOrPattern(locator.group);
      keys_.emplace(name, std::move(locator));
    }
  }

  bool Process(std::istream& in, std::ostream& out, const core::IniFile& settings) const;

  bool TestValue(const core::IniFile& settings, const std::string& key_name) const {
    const SettingLocator& locator = Find(key_name);
    return settings.GetBoolOrDefault(locator.group, locator.key, false);
  }

  void WriteValue(std::ostream& out, const core::IniFile& settings,
                  const std::string& key_name) const {
    const SettingLocator& locator = Find(key_name);
    std::string value;
    settings.TryGetValue(value, locator.group, locator.key);
    if (transformer_ != nullptr) {
      transformer_->OnTransformValue(value);
    }
    out << value;
  }

  const common::GroupNameMatcher& Groups() const { return matcher_; }

 private:
  const SettingLocator& Find(const std::string& key_name) const {
    auto it = keys_.find(key_name);
    if (it == keys_.end()) {
      throw osa::Exception("Unknown key " + key_name);
    }
    return it->second;
  }

  std::map<std::string, SettingLocator> keys_;
  common::GroupNameMatcher matcher_;
  const IValueTransformer* transformer_;
  pcrecpp::RE substitution_;
  pcrecpp::RE conditional_;
};

namespace {

enum class State { kText, kBrace, kTag };

// The end of the input; a read error counts as the end too (the caller tells
// them apart with bad()).
bool AtEnd(std::istream& in) {
  if (!in.good()) {
    return true;
  }
  return in.peek() == std::char_traits<char>::eof();
}

}  // namespace

bool TemplateProcessor::TemplateProcessorImpl::Process(std::istream& in, std::ostream& out,
                                                       const core::IniFile& settings) const {
  State state = State::kText;
  bool output = true;
  bool in_conditional = false;
  char buffer[256];

  if (AtEnd(in)) {
    return !in.bad();
  }
  for (;;) {
    switch (state) {
      case State::kText: {
        in.get(buffer, sizeof buffer, '{');
        const std::streamsize n = in.gcount();
        if (in.bad()) {
          return false;
        }
        if (in.fail()) {
          // Nothing read before a '{' or the end: not an error.
          in.clear(in.rdstate() & ~std::ios::failbit);
        }
        if (output && n > 0) {
          out.write(buffer, n);
        }
        if (in.peek() == '{') {
          state = State::kBrace;
        }
        break;
      }
      case State::kBrace:
        in.get();
        if (in.peek() == '{') {
          in.get();
          if (output) {
            out.put('{');
          }
          state = State::kText;
        } else {
          state = State::kTag;
        }
        break;
      case State::kTag: {
        std::string tag;
        std::getline(in, tag, '}');
        if (in.bad()) {
          return false;
        }
        try {
          std::string key;
          std::string test;
          if (substitution_.FullMatch(tag, &key)) {
            if (output) {
              WriteValue(out, settings, key);
            }
          } else if (conditional_.FullMatch(tag, &test, &key)) {
            if (in_conditional) {
              throw osa::Exception(std::string("Nested ifs are not currently supported"));
            }
            if (test == "true") {
              output = TestValue(settings, key);
            } else if (test == "false") {
              output = !TestValue(settings, key);
            } else {
              throw osa::Exception("Unknown test '" + test + "'");
            }
            in_conditional = true;
          } else if (tag == "endif") {
            if (!in_conditional) {
              throw osa::Exception(std::string("endif without matching if"));
            }
            in_conditional = false;
            output = true;
          } else {
            throw osa::Exception(
                std::string("Invalid escape sequence. To insert a literal '{' use \"{{\""));
          }
        } catch (const std::exception& e) {
          out << "\n*** ERROR: " << e.what() << "\n";
          out.flush();
          return false;
        }
        state = State::kText;
        break;
      }
    }
    if (AtEnd(in)) {
      return !in.bad();
    }
  }
}

TemplateProcessor::TemplateProcessor(const std::map<std::string, std::string>& key_map,
                                     const IValueTransformer* transformer)
    : impl_(std::make_unique<TemplateProcessorImpl>(key_map, transformer)) {}

TemplateProcessor::~TemplateProcessor() = default;

bool TemplateProcessor::Process(std::istream& in, std::ostream& out,
                                const core::IniFile& settings) const {
  return impl_->Process(in, out, settings);
}

common::GroupNameMatcher TemplateProcessor::Groups() const {
  return impl_->Groups();
}

}  // namespace tavik::settings::server
