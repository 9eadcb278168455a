#include "tavik/vorlan/onvif/eventing/WsTopic.h"

#include <cstring>
#include <map>

#include "soapH.h"
#include "tavik/osa/Exception.h"
#include "tavik/vorlan/SoapContext.h"

namespace tavik::vorlan::onvif::eventing {
namespace {

constexpr char kWildcard[] = "*";
constexpr char kConcreteDialect[] = "http://docs.oasis-open.org/wsn/t-1/TopicExpression/Concrete";

const char* UriOfPrefix(const Namespace* table, const std::string& prefix) {
  for (const Namespace* n = table; n != nullptr && n->id != nullptr; ++n) {
    if (prefix == n->id)
      return n->ns;
  }
  return nullptr;
}

const char* PrefixOfUri(const Namespace* table, const std::string& uri) {
  for (const Namespace* n = table; n != nullptr && n->id != nullptr; ++n) {
    if (n->ns != nullptr && uri == n->ns)
      return n->id;
  }
  return nullptr;
}

}  // namespace

WsTopic::WsTopic(std::string expression, bool allow_descendants, const Namespace* table) {
  if (expression.empty())
    throw osa::Exception("Empty concrete topic expression");
  if (expression.find('*') != std::string::npos)
    throw osa::Exception("Illegal character in topic expression");
  bool descendants = false;
  if (expression.size() > 2 && expression.ends_with("//.")) {
    if (!allow_descendants)
      throw osa::Exception("Invalid concrete topic expression");
    expression.resize(expression.size() - 3);
    descendants = true;
  }
  if (expression.find("//") != std::string::npos || expression.starts_with('/') ||
      expression.ends_with('/'))
    throw osa::Exception("Empty component in concrete topic expression");

  std::string last_ns;
  std::size_t begin = 0;
  while (!expression.empty() && begin <= expression.size()) {
    std::size_t end = expression.find('/', begin);
    if (end == std::string::npos)
      end = expression.size();
    const std::string component = expression.substr(begin, end - begin);
    TopicItem item;
    const std::size_t colon = component.find(':');
    if (colon == std::string::npos) {
      item.name = component;
    } else {
      const std::string prefix = component.substr(0, colon);
      item.name = component.substr(colon + 1);
      const char* uri = UriOfPrefix(table, prefix);
      if (uri == nullptr)
        uri = UriOfPrefix(namespaces, prefix);
      const std::string ns = uri != nullptr ? uri : "";
      if (ns != last_ns) {
        item.ns = ns;
        last_ns = ns;
      }
    }
    items_.push_back(std::move(item));
    begin = end + 1;
  }
  if (descendants)
    items_.push_back({"", kWildcard});
}

bool WsTopic::Matches(const WsTopic& other) const {
  const auto& mine = items_;
  const auto& theirs = other.items_;
  if (mine.size() != theirs.size() && mine.back().name != kWildcard &&
      theirs.back().name != kWildcard)
    return false;
  for (std::size_t i = 0; i < theirs.size(); ++i) {
    // This topic ended first: all before matched, so the rest of the other
    // is covered only when its next component is the wildcard.
    if (i == mine.size())
      return theirs[i].name == kWildcard;
    if (mine[i].name == kWildcard || theirs[i].name == kWildcard)
      return true;
    if (mine[i].ns != theirs[i].ns || mine[i].name != theirs[i].name)
      return false;
  }
  if (mine.size() == theirs.size())
    return true;
  return mine[theirs.size()].name == kWildcard;
}

wsnt__TopicExpressionType* WsTopic::ToExpression(const SoapContext& ctx,
                                                 wsnt__TopicExpressionType* record,
                                                 const Namespace* table) const {
  if (record == nullptr)
    record = static_cast<wsnt__TopicExpressionType*>(ctx.AllocInit(sizeof *record));
  if (record->Dialect == nullptr)
    record->Dialect = ctx.new_string(kConcreteDialect);

  std::string text;
  std::map<std::string, std::string> declarations;
  if (items_.front().name == kWildcard) {
    text = "//.";
  } else {
    for (std::size_t i = 0; i < items_.size(); ++i) {
      const TopicItem& item = items_[i];
      if (i > 0)
        text += '/';
      if (item.name == kWildcard) {
        text += "/.";
        break;
      }
      if (!item.ns.empty()) {
        const char* prefix = PrefixOfUri(table, item.ns);
        if (prefix == nullptr)
          prefix = PrefixOfUri(namespaces, item.ns);
        if (prefix != nullptr) {
          text += prefix;
          text += ':';
          declarations.emplace(std::string("xmlns:") + prefix, item.ns);
        }
      }
      text += item.name;
    }
  }
  record->__item = ctx.new_string(text);

  soap_dom_attribute* slot = &record->__anyAttribute;
  slot->next = nullptr;
  bool first = true;
  for (const auto& [name, uri] : declarations) {
    soap_dom_attribute* attribute = slot;
    if (!first) {
      attribute = static_cast<soap_dom_attribute*>(ctx.AllocInit(sizeof *attribute));
      slot->next = attribute;
      slot = attribute;
    }
    attribute->next = nullptr;
    attribute->nstr = nullptr;
    attribute->name = ctx.new_string(name);
    attribute->text = ctx.new_string(uri);
    attribute->soap = ctx.getSoap();
    first = false;
  }
  return record;
}

}  // namespace tavik::vorlan::onvif::eventing
