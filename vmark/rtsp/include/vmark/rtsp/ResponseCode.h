#pragma once

#include <string>

namespace vmark::rtsp {

// RTSP 1.0 status codes.
enum ResponseCode {
  Continue = 100,
  Ok = 200,
  Created = 201,
  LowOnStorageSpace = 250,
  MultipleChoices = 300,
  MovedPermanently = 301,
  MovedTemporarily = 302,
  SeeOther = 303,
  NotModified = 304,
  UseProxy = 305,
  BadRequest = 400,
  Unauthorized = 401,
  PaymentRequired = 402,
  Forbidden = 403,
  NotFound = 404,
  MethodNotAllowed = 405,
  NotAcceptable = 406,
  ProxyAuthenticationRequired = 407,
  RequestTimeOut = 408,
  Gone = 410,
  LengthRequired = 411,
  PreconditionFailed = 412,
  RequestEntityTooLarge = 413,
  RequestUriTooLarge = 414,
  UnsupportedMediaType = 415,
  ParameterNotUnderstood = 451,
  ConferenceNotFound = 452,
  NotEnoughBandwidth = 453,
  SessionNotFound = 454,
  MethodNotValidInThisState = 455,
  HeaderFieldNotValidForResource = 456,
  InvalidRange = 457,
  ParameterIsReadOnly = 458,
  AggregateOperationNotAllowed = 459,
  OnlyAggregateOperationAllowed = 460,
  UnsupportedTransport = 461,
  DestinationUnreachable = 462,
  InternalServerError = 500,
  NotImplemented = 501,
  BadGateway = 502,
  ServiceUnavailable = 503,
  GatewayTimeOut = 504,
  RtspVersionNotSupported = 505,
  OptionNotSupported = 551,
};

// The reason phrase of a status line; "Unknown" for a code outside the table.
// Thread-safe.
std::string getResponseCodeMessage(ResponseCode code);

}  // namespace vmark::rtsp

namespace vmark::rtsp_http {

// Status codes of the HTTP tunnel's own answers.
enum ResponseCode {
  Ok = 200,
  BadRequest = 400,
};

// "OK", "Bad Request", or "Unknown" for any other value. Thread-safe.
std::string getResponseCodeMessage(ResponseCode code);

}  // namespace vmark::rtsp_http
