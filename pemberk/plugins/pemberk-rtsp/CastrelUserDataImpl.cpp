#include "CastrelUserDataImpl.h"

#include <ctime>

namespace tavik::pemberk {

namespace {

constexpr unsigned char kUuid[16] = {0x15, 0x05, 0xA8, 0xA8, 0xAF, 0x94, 0x4B, 0xB4,
                                     0xBD, 0x9E, 0x65, 0x71, 0x83, 0x66, 0x25, 0xAE};

}  // namespace

CastrelUserDataImpl::CastrelUserDataImpl(core::Logger* logger) : logger_(logger) {}

CastrelUserDataImpl::~CastrelUserDataImpl() = default;

void CastrelUserDataImpl::AppendBe32(std::vector<unsigned char>& out, std::uint32_t value) {
  out.push_back(static_cast<unsigned char>(value >> 24));
  out.push_back(static_cast<unsigned char>(value >> 16));
  out.push_back(static_cast<unsigned char>(value >> 8));
  out.push_back(static_cast<unsigned char>(value));
}

void CastrelUserDataImpl::AddSectionHeader(std::vector<unsigned char>& block, std::uint32_t type,
                                           std::uint32_t length) {
  AppendBe32(block, type);
  AppendBe32(block, length);
}

void CastrelUserDataImpl::InitUserData(std::vector<unsigned char>& block, const timeval& time) {
  block.assign({'V', 'N', 'T', 'O', 0, 0, 0, 0});
  AddTimestampData(block, time);
}

void CastrelUserDataImpl::AddTimestampData(std::vector<unsigned char>& block, const timeval& time) {
  UpdateTimezoneInfo(time);
  AddSectionHeader(block, kTimestampSection, 12);
  AppendBe32(block, static_cast<std::uint32_t>(time.tv_sec));
  AppendBe32(block, static_cast<std::uint32_t>(time.tv_usec));
  const auto bias = static_cast<std::uint16_t>(timezone_bias_);
  block.push_back(static_cast<unsigned char>(bias >> 8));
  block.push_back(static_cast<unsigned char>(bias));
  block.push_back(static_cast<unsigned char>(daylight_minutes_ >> 8));
  block.push_back(static_cast<unsigned char>(daylight_minutes_));
}

void CastrelUserDataImpl::UpdateTimezoneInfo(const timeval& time) {
  if (timezone_valid_ && time.tv_sec == timezone_time_.tv_sec)
    return;
  const std::time_t now = std::time(nullptr);
  tzset();
  std::tm local{};
  localtime_r(&now, &local);
  daylight_minutes_ = local.tm_isdst > 0 ? 60 : 0;
  timezone_bias_ = static_cast<std::int16_t>(daylight_minutes_ - local.tm_gmtoff / 60);
  timezone_time_ = time;
  timezone_valid_ = true;
}

bool CastrelUserDataImpl::AddRleDataSection(const std::vector<unsigned char>& block,
                                            std::vector<unsigned char>& out, bool startCode) const {
  const std::size_t restore = out.size();
  auto over_budget = [&](std::size_t more) { return out.size() + more > kCodedBudget; };
  if (block.size() < 8 || over_budget((startCode ? 4 : 0) + 8))
    return false;
  if (startCode)
    out.insert(out.end(), {0x00, 0x00, 0x01, 0xB2});
  out.insert(out.end(), block.begin(), block.begin() + 4);
  const std::size_t length_at = out.size();
  out.insert(out.end(), 4, 0);
  const std::size_t body_start = out.size();
  unsigned zeros = 0;
  for (std::size_t i = 8; i < block.size(); ++i) {
    const unsigned char byte = block[i];
    if (byte == 0) {
      if (++zeros == 255) {
        if (over_budget(2)) {
          out.resize(restore);
          return false;
        }
        out.insert(out.end(), {0x00, 0xFF});
        zeros = 0;
      }
      continue;
    }
    if (over_budget(zeros != 0 ? 3 : 1)) {
      out.resize(restore);
      return false;
    }
    if (zeros != 0) {
      out.insert(out.end(), {0x00, static_cast<unsigned char>(zeros)});
      zeros = 0;
    }
    out.push_back(byte);
  }
  if (zeros != 0) {
    if (over_budget(2)) {
      out.resize(restore);
      return false;
    }
    out.insert(out.end(), {0x00, static_cast<unsigned char>(zeros)});
  }
  const auto length = static_cast<std::uint32_t>(512 + out.size() - body_start);
  out[length_at] = static_cast<unsigned char>(length >> 24);
  out[length_at + 1] = static_cast<unsigned char>(length >> 16);
  out[length_at + 2] = static_cast<unsigned char>(length >> 8);
  out[length_at + 3] = static_cast<unsigned char>(length);
  return true;
}

void CastrelUserDataImpl::CreateUserDataNALUnit(const std::vector<unsigned char>& payload,
                                                std::vector<unsigned char>& nal) const {
  nal.clear();
  nal.push_back(0x06);
  nal.push_back(0x05);
  std::size_t size = payload.size() + sizeof kUuid;
  while (size >= 255) {
    nal.push_back(0xFF);
    size -= 255;
  }
  nal.push_back(static_cast<unsigned char>(size));
  nal.insert(nal.end(), kUuid, kUuid + sizeof kUuid);
  nal.insert(nal.end(), payload.begin(), payload.end());
  nal.insert(nal.end(), {0x80, 0x80, 0x80, 0x00});
  // In a NAL unit no two zero bytes may be followed by a byte up to 3: the
  // binary payload would read as a start code and cut the unit short in
  // every receiver. An emulation prevention byte 0x03 goes between them; the
  // size above counts the message without these bytes, as decoders do.
  std::vector<unsigned char> escaped;
  escaped.reserve(nal.size() + nal.size() / 2);
  escaped.push_back(nal[0]);
  int zeros = 0;
  for (std::size_t i = 1; i < nal.size(); ++i) {
    if (zeros >= 2 && nal[i] <= 0x03) {
      escaped.push_back(0x03);
      zeros = 0;
    }
    escaped.push_back(nal[i]);
    zeros = nal[i] == 0x00 ? zeros + 1 : 0;
  }
  nal.swap(escaped);
}

}  // namespace tavik::pemberk
