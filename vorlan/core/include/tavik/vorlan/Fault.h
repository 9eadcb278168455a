#pragma once

#include <string>

#include "tavik/osa/Exception.h"

struct soap;

namespace tavik::core {
class Logger;
}

namespace tavik::vorlan {

// The runtime routine that fills a fault of one side: soap_sender_fault_subcode
// (client) or soap_receiver_fault_subcode (server).
using FaultRoutine = int (*)(struct soap*, const char* subcode, const char* reason,
                             const char* detail);

// The data of a SOAP fault: side, reason (the message), subcode, second
// subcode nested under it, and an optional detail object in the request's
// memory with its runtime type identifier.  Operations throw it; their outer
// edge turns it into the reply's fault with HandleSoapFault.
class IFaultException : public tavik::osa::Exception {
 public:
  IFaultException(FaultRoutine routine, const std::string& reason, const std::string& subcode,
                  const std::string& secondSubcode);
  IFaultException(const IFaultException& other);
  ~IFaultException() override;

  FaultRoutine GetFaultRoutine() const { return routine_; }
  bool IsSenderFault() const;
  const std::string& GetSubcode() const { return subcode_; }
  const std::string& GetSecondSubcode() const { return secondSubcode_; }
  void* GetDetail() const { return detail_; }
  int GetDetailType() const { return detailType_; }
  // Attaches a detail element: an object allocated in the request's memory
  // and the runtime's type identifier of it.
  void SetDetail(void* detail, int type) {
    detail_ = detail;
    detailType_ = type;
  }

 private:
  FaultRoutine routine_;
  std::string subcode_;
  std::string secondSubcode_;
  void* detail_ = nullptr;
  int detailType_ = 0;
};

// A sender (client) fault.
class ClientFaultException : public IFaultException {
 public:
  explicit ClientFaultException(const std::string& reason);
  ClientFaultException(const std::string& reason, const std::string& subcode,
                       const std::string& secondSubcode);
  ~ClientFaultException() override;
};

// A receiver (server) fault.
class ServerFaultException : public IFaultException {
 public:
  explicit ServerFaultException(const std::string& reason);
  ServerFaultException(const std::string& reason, const std::string& subcode);
  ~ServerFaultException() override;
};

// The numbered faults every service raises.
class Fault {
 public:
  enum FaultType : int {
    ActionFailed = 0,
    NotAuthorized = 1,
    ActionNotImplemented = 2,
    InvalidArgs = 3,
    InvalidArgVal = 4,
    NullRequest = 5,
    MissingAttribute = 6,
    InvalidArgValText = 7,
    OperationProhibitedText = 8,
    InvalidAlarmToken = 9,
    InvalidRelayToken = 10,
    InvalidOffTime = 11,
    AnonymousNotAllowed = 12,
    EmptyScope = 13,
    FirmwareUpgradeFailed = 14,
    FixedUser = 15,
    KeyGenerationFailed = 16,
    SignatureFailed = 17,
    ClientAuth = 18,
    TooManyUsers = 19,
    TooManyScopes = 20,
    NoSuchService = 21,
    AccessLogUnavailable = 22,
    CertificateFormat = 23,
    InvalidCertificateId = 24,
    CertificateIdProhibited = 25,
    InvalidBackupFile = 26,
    InvalidDateTime = 27,
    InvalidDnsName = 28,
    InvalidFirmware = 29,
    InvalidGatewayAddress = 30,
    InvalidGatewayIPv4Address = 31,
    InvalidGatewayIPv6Address = 32,
    PortAlreadyInUse = 33,
    InvalidHostname = 34,
    InvalidInterfaceSpeed = 35,
    InvalidInterfaceType = 36,
    InvalidIPv4Address = 37,
    NoIPv4Address = 38,
    InvalidIPv6Address = 39,
    NoIPv6Address = 40,
    InvalidMtuValue = 41,
    InvalidNetworkInterface = 42,
    InvalidTimeZone = 43,
    IPFilterListIsFull = 44,
    ModeError = 45,
    PolicyFormat = 46,
    RelayTokenNotFound = 47,
    ServiceNotSupported = 48,
    SupportInformationUnavailable = 49,
    SystemLogUnavailable = 50,
    UsernameMissing = 51,
    FixedScope = 52,
    NoScope = 53,
    PasswordTooLong = 54,
    PasswordTooWeak = 55,
    ScopeOverwrite = 56,
    UsernameClash = 57,
    UsernameTooLong = 58,
    TooManyGateways = 59,
    TooManyIPv6Addresses = 60,
    InvalidDot11 = 61,
    InvalidSecurityMode = 62,
    InvalidStationMode = 63,
    MissingDot11 = 64,
    MissingPsk = 65,
    MissingDot1X = 66,
    IncompatibleDot1X = 67,
    NotDot11 = 68,
    InvalidDot1X = 69,
    NotConnectedDot11 = 70,
    NotScanAvailable = 71,
    NotRemoteUser = 72,
    EapMethodNotSupported = 73,
    MaxDot1X = 74,
    ReferenceToken = 75,
    MaxCertificates = 76,
    AuxiliaryDataNotSupported = 77,
    InvalidTimeOutValue = 78,
    DataLengthOver = 79,
    DelimiterNotSupported = 80,
    InvalidMode = 81,
    KeysNotMatching = 82,
    NoImagingForSource = 83,
    SettingsInvalid = 84,
    NoSource = 85,
    AudioOutputNotSupported = 86,
    AudioDecodingNotSupported = 87,
    MaxNvtProfiles = 88,
    IncompleteConfiguration = 89,
    ConfigurationConflict = 90,
    ProfileExists = 91,
    NoConfig = 92,
    NoProfile = 93,
    DeletionOfFixedProfile = 94,
    ConfigModify = 95,
    VideoAnalyticsNotSupported = 96,
    InvalidStreamSetup = 97,
    StreamConflict = 98,
    NoPtzConfigInProfile = 99,
    NoPtzNode = 100,
    PtzNotSupported = 101,
    NoPtzConfig = 102,
    PtzConfigModify = 103,
    PtzConfigurationConflict = 104,
    NoPtzProfile = 105,
    SpaceNotSupported = 106,
    TimeoutNotSupported = 107,
    InvalidVelocity = 108,
    InvalidPosition = 109,
    InvalidSpeed = 110,
    NoHomePosition = 111,
    CannotOverwriteHome = 112,
    NoPresetToken = 113,
    MovingPtz = 114,
    InvalidPresetName = 115,
    TooManyPresets = 116,
    PresetExist = 117,
    NoRecording = 118,
    NoTrack = 119,
    NoRecordingJob = 120,
    MaxRecordingJobs = 121,
    BadConfiguration = 122,
    BadMode = 123,
    InvalidRecordingToken = 124,
    InvalidSearchToken = 125,
    ResourceProblem = 126,
    InvalidCompressionFormat = 127,
    MaximumNumberOfKeysReached = 128,
    MaximumNumberOfCertificatesReached = 129,
    KeyLength = 130,
    KeyId = 131,
    ReferenceExists = 132,
    KeyDeletionFailed = 133,
    InvalidSubject = 134,
    CsrCreationFailed = 135,
    UnsupportedSignatureAlgorithm = 136,
    KeySignatureAlgorithmMismatch = 137,
    InvalidKeyStatus = 138,
    InvalidExtension = 139,
    UnsupportedX509Version = 140,
    InvalidCertificateDateTime = 141,
    X509VersionExtensionsMismatch = 142,
    CertificateCreationFailed = 143,
    BadCertificate = 144,
    NoMatchingPrivateKey = 145,
    CertificateDeletionFailed = 146,
    InvalidCertificationPath = 147,
    CertificationPathCreationFailed = 148,
    MaximumNumberOfCertificationPathsReached = 149,
    CertificationPathId = 150,
    CertificationPathDeletionFailed = 151,
    NoPrivateKey = 152,
    MaximumNumberOfAssignedCertificationPathsReached = 153,
    OldCertificationPathId = 154,
    NewCertificationPathId = 155
  };
  static constexpr int kFaultTypeCount = 156;

  static const std::string kInvalidArgValText;
  static const std::string kActionSubcode;
  static const std::string kInvalidArgsSubcode;
  static const std::string kInvalidArgValSubcode;
  static const std::string kNotImplementedSubcode;
  static const std::string kActionNotSupportedSubcode;
  static const std::string kOperationProhibitedSubcode;
  static constexpr const char* kRequest = "ter:request";
  static constexpr const char* kResponse = "ter:response";

  // The fault of a row.  A row whose reason holds a "%s" placeholder takes
  // the text that replaces it (taken verbatim, never read as a format); a
  // row without a placeholder ignores it, and a placeholder row called
  // without a text gets an empty one.  A number outside the table yields
  // the receiver fault "Unknown fault type".
  static IFaultException Generate(FaultType type);
  static IFaultException Generate(FaultType type, const std::string& text);
  static IFaultException Generate(FaultType type, const char* text);

  // Whether a row's reason takes a text (for tests and callers that check).
  static bool TakesText(FaultType type);
};

}  // namespace tavik::vorlan
