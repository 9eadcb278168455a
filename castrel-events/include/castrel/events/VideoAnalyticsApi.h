#pragma once

#include <string>

#include "tavik/osa/Exception.h"

namespace castrel::events {

// A failed video analytics call: the message is the SOAP fault string.
class VideoAnalyticsFault : public tavik::osa::Exception {
 public:
  VideoAnalyticsFault(const std::string& fault_string, std::string subcode, std::string detail)
      : tavik::osa::Exception(fault_string),
        subcode_(std::move(subcode)),
        detail_(std::move(detail)) {}
  const std::string& GetSubcode() const { return subcode_; }
  const std::string& GetDetail() const { return detail_; }

 private:
  std::string subcode_;
  std::string detail_;
};

// Client of the camera's own video analytics service
// ("http://127.0.0.1:80/control/VideoAnalytics-2" unless told otherwise).
class VideoAnalyticsApi {
 public:
  static constexpr const char* kDefaultEndpoint = "http://127.0.0.1:80/control/VideoAnalytics-2";
  explicit VideoAnalyticsApi(std::string endpoint = kDefaultEndpoint)
      : endpoint_(std::move(endpoint)) {}
  virtual ~VideoAnalyticsApi() = default;
  // Whether some analytics profile is tied to the preset; "" is false
  // without a call. Throws VideoAnalyticsFault on a failed call or an
  // answer without a profile list.
  bool IsAssociated(const std::string& preset) const;

 private:
  std::string endpoint_;
};

}  // namespace castrel::events
