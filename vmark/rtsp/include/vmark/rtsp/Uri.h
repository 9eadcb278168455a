#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <string>
#include <vector>

namespace vmark::rtsp {

// Parses an "rtsp://" URI (scheme in any case). "*" is accepted and writes
// nothing. port is -1 when the URI names none (the caller picks the default);
// path never starts with '/' and is left as it was when the URI has none; an
// IPv6 host is given without its brackets. user and password are parsed only
// when both are given. Throws uri_error. Outputs written before a failure keep
// their values.
void parseUriImpl(const std::string& uri, std::string& host, int& port, std::string& path,
                  std::string* user, std::string* password);
void parseUri(const std::string& uri, std::string& host, int& port, std::string& path);
void parseUriUsernamePassword(const std::string& uri, std::string& user, std::string& password,
                              std::string& host, int& port, std::string& path);

// Splits a path at every '/', empty segments kept.
void splitUriPath(const std::string& path, std::vector<std::string>& parts);

// RFC 4648 Base64 without line breaks.
std::string base64Encode(const std::string& bytes);
// The bytes of the whole groups of text; '=' and a trailing incomplete group
// give none.
std::string base64Decode(const std::string& text);

// Presentations and sub-streams are named prefix + (index + 1).
std::string getSubStreamName(int index, const std::string& prefix);
std::string getPresentationPath(int index, const std::string& prefix, bool withSuffix,
                                const std::string& suffix);
std::string getPresentationUri(const boost::asio::ip::tcp::endpoint& endpoint, int index,
                               const std::string& prefix, bool withSuffix,
                               const std::string& suffix);
std::string getSubStreamUri(const boost::asio::ip::tcp::endpoint& endpoint, int index,
                            const std::string& prefix, bool withSuffix, const std::string& suffix,
                            int subStreamIndex, const std::string& subStreamPrefix);
// The inverse of the naming: "<prefix>N[suffix][/<subStreamPrefix>M]" gives
// N - 1 and M - 1 (-1 without a sub-stream). Throws path_not_found_error.
void getPresentationAndSubStreamIndexes(const std::string& path, const std::string& prefix,
                                        const std::string& suffix, int& presentationIndex,
                                        bool& hasSuffix, const std::string& subStreamPrefix,
                                        int& subStreamIndex);

}  // namespace vmark::rtsp
