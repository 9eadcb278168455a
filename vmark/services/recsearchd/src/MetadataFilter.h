#pragma once

// An XPath filter over recorded metadata documents. Documents come from the
// recording, so they are outside input: they are parsed without network
// access and without entity substitution, and libxml2's complaints go to the
// log at debug (never to standard error).
//
// One owner; use it on one thread (libxml2's error routing is per thread).

#include <memory>
#include <string_view>

class MetadataFilter {
 public:
  // An empty expression means "/" (every document that parses matches).
  // log_cookie may be NULL (nothing is logged).
  MetadataFilter(std::string_view xpath, void* log_cookie);
  ~MetadataFilter();
  MetadataFilter(const MetadataFilter&) = delete;
  MetadataFilter& operator=(const MetadataFilter&) = delete;

  bool compiled() const;
  // True only when the document parses and the filter evaluates to true; a
  // filter that did not compile matches nothing.
  bool Matches(std::string_view document) const;

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};
