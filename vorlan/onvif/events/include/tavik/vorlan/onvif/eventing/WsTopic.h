#pragma once

#include <string>
#include <vector>

struct Namespace;
struct wsnt__TopicExpressionType;

namespace tavik::vorlan {
class SoapContext;
}  // namespace tavik::vorlan

namespace tavik::vorlan::onvif::eventing {

// A concrete topic path such as "tns1:Monitoring/ProcessorUsage": a list of
// components, each a namespace URI and a local name. A component's namespace
// is stored empty when it had no prefix, an unknown prefix, or the namespace
// of the last prefixed component before it, so a prefix repeated down the
// path gives the same topic. The name "*" is the wildcard component, which
// stands for the rest of any path.
//
// Not synchronised.
class WsTopic {
 public:
  struct TopicItem {
    std::string ns;  // namespace URI; empty as described above
    std::string name;
  };

  // Parses a concrete topic expression. A trailing "//." is accepted only
  // when `allow_descendants` is set and appends the wildcard. Prefixes are
  // looked up in `table` (may be null), then in the program's namespace
  // table. Throws tavik::osa::Exception "Empty concrete topic expression",
  // "Illegal character in topic expression", "Invalid concrete topic
  // expression" or "Empty component in concrete topic expression".
  WsTopic(std::string expression, bool allow_descendants, const Namespace* table);
  WsTopic(const WsTopic&) = default;
  WsTopic& operator=(const WsTopic&) = default;
  ~WsTopic() = default;

  // Whether this topic (typically a filter's) covers `other`: equal paths,
  // or a wildcard in either at a position where all before it are equal.
  bool Matches(const WsTopic& other) const;

  // Fills `record` (or a new one allocated in `ctx` when null) with the
  // Concrete dialect when it has none, the expression text and one "xmlns:"
  // declaration per prefix used, prefixes looked up by URI in `table`
  // (may be null), then in the program's table. Returns the record.
  wsnt__TopicExpressionType* ToExpression(const SoapContext& ctx, wsnt__TopicExpressionType* record,
                                          const Namespace* table) const;

  const std::vector<TopicItem>& Items() const { return items_; }

 private:
  std::vector<TopicItem> items_;
};

}  // namespace tavik::vorlan::onvif::eventing
