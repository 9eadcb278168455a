#pragma once

#include <string>

#include "tavik/vorlan/veradin/VeradinBase.h"

namespace tavik::vorlan::veradin {

// The JSON device API's resources under "/ostrevin-electric/veradin/" and a
// version segment ("1.0/" or "1.1/"): the device collection "devices", the
// camera "devices/0", its edit resource "devices/0/edit" (the friendly name),
// the user "user" and, in "1.1/" only, "multiedit".
class VeradinHandler : public VeradinBase {
 public:
  static constexpr const char* kPrefix = "/ostrevin-electric/veradin/";

  explicit VeradinHandler(const ConstructorArgs& args);

  void HandleGet(const inet::HttpRequest& request, inet::HttpResponse& response) override;
  void HandlePut(const inet::HttpRequest& request, inet::HttpResponse& response) override;
  void HandlePost(const inet::HttpRequest& request, inet::HttpResponse& response) override;
  void HandleDelete(const inet::HttpRequest& request, inet::HttpResponse& response) override;

  // The device document, or the collection document for a path ending in
  // "devices". Throws when the settings cannot be read.
  std::string GenerateDevice(const inet::HttpRequest& request) const;
  // The user document; answers without the expiration when the security
  // service cannot be reached.
  std::string GenerateUser(const inet::HttpRequest& request) const;
  // Applies an edit body: 204 and the name stored, or a refusal status.
  void HandleEditDevice(const inet::HttpRequest& request, inet::HttpResponse& response);
  // Runs up to 32 edits as internal PATCH requests; 400 for the whole
  // request on any fault, the edits before it kept.
  void HandleMultiEdit(const inet::HttpRequest& request, inet::HttpResponse& response);
};

}  // namespace tavik::vorlan::veradin
