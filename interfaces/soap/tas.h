// Types of the ONVIF advanced security service (prefix "tas"): so far the
// service's capabilities with those of its keystore and TLS server, and the
// algorithm identifier they list. Its operations come with the service.

//gsoap tas schema namespace: http://www.onvif.org/ver10/advancedsecurity/wsdl
//gsoap tas schema elementForm: qualified
//gsoap tas schema attributeForm: unqualified

typedef char *tas__DotDecimalOID;                 // such as "1.2.840.113549.1.1.5"
typedef char *tas__Base64DERencodedASN1Value;     // base64 text of a DER value
typedef char *tas__RSAKeyLengths;                 // such as "1024 2048"
typedef char *tas__X509Versions;                  // such as "1 3"
typedef char *tas__TLSVersions;                   // such as "1.0"
typedef char *tas__PositiveInteger;               // decimal text

struct tas__AlgorithmIdentifier
{
  tas__DotDecimalOID algorithm 1;
  tas__Base64DERencodedASN1Value parameters 0;
};

struct tas__KeystoreCapabilities
{
  int __sizeSignatureAlgorithms 0;
  struct tas__AlgorithmIdentifier *SignatureAlgorithms 0;
  @tas__PositiveInteger MaximumNumberOfKeys 0;
  @tas__PositiveInteger MaximumNumberOfCertificates 0;
  @tas__PositiveInteger MaximumNumberOfCertificationPaths 0;
  @bool *RSAKeyPairGeneration 0;
  @tas__RSAKeyLengths RSAKeyLengths 0;
  @bool *PKCS10ExternalCertificationWithRSA 0;
  @bool *SelfSignedCertificateCreationWithRSA 0;
  @tas__X509Versions X509Versions 0;
};

struct tas__TLSServerCapabilities
{
  @tas__TLSVersions TLSServerSupported 0;
  @tas__PositiveInteger MaximumNumberOfTLSCertificationPaths 0;
};

struct tas__Capabilities
{
  struct tas__KeystoreCapabilities *KeystoreCapabilities 1;
  struct tas__TLSServerCapabilities *TLSServerCapabilities 1;
};
