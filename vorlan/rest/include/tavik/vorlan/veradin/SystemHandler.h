#pragma once

#include "tavik/vorlan/veradin/VeradinBase.h"

namespace tavik::vorlan::veradin {

// "/system", the JSON device API's entry: with a version in the Accept header
// the links to that version's resources, otherwise the versions document.
class SystemHandler : public VeradinBase {
 public:
  explicit SystemHandler(const ConstructorArgs& args);

  void HandleGet(const inet::HttpRequest& request, inet::HttpResponse& response) override;
  void HandlePut(const inet::HttpRequest& request, inet::HttpResponse& response) override;
  void HandlePost(const inet::HttpRequest& request, inet::HttpResponse& response) override;
  void HandleDelete(const inet::HttpRequest& request, inet::HttpResponse& response) override;
};

}  // namespace tavik::vorlan::veradin
