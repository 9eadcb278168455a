#include "tavik/vorlan/Fault.h"

#include "stdsoap2.h"

namespace tavik::vorlan {

IFaultException::IFaultException(FaultRoutine routine, const std::string& reason,
                                 const std::string& subcode, const std::string& secondSubcode)
    : tavik::osa::Exception(reason),
      routine_(routine),
      subcode_(subcode),
      secondSubcode_(secondSubcode) {}

IFaultException::IFaultException(const IFaultException& other)
    : tavik::osa::Exception(other),
      routine_(other.routine_),
      subcode_(other.subcode_),
      secondSubcode_(other.secondSubcode_),
      detail_(other.detail_),
      detailType_(other.detailType_) {}

IFaultException::~IFaultException() = default;

bool IFaultException::IsSenderFault() const {
  return routine_ == &soap_sender_fault_subcode;
}

ClientFaultException::ClientFaultException(const std::string& reason)
    : IFaultException(&soap_sender_fault_subcode, reason, "", "") {}

ClientFaultException::ClientFaultException(const std::string& reason, const std::string& subcode,
                                           const std::string& secondSubcode)
    : IFaultException(&soap_sender_fault_subcode, reason, subcode, secondSubcode) {}

ClientFaultException::~ClientFaultException() = default;

ServerFaultException::ServerFaultException(const std::string& reason)
    : IFaultException(&soap_receiver_fault_subcode, reason, "", "") {}

ServerFaultException::ServerFaultException(const std::string& reason, const std::string& subcode)
    : IFaultException(&soap_receiver_fault_subcode, reason, subcode, "") {}

ServerFaultException::~ServerFaultException() = default;

const std::string Fault::kInvalidArgValText = "Argument Value Invalid";
const std::string Fault::kActionSubcode = "ter:Action";
const std::string Fault::kInvalidArgsSubcode = "ter:InvalidArgs";
const std::string Fault::kInvalidArgValSubcode = "ter:InvalidArgVal";
const std::string Fault::kNotImplementedSubcode = "ter:ActionNotSupported";
const std::string Fault::kActionNotSupportedSubcode = "ter:ActionNotSupported";
const std::string Fault::kOperationProhibitedSubcode = "ter:OperationProhibited";

namespace {

struct FaultRow {
  bool sender;
  const char* subcode;        // null: none
  const char* secondSubcode;  // null: none
  const char* reason;
  bool takesText;  // the reason holds one "%s"
};

// Reasons are exact to the character, leading blanks included.
constexpr FaultRow kRows[Fault::kFaultTypeCount] = {
    {false, "ter:Action", nullptr, "Action Failed", false},                // 0 ActionFailed
    {true, "ter:NotAuthorized", nullptr, "Sender not authorized", false},  // 1 NotAuthorized
    {false, "ter:ActionNotSupported", nullptr, "Optional Action Not Implemented",
     false},                                                    // 2 ActionNotImplemented
    {true, "ter:InvalidArgs", nullptr, "Invalid Args", false},  // 3 InvalidArgs
    {true, "ter:InvalidArgVal", nullptr, "Argument Value Invalid", false},  // 4 InvalidArgVal
    {true, nullptr, nullptr, "Request is NULL", false},                     // 5 NullRequest
    {true, "ter:MissingAttr", nullptr, "Missing required attribute '%s'.",
     true},                                                  // 6 MissingAttribute
    {true, "ter:InvalidArgVal", nullptr, "%s", true},        // 7 InvalidArgValText
    {true, "ter:OperationProhibited", nullptr, "%s", true},  // 8 OperationProhibitedText
    {true, "ter:InvalidArgVal", "ter:AlarmToken", "Argument Value Invalid",
     false},  // 9 InvalidAlarmToken
    {true, "ter:InvalidArgVal", "ter:RelayToken", "Argument Value Invalid",
     false},  // 10 InvalidRelayToken
    {true, "ter:InvalidArgVal", "ter:OffTime", "Argument Value Invalid",
     false},  // 11 InvalidOffTime
    {true, "ter:OperationProhibited", "ter:AnonymousNotAllowed",
     "User level anonymous is not allowed.", false},  // 12 AnonymousNotAllowed
    {false, "ter:Action", "ter:EmptyScope", "Scope list is empty.", false},  // 13 EmptyScope
    {false, "ter:Action", "ter:FirmwareUpgradeFailed", "The firmware upgrade failed.",
     false},  // 14 FirmwareUpgradeFailed
    {true, "ter:InvalidArgVal", "ter:FixedUser", "Client trying to remove fixed user.",
     false},  // 15 FixedUser
    {false, "ter:Action", "ter:KeyGeneration", "The private/public key generation failed.",
     false},  // 16 KeyGenerationFailed
    {false, "ter:Action", "ter:Signature", "PKCS#10 signature creation failed.",
     false},  // 17 SignatureFailed
    {true, "ter:InvalidArgVal", "ter:ClientAuth",
     "Trying to enable client authentication, but client authentication is not configured.",
     false},  // 18 ClientAuth
    {false, "ter:Action", "ter:TooManyUsers", "Maximum number of supported users exceeded.",
     false},  // 19 TooManyUsers
    {false, "ter:Action", "ter:TooManyScopes",
     "The scope list exceeds the supported number of scopes.", false},  // 20 TooManyScopes
    {false, "ter:ActionNotSupported", "ter:NoSuchService",
     "The requested WSDL service category is not supported by the NVT.",
     false},  // 21 NoSuchService
    {true, "ter:InvalidArgs", "ter:AccesslogUnavailable",
     "There is no access log information available.", false},  // 22 AccessLogUnavailable
    {true, "ter:InvalidArgVal", "ter:CertificateFormat",
     "Bad certificate format or the format is not supported by the NVT.",
     false},                                                       // 23 CertificateFormat
    {true, "ter:InvalidArgVal", "ter:CertificateID", "%s", true},  // 24 InvalidCertificateId
    {true, "ter:OperationProhibited", "ter:CertificateID", "%s",
     true},  // 25 CertificateIdProhibited
    {true, "ter:InvalidArgVal", "ter:InvalidBackupFile", "The backup file(s) are invalid.",
     false},  // 26 InvalidBackupFile
    {true, "ter:InvalidArgVal", "ter:InvalidDateTime", "An invalid date or time was specified.",
     false},  // 27 InvalidDateTime
    {true, "ter:InvalidArgVal", "ter:InvalidDnsName", "The suggested NTP server name is invalid.",
     false},  // 28 InvalidDnsName
    {true, "ter:InvalidArgVal", "ter:InvalidFirmware",
     "The firmware was invalid i.e. not supported by this device.", false},  // 29 InvalidFirmware
    {true, "ter:InvalidArgVal", "ter:InvalidGatewayAddress",
     "The supplied gateway address was invalid.", false},  // 30 InvalidGatewayAddress
    {true, "ter:InvalidArgVal", "ter:InvalidGatewayAddress",
     "The suggested IPv4 address is invalid.", false},  // 31 InvalidGatewayIPv4Address
    {true, "ter:InvalidArgVal", "ter:InvalidGatewayAddress",
     "The suggested IPv6 address is invalid.", false},  // 32 InvalidGatewayIPv6Address
    {true, "ter:InvalidArgVal", "ter:PortAlreadyInUse", "The selected port is already in use.",
     false},  // 33 PortAlreadyInUse
    {true, "ter:InvalidArgVal", "ter:InvalidHostname",
     "The requested hostname cannot be accepted by the NVT.", false},  // 34 InvalidHostname
    {true, "ter:InvalidArgVal", "ter:InvalidInterfaceSpeed",
     " The suggested speed is not supported.", false},  // 35 InvalidInterfaceSpeed
    {true, "ter:InvalidArgVal", "ter:InvalidInterfaceType",
     "The suggested network interface type is not supported.", false},  // 36 InvalidInterfaceType
    {true, "ter:InvalidArgVal", "ter:InvalidIPv4Address", "The suggested IPv4 address is invalid.",
     false},  // 37 InvalidIPv4Address
    {true, "ter:InvalidArgVal", "ter:NoIPv4Address",
     "The IPv4 address to be removed does not exist.", false},  // 38 NoIPv4Address
    {true, "ter:InvalidArgVal", "ter:InvalidIPv6Address", "The suggested IPv6 address is invalid.",
     false},  // 39 InvalidIPv6Address
    {true, "ter:InvalidArgVal", "ter:NoIPv6Address",
     "The IPv6 address to be removed does not exist.", false},  // 40 NoIPv6Address
    {true, "ter:InvalidArgVal", "ter:InvalidMtuValue", "The MTU value is invalid.",
     false},  // 41 InvalidMtuValue
    {true, "ter:InvalidArgVal", "ter:InvalidNetworkInterface",
     "The supplied network interface token does not exist.", false},  // 42 InvalidNetworkInterface
    {true, "ter:InvalidArgVal", "ter:InvalidTimeZone", "An invalid time zone was specified.",
     false},  // 43 InvalidTimeZone
    {true, "ter:InvalidArgVal", "ter:IPFilterListIsFull",
     "It is not possible to add more IP filters since the IP filter list is full.",
     false},  // 44 IPFilterListIsFull
    {true, "ter:InvalidArgVal", "ter:ModeError", " Monostable delay time not valid.",
     false},  // 45 ModeError
    {true, "ter:InvalidArgs", "ter:PolicyFormat",
     "The requested policy cannot be set due to unknown policy format.", false},  // 46 PolicyFormat
    {true, "ter:InvalidArgVal", "ter:RelayToken", "The token reference is unknown.",
     false},  // 47 RelayTokenNotFound
    {true, "ter:InvalidArgVal", "ter:ServiceNotSupported",
     "The supplied network service is not supported.", false},  // 48 ServiceNotSupported
    {true, "ter:InvalidArgVal", "ter:SupportInformationUnavailable",
     "There is no support information available.", false},  // 49 SupportInformationUnavailable
    {true, "ter:InvalidArgs", "ter:SystemlogUnavailable",
     "There is no system log information available.", false},  // 50 SystemLogUnavailable
    {true, "ter:InvalidArgVal", "ter:UsernameMissing", "Username not recognized.",
     false},  // 51 UsernameMissing
    {true, "ter:OperationProhibited", "ter:FixedScope",
     "Trying to delete fixed scope parameter, command rejected.", false},  // 52 FixedScope
    {true, "ter:InvalidArgVal", "ter:NoScope", "Trying to Remove scope which does not exist.",
     false},  // 53 NoScope
    {true, "ter:OperationProhibited", "ter:PasswordTooLong", "The password is too long.",
     false},  // 54 PasswordTooLong
    {true, "ter:OperationProhibited", "ter:PasswordTooWeak", "Too weak password.",
     false},  // 55 PasswordTooWeak
    {true, "ter:OperationProhibited", "ter:ScopeOverwrite",
     "Scope parameter overwrites permanent device scope setting, command rejected.",
     false},  // 56 ScopeOverwrite
    {true, "ter:OperationProhibited", "ter:UsernameClash", "Username already exists.",
     false},  // 57 UsernameClash
    {true, "ter:OperationProhibited", "ter:UsernameTooLong", "The username is too long.",
     false},  // 58 UsernameTooLong
    {true, "ter:InvalidArgVal", "ter:InvalidGatewayAddress", "Too many gateways were specified.",
     false},  // 59 TooManyGateways
    {true, "ter:InvalidArgVal", "ter:InvalidIPv6Address", "Too many IPv6 addresses were specified.",
     false},  // 60 TooManyIPv6Addresses
    {false, "ter:ActionNotSupported", "ter:InvalidDot11",
     "IEEE 802.11 Configuration is not supported.", false},  // 61 InvalidDot11
    {true, "ter:InvalidArgVal", "ter:InvalidSecurityMode",
     "The selected security mode is not supported.", false},  // 62 InvalidSecurityMode
    {true, "ter:InvalidArgVal", "ter:InvalidStationMode",
     "The selected station mode is not supported.", false},  // 63 InvalidStationMode
    {true, "ter:InvalidArgVal", "ter:MissingDot11",
     "IEEE 802.11 value is missing in the security configuration.", false},  // 64 MissingDot11
    {true, "ter:InvalidArgVal", "ter:MissingPSK", "PSK value is missing in security configuration.",
     false},  // 65 MissingPsk
    {true, "ter:InvalidArgVal", "ter:MissingDot1X",
     "IEEE 802.1X value in security configuration is missing or none existing.",
     false},  // 66 MissingDot1X
    {true, "ter:InvalidArgVal", "ter:IncompatibleDot1X",
     "IEEE 802.1X value configuration is incompatible with the network interface.",
     false},  // 67 IncompatibleDot1X
    {true, "ter:InvalidArgVal", "ter:NotDot11", "The interface is not an IEEE 802.11 interface.",
     false},  // 68 NotDot11
    {true, "ter:InvalidArgVal", "ter:InvalidDot1X", "Invalid IEEE 802.1X configuration.",
     false},  // 69 InvalidDot1X
    {false, "ter:Action", "ter:NotConnectedDot11", "IEEE 802.11 network is not connected.",
     false},  // 70 NotConnectedDot11
    {false, "ter:ActionNotSupported", "ter:NotScanAvailable",
     "ScanAvailableIEEE802.11Networks is not supported.", false},  // 71 NotScanAvailable
    {false, "ter:ActionNotSupported", "ter:NotRemoteUser", "Remote User handling is not supported.",
     false},  // 72 NotRemoteUser
    {false, "ter:ActionNotSupported", "ter:EAPMethodNotSupported",
     "The suggested EAP method is not supported.", false},  // 73 EapMethodNotSupported
    {false, "ter:Action", "ter:MaxDot1X", "Maximum number of IEEE 802.1X configurations reached.",
     false},                                                              // 74 MaxDot1X
    {true, "ter:OperationProhibited", "ter:ReferenceToken", "%s", true},  // 75 ReferenceToken
    {false, "ter:OperationProhibited", "ter:MaxCertificates",
     "Device reached maximum number of loaded Certificates.", false},  // 76 MaxCertificates
    {true, "ter:InvalidArgVal", "ter:AuxiliaryDataNotSupported",
     "The requested AuxiliaryCommand is not supported.", false},  // 77 AuxiliaryDataNotSupported
    {true, "ter:InvalidArgVal", "ter:InvalidTimeOutValue", "Specified TimeOut is invalid.",
     false},  // 78 InvalidTimeOutValue
    {true, "ter:OperationProhibited", "ter:DataLengthOver", "Number of available bytes exceeded.",
     false},  // 79 DataLengthOver
    {true, "ter:OperationProhibited", "ter:DelimiterNotSupport",
     "Sequence of character (delimeter) is not supported.", false},  // 80 DelimiterNotSupported
    {false, "ter:OperationProhibited", "ter:InvalidMode",
     "Device is not ready to operate in command mode.", false},  // 81 InvalidMode
    {true, "ter:InvalidArgVal", "ter:KeysNotMatching", "The public and private keys do not match.",
     false},  // 82 KeysNotMatching
    {false, "ter:ActionNotSupported", "ter:NoImagingForSource",
     "The requested VideoSource does not support imaging settings.",
     false},  // 83 NoImagingForSource
    {true, "ter:InvalidArgVal", "ter:SettingsInvalid", "The requested settings are incorrect.",
     false},  // 84 SettingsInvalid
    {true, "ter:InvalidArgVal", "ter:NoSource", "The requested VideoSource does not exist.",
     false},  // 85 NoSource
    {false, "ter:ActionNotSupported", "ter:AudioOutputNotSupported",
     "Audio Output is not supported.", false},  // 86 AudioOutputNotSupported
    {false, "ter:ActionNotSupported", "ter:AudioDecodingNotSupported",
     "Audio Decoding is not supported.", false},  // 87 AudioDecodingNotSupported
    {false, "ter:Action", "ter:MaxNVTProfiles",
     "The maximum number of supported profiles has been reached.", false},  // 88 MaxNvtProfiles
    {false, "ter:Action", "ter:IncompleteConfiguration",
     "Entities required by this action are missing in the specified profile.",
     false},  // 89 IncompleteConfiguration
    {false, "ter:Action", "ter:ConfigurationConflict",
     "The new settings conflict with other uses of the configuration.",
     false},  // 90 ConfigurationConflict
    {true, "ter:InvalidArgVal", "ter:ProfileExists",
     "A profile with the token ProfileToken already exists.", false},  // 91 ProfileExists
    {true, "ter:InvalidArgVal", "ter:NoConfig",
     "The requested configuration indicated by the ConfigurationToken does not exist.",
     false},  // 92 NoConfig
    {true, "ter:InvalidArgVal", "ter:NoProfile", "The requested profile token %s does not exist.",
     true},  // 93 NoProfile
    {true, "ter:Action", "ter:DeletionOfFixedProfile", "The fixed profile cannot be deleted.",
     false},  // 94 DeletionOfFixedProfile
    {true, "ter:InvalidArgVal", "ter:ConfigModify",
     "The configuration parameters are not possible to set.", false},  // 95 ConfigModify
    {true, "ter:ActionNotSupported", "ter:VideoAnalyticsNotSupported",
     "NVT does not support video analytics.", false},  // 96 VideoAnalyticsNotSupported
    {true, "ter:InvalidArgVal", "ter:InvalidStreamSetup",
     "Specification of StreamType or Transport part in StreamSetup is not supported.",
     false},  // 97 InvalidStreamSetup
    {true, "ter:OperationProhibited", "ter:StreamConflict",
     "Specification of StreamType or Transport part in StreamSetup causes conflict with other "
     "streams.",
     false},  // 98 StreamConflict
    {true, "ter:InvalidArgVal", "ter:NoConfig",
     "There exists no PTZ configuration in the media profile.", false},  // 99 NoPtzConfigInProfile
    {true, "ter:InvalidArgVal", "ter:NoEntity", "No such PTZNode on the device.",
     false},  // 100 NoPtzNode
    {false, "ter:ActionNotSupported", "ter:PTZNotSupported", "PTZ is not supported by the device.",
     false},  // 101 PtzNotSupported
    {true, "ter:InvalidArgVal", "ter:NoConfig", "The requested configuration does not exist.",
     false},  // 102 NoPtzConfig
    {true, "ter:InvalidArgVal", "ter:ConfigModify",
     "The configuration parameters are not possible to set.", false},  // 103 PtzConfigModify
    {true, "ter:Action", "ter:ConfigurationConflict",
     "The new settings conflict with other uses of the configuration.",
     false},  // 104 PtzConfigurationConflict
    {true, "ter:InvalidArgVal", "ter:NoPTZProfile",
     "The requested profile token does not reference a PTZ configuration.",
     false},  // 105 NoPtzProfile
    {true, "ter:InvalidArgVal", "ter:SpaceNotSupported",
     "A space is referenced in an argument which is not supported by the PTZ Node.",
     false},  // 106 SpaceNotSupported
    {true, "ter:InvalidArgVal", "ter:TimeoutNotSupported",
     "The specified timeout argument is not within the supported timeout range.",
     false},  // 107 TimeoutNotSupported
    {true, "ter:InvalidArgVal", "ter:InvalidVelocity", "The requested velocity is out of bounds.",
     false},  // 108 InvalidVelocity
    {true, "ter:InvalidArgVal", "ter:InvalidPosition", "The requested position is out of bounds.",
     false},  // 109 InvalidPosition
    {true, "ter:InvalidArgVal", "ter:InvalidSpeed", "The requested speed is out of bounds.",
     false},  // 110 InvalidSpeed
    {true, "ter:Action", "ter:NoHomePosition",
     "No home position has been defined for this Profile.", false},  // 111 NoHomePosition
    {true, "ter:Action", "ter:CannotOverwriteHome",
     "The home position is fixed and cannot be overwritten.", false},  // 112 CannotOverwriteHome
    {true, "ter:InvalidArgVal", "ter:NoToken", "The requested preset token does not exist.",
     false},  // 113 NoPresetToken
    {true, "ter:Action", "ter:MovingPTZ", "Preset cannot be set while PTZ unit is moving.",
     false},  // 114 MovingPtz
    {true, "ter:InvalidArgVal", "ter:InvalidPresetName",
     "The PresetName is either too long or contains invalid characters.",
     false},  // 115 InvalidPresetName
    {true, "ter:Action", "ter:TooManyPresets", "Maximum number of Presets reached.",
     false},  // 116 TooManyPresets
    {true, "ter:InvalidArgVal", "ter:PresetExist",
     "The requested name already exists for another preset.", false},  // 117 PresetExist
    {true, "ter:InvalidArgVal", "ter:NoRecording",
     "The RecordingToken does not reference an existing recording", false},  // 118 NoRecording
    {true, "ter:InvalidArgVal", "ter:NoTrack",
     "The TrackToken does not reference an existing track of the recording", false},  // 119 NoTrack
    {true, "ter:InvalidArgVal", "ter:NoRecordingJob",
     "The JobToken does not reference an existing job", false},  // 120 NoRecordingJob
    {true, "ter:Action", "ter:MaxRecordingJobs",
     "The maximum number of recording jobs that the device can handle has been reached.",
     false},  // 121 MaxRecordingJobs
    {true, "ter:InvalidArgVal", "ter:BadConfiguration",
     "The contents of the JobConfiguration are invalid", false},  // 122 BadConfiguration
    {true, "ter:InvalidArgVal", "ter:BadMode", "The Mode is invalid", false},  // 123 BadMode
    {true, "ter:InvalidArgVal", "ter:InvalidToken", "The RecordingToken is not valid",
     false},  // 124 InvalidRecordingToken
    {true, "ter:InvalidArgVal", "ter:InvalidToken", "The search is not valid",
     false},  // 125 InvalidSearchToken
    {false, "ter:Action", "ter:ResourceProblem", "Device is unable to create a new search session",
     false},  // 126 ResourceProblem
    {true, nullptr, nullptr,
     "The argument (compression format) supplied to the method is not valid.",
     false},  // 127 InvalidCompressionFormat
    {true, "ter:Action", "ter:MaximumNumberOfKeysReached", "%s",
     true},  // 128 MaximumNumberOfKeysReached
    {true, "ter:Action", "ter:MaximumNumberOfCertificatesReached", "%s",
     true},  // 129 MaximumNumberOfCertificatesReached
    {true, "ter:InvalidArgVal", "ter:KeyLength",
     "The specified key length is not supported by the device.", false},  // 130 KeyLength
    {true, "ter:InvalidArgVal", "ter:KeyID", "%s", true},                 // 131 KeyId
    {true, "ter:InvalidArgVal", "ter:ReferenceExists", "A reference exists for the specified %s.",
     true},  // 132 ReferenceExists
    {false, "ter:Action", "ter:KeyDeletionFailed",
     "Deleting the key with the requested KeyID failed.", false},   // 133 KeyDeletionFailed
    {true, "ter:InvalidArgVal", "ter:InvalidSubject", "%s", true},  // 134 InvalidSubject
    {false, "ter:Action", "ter:CSRCreationFailed",
     "The generation of the PKCS#10 certification request failed.",
     false},  // 135 CsrCreationFailed
    {true, "ter:InvalidArgVal", "ter:UnsupportedSignatureAlgorithm", "%s",
     true},  // 136 UnsupportedSignatureAlgorithm
    {true, "ter:InvalidArgVal", "ter:KeySignatureAlgorithmMismatch",
     "The specified public key is an invalid input to the specified signature algorithm.",
     false},  // 137 KeySignatureAlgorithmMismatch
    {true, "ter:InvalidArgVal", "ter:InvalidKeyStatus",
     "The key with the requested KeyID has an inappropriate status.",
     false},  // 138 InvalidKeyStatus
    {true, "ter:InvalidArgVal", "ter:InvalidExtension", "The specified extension is invalid.",
     false},  // 139 InvalidExtension
    {true, "ter:InvalidArgVal", "ter:UnsupportedX509Version",
     "The specified X.509 version is not supported by the device.",
     false},  // 140 UnsupportedX509Version
    {true, "ter:InvalidArgVal", "ter:InvalidDateTime", "The specified dateTime is invalid.",
     false},  // 141 InvalidCertificateDateTime
    {true, "ter:InvalidArgVal", "ter:X509VersionExtensionsMismatch",
     "The request contains extensions which are not supported by the X509Version in the request.",
     false},  // 142 X509VersionExtensionsMismatch
    {false, "ter:Action", "ter:CertificateCreationFailed",
     "The generation of the self-signed certificate failed.",
     false},  // 143 CertificateCreationFailed
    {true, "ter:InvalidArgVal", "ter:BadCertificate",
     "The supplied certificate file cannot be processed by the device.",
     false},  // 144 BadCertificate
    {false, "ter:Action", "ter:NoMatchingPrivateKey",
     "The keystore does not contain a key pair with a private key that matches the public key in "
     "the uploaded certificate.",
     false},  // 145 NoMatchingPrivateKey
    {false, "ter:Action", "ter:CertificateDeletionFailed",
     "Deleting the certificate with the requested CertificateID failed.",
     false},  // 146 CertificateDeletionFailed
    {true, "ter:InvalidArgVal", "ter:InvalidCertificationPath",
     "At least one certificate in the certification path is not correctly signed with the public "
     "key in the next certificate in the path.",
     false},  // 147 InvalidCertificationPath
    {false, "ter:Action", "ter:CertificationPathCreationFailed",
     "Creating the certification path failed.", false},  // 148 CertificationPathCreationFailed
    {false, "ter:Action", "ter:MaximumNumberOfCertificationPathsReached", "%s",
     true},  // 149 MaximumNumberOfCertificationPathsReached
    {true, "ter:InvalidArgVal", "ter:CertificationPathID",
     "No certification path is stored under the requested certification path ID.",
     false},  // 150 CertificationPathId
    {false, "ter:Action", "ter:CertificationPathDeletionFailed",
     "Deleting the certification path with the requested certification path ID failed.",
     false},  // 151 CertificationPathDeletionFailed
    {true, "ter:InvalidArgVal", "ter:NoPrivateKey",
     "The key pair that is associated with the first certificate in the certification path (i.e., "
     "the server certificate) does not have an associated private key.",
     false},  // 152 NoPrivateKey
    {true, "ter:Action", "ter:MaximumNumberOfCertificationPathsReached",
     "The maximum number of certification paths that may be assigned to the TLS server "
     "simultaneously is reached.",
     false},  // 153 MaximumNumberOfAssignedCertificationPathsReached
    {true, "ter:InvalidArgVal", "ter:OldCertificationPathID",
     "No certification path under the given certification path ID is associated with the TLS "
     "server.",
     false},  // 154 OldCertificationPathId
    {true, "ter:InvalidArgVal", "ter:NewCertificationPathID",
     "No certification path is stored in the keystore under the given certification path ID.",
     false},  // 155 NewCertificationPathId
};

IFaultException Build(int type, const std::string* text) {
  if (type < 0 || type >= Fault::kFaultTypeCount) {
    return ServerFaultException("Unknown fault type");
  }
  const FaultRow& row = kRows[type];
  std::string reason = row.reason;
  if (row.takesText) {
    const std::string::size_type at = reason.find("%s");
    reason.replace(at, 2, text ? *text : std::string());
  }
  const std::string subcode = row.subcode ? row.subcode : "";
  const std::string second = row.secondSubcode ? row.secondSubcode : "";
  // The side is told by the routine; a receiver row may carry two subcodes,
  // which ServerFaultException's public constructors cannot take.
  return IFaultException(row.sender ? &soap_sender_fault_subcode : &soap_receiver_fault_subcode,
                         reason, subcode, second);
}

}  // namespace

IFaultException Fault::Generate(FaultType type) {
  return Build(type, nullptr);
}

IFaultException Fault::Generate(FaultType type, const std::string& text) {
  return Build(type, &text);
}

IFaultException Fault::Generate(FaultType type, const char* text) {
  const std::string s = text ? text : "";
  return Build(type, &s);
}

bool Fault::TakesText(FaultType type) {
  return type >= 0 && type < kFaultTypeCount && kRows[type].takesText;
}

}  // namespace tavik::vorlan
