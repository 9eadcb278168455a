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

// The service's operations (dispatch key "tas"): port types
// AdvancedSecurityService, Keystore and TLSServer. Every request element is
// optional here so that a missing one reaches the operation, which answers
// it with a fault.

//gsoap tas service name: AdvancedSecurityBinding
//gsoap tas service style: document
//gsoap tas service encoding: literal
//gsoap tas service namespace: http://www.onvif.org/ver10/advancedsecurity/wsdl

// DER bytes, base64 on the wire.
struct tas__DERBytes
{
  unsigned char *__ptr;
  int __size;
};

struct tas__KeyAttribute
{
  char *KeyID 1;
  char *Alias 0;
  bool *hasPrivateKey 0;
  char *KeyStatus 1;
};

struct tas__X509Certificate
{
  char *CertificateID 1;
  char *KeyID 1;
  char *Alias 0;
  struct tas__DERBytes CertificateContent 1;
};

struct tas__CertificationPath
{
  int __sizeCertificateID 0;
  char **CertificateID 0;
  char *Alias 0;
};

struct tas__CertificateIDs
{
  int __sizeCertificateID 0;
  char **CertificateID 0;
};

struct tas__DNAttributeTypeAndValue
{
  char *Type 0;
  char *Value 0;
};

struct tas__MultiValuedRDN
{
  int __sizeAttribute 0;
  struct tas__DNAttributeTypeAndValue *Attribute 0;
};

struct tas__DistinguishedName
{
  int __sizeCountry 0;
  char **Country 0;
  int __sizeOrganization 0;
  char **Organization 0;
  int __sizeOrganizationalUnit 0;
  char **OrganizationalUnit 0;
  int __sizeDistinguishedNameQualifier 0;
  char **DistinguishedNameQualifier 0;
  int __sizeStateOrProvinceName 0;
  char **StateOrProvinceName 0;
  int __sizeCommonName 0;
  char **CommonName 0;
  int __sizeSerialNumber 0;
  char **SerialNumber 0;
  int __sizeLocality 0;
  char **Locality 0;
  int __sizeTitle 0;
  char **Title 0;
  int __sizeSurname 0;
  char **Surname 0;
  int __sizeGivenName 0;
  char **GivenName 0;
  int __sizeInitials 0;
  char **Initials 0;
  int __sizePseudonym 0;
  char **Pseudonym 0;
  int __sizeGenerationQualifier 0;
  char **GenerationQualifier 0;
  int __sizeGenericAttribute 0;
  struct tas__DNAttributeTypeAndValue *GenericAttribute 0;
  int __sizeMultiValuedRDN 0;  // never read
  struct tas__MultiValuedRDN *MultiValuedRDN 0;
};

struct tas__X509v3Extension
{
  char *extnOID 0;
  bool *critical 0;
  struct tas__DERBytes *extnValue 0;
};

struct tas__BasicRequestAttribute
{
  char *OID 0;
  struct tas__DERBytes *value 0;
};

// A choice: an extension, a basic attribute or other attribute content.
struct tas__CSRAttribute
{
  struct tas__X509v3Extension *X509v3Extension 0;
  struct tas__BasicRequestAttribute *BasicRequestAttribute 0;
  int __size;
  xsd__anyType *__any;
};

struct _tas__GetServiceCapabilities
{
};

struct _tas__GetServiceCapabilitiesResponse
{
  struct tas__Capabilities *Capabilities 1;
};

struct _tas__CreateRSAKeyPair
{
  char *KeyLength 0;  // read as text: blanks and "0x" allowed
  char *Alias 0;
};

struct _tas__CreateRSAKeyPairResponse
{
  char *KeyID 1;
  char *EstimatedCreationTime 1;  // xs:duration
};

struct _tas__GetKeyStatus
{
  char *KeyID 0;
};

struct _tas__GetKeyStatusResponse
{
  char *KeyStatus 1;
};

struct _tas__GetPrivateKeyStatus
{
  char *KeyID 0;
};

struct _tas__GetPrivateKeyStatusResponse
{
  bool hasPrivateKey 1;
};

struct _tas__GetAllKeys
{
};

struct _tas__GetAllKeysResponse
{
  int __sizeKeyAttribute 0;
  struct tas__KeyAttribute *KeyAttribute 0;
};

struct _tas__DeleteKey
{
  char *KeyID 0;
};

struct _tas__DeleteKeyResponse
{
};

struct _tas__CreatePKCS10CSR
{
  struct tas__DistinguishedName *Subject 0;
  char *KeyID 0;
  int __sizeCSRAttribute 0;
  struct tas__CSRAttribute *CSRAttribute 0;
  struct tas__AlgorithmIdentifier *SignatureAlgorithm 0;
};

struct _tas__CreatePKCS10CSRResponse
{
  struct tas__DERBytes PKCS10CSR 1;
};

struct _tas__CreateSelfSignedCertificate
{
  char *X509Version 0;
  struct tas__DistinguishedName *Subject 0;
  char *KeyID 0;
  char *Alias 0;
  char *notValidBefore 0;
  char *notValidAfter 0;
  struct tas__AlgorithmIdentifier *SignatureAlgorithm 0;
  int __sizeExtension 0;
  struct tas__X509v3Extension *Extension 0;
};

struct _tas__CreateSelfSignedCertificateResponse
{
  char *CertificateID 1;
};

struct _tas__UploadCertificate
{
  struct tas__DERBytes *Certificate 0;
  char *Alias 0;
  char *KeyAlias 0;  // never read
  bool *PrivateKeyRequired 0;
};

struct _tas__UploadCertificateResponse
{
  char *CertificateID 1;
  char *KeyID 1;
};

struct _tas__GetCertificate
{
  char *CertificateID 0;
};

struct _tas__GetCertificateResponse
{
  struct tas__X509Certificate *Certificate 1;
};

struct _tas__GetAllCertificates
{
};

struct _tas__GetAllCertificatesResponse
{
  int __sizeCertificate 0;
  struct tas__X509Certificate *Certificate 0;
};

struct _tas__DeleteCertificate
{
  char *CertificateID 0;
};

struct _tas__DeleteCertificateResponse
{
};

struct _tas__CreateCertificationPath
{
  struct tas__CertificateIDs *CertificateIDs 0;
  char *Alias 0;
};

struct _tas__CreateCertificationPathResponse
{
  char *CertificationPathID 1;
};

struct _tas__GetCertificationPath
{
  char *CertificationPathID 0;
};

struct _tas__GetCertificationPathResponse
{
  struct tas__CertificationPath *CertificationPath 1;
};

struct _tas__GetAllCertificationPaths
{
};

struct _tas__GetAllCertificationPathsResponse
{
  int __sizeCertificationPathID 0;
  char **CertificationPathID 0;
};

struct _tas__DeleteCertificationPath
{
  char *CertificationPathID 0;
};

struct _tas__DeleteCertificationPathResponse
{
};

struct _tas__GetAssignedServerCertificates
{
};

struct _tas__GetAssignedServerCertificatesResponse
{
  int __sizeCertificationPathID 0;
  char **CertificationPathID 0;
};

struct _tas__AddServerCertificateAssignment
{
  char *CertificationPathID 0;
};

struct _tas__AddServerCertificateAssignmentResponse
{
};

struct _tas__ReplaceServerCertificateAssignment
{
  char *OldCertificationPathID 0;
  char *NewCertificationPathID 0;
};

struct _tas__ReplaceServerCertificateAssignmentResponse
{
};

struct _tas__RemoveServerCertificateAssignment
{
  char *CertificationPathID 0;
};

struct _tas__RemoveServerCertificateAssignmentResponse
{
};

//gsoap tas service method-action: GetServiceCapabilities http://www.onvif.org/ver10/advancedsecurity/wsdl/GetServiceCapabilities
int __tas__GetServiceCapabilities(struct _tas__GetServiceCapabilities *tas__GetServiceCapabilities,
                   struct _tas__GetServiceCapabilitiesResponse *tas__GetServiceCapabilitiesResponse);

//gsoap tas service method-action: CreateRSAKeyPair http://www.onvif.org/ver10/advancedsecurity/wsdl/CreateRSAKeyPair
int __tas__CreateRSAKeyPair(struct _tas__CreateRSAKeyPair *tas__CreateRSAKeyPair,
                   struct _tas__CreateRSAKeyPairResponse *tas__CreateRSAKeyPairResponse);

//gsoap tas service method-action: GetKeyStatus http://www.onvif.org/ver10/advancedsecurity/wsdl/GetKeyStatus
int __tas__GetKeyStatus(struct _tas__GetKeyStatus *tas__GetKeyStatus,
                   struct _tas__GetKeyStatusResponse *tas__GetKeyStatusResponse);

//gsoap tas service method-action: GetPrivateKeyStatus http://www.onvif.org/ver10/advancedsecurity/wsdl/GetPrivateKeyStatus
int __tas__GetPrivateKeyStatus(struct _tas__GetPrivateKeyStatus *tas__GetPrivateKeyStatus,
                   struct _tas__GetPrivateKeyStatusResponse *tas__GetPrivateKeyStatusResponse);

//gsoap tas service method-action: GetAllKeys http://www.onvif.org/ver10/advancedsecurity/wsdl/GetAllKeys
int __tas__GetAllKeys(struct _tas__GetAllKeys *tas__GetAllKeys,
                   struct _tas__GetAllKeysResponse *tas__GetAllKeysResponse);

//gsoap tas service method-action: DeleteKey http://www.onvif.org/ver10/advancedsecurity/wsdl/DeleteKey
int __tas__DeleteKey(struct _tas__DeleteKey *tas__DeleteKey,
                   struct _tas__DeleteKeyResponse *tas__DeleteKeyResponse);

//gsoap tas service method-action: CreatePKCS10CSR http://www.onvif.org/ver10/advancedsecurity/wsdl/CreatePKCS10CSR
int __tas__CreatePKCS10CSR(struct _tas__CreatePKCS10CSR *tas__CreatePKCS10CSR,
                   struct _tas__CreatePKCS10CSRResponse *tas__CreatePKCS10CSRResponse);

//gsoap tas service method-action: CreateSelfSignedCertificate http://www.onvif.org/ver10/advancedsecurity/wsdl/CreateSelfSignedCertificate
int __tas__CreateSelfSignedCertificate(struct _tas__CreateSelfSignedCertificate *tas__CreateSelfSignedCertificate,
                   struct _tas__CreateSelfSignedCertificateResponse *tas__CreateSelfSignedCertificateResponse);

//gsoap tas service method-action: UploadCertificate http://www.onvif.org/ver10/advancedsecurity/wsdl/UploadCertificate
int __tas__UploadCertificate(struct _tas__UploadCertificate *tas__UploadCertificate,
                   struct _tas__UploadCertificateResponse *tas__UploadCertificateResponse);

//gsoap tas service method-action: GetCertificate http://www.onvif.org/ver10/advancedsecurity/wsdl/GetCertificate
int __tas__GetCertificate(struct _tas__GetCertificate *tas__GetCertificate,
                   struct _tas__GetCertificateResponse *tas__GetCertificateResponse);

//gsoap tas service method-action: GetAllCertificates http://www.onvif.org/ver10/advancedsecurity/wsdl/GetAllCertificates
int __tas__GetAllCertificates(struct _tas__GetAllCertificates *tas__GetAllCertificates,
                   struct _tas__GetAllCertificatesResponse *tas__GetAllCertificatesResponse);

//gsoap tas service method-action: DeleteCertificate http://www.onvif.org/ver10/advancedsecurity/wsdl/DeleteCertificate
int __tas__DeleteCertificate(struct _tas__DeleteCertificate *tas__DeleteCertificate,
                   struct _tas__DeleteCertificateResponse *tas__DeleteCertificateResponse);

//gsoap tas service method-action: CreateCertificationPath http://www.onvif.org/ver10/advancedsecurity/wsdl/CreateCertificationPath
int __tas__CreateCertificationPath(struct _tas__CreateCertificationPath *tas__CreateCertificationPath,
                   struct _tas__CreateCertificationPathResponse *tas__CreateCertificationPathResponse);

//gsoap tas service method-action: GetCertificationPath http://www.onvif.org/ver10/advancedsecurity/wsdl/GetCertificationPath
int __tas__GetCertificationPath(struct _tas__GetCertificationPath *tas__GetCertificationPath,
                   struct _tas__GetCertificationPathResponse *tas__GetCertificationPathResponse);

//gsoap tas service method-action: GetAllCertificationPaths http://www.onvif.org/ver10/advancedsecurity/wsdl/GetAllCertificationPaths
int __tas__GetAllCertificationPaths(struct _tas__GetAllCertificationPaths *tas__GetAllCertificationPaths,
                   struct _tas__GetAllCertificationPathsResponse *tas__GetAllCertificationPathsResponse);

//gsoap tas service method-action: DeleteCertificationPath http://www.onvif.org/ver10/advancedsecurity/wsdl/DeleteCertificationPath
int __tas__DeleteCertificationPath(struct _tas__DeleteCertificationPath *tas__DeleteCertificationPath,
                   struct _tas__DeleteCertificationPathResponse *tas__DeleteCertificationPathResponse);

//gsoap tas service method-action: GetAssignedServerCertificates http://www.onvif.org/ver10/advancedsecurity/wsdl/GetAssignedServerCertificates
int __tas__GetAssignedServerCertificates(struct _tas__GetAssignedServerCertificates *tas__GetAssignedServerCertificates,
                   struct _tas__GetAssignedServerCertificatesResponse *tas__GetAssignedServerCertificatesResponse);

//gsoap tas service method-action: AddServerCertificateAssignment http://www.onvif.org/ver10/advancedsecurity/wsdl/AddServerCertificateAssignment
int __tas__AddServerCertificateAssignment(struct _tas__AddServerCertificateAssignment *tas__AddServerCertificateAssignment,
                   struct _tas__AddServerCertificateAssignmentResponse *tas__AddServerCertificateAssignmentResponse);

//gsoap tas service method-action: ReplaceServerCertificateAssignment http://www.onvif.org/ver10/advancedsecurity/wsdl/ReplaceServerCertificateAssignment
int __tas__ReplaceServerCertificateAssignment(struct _tas__ReplaceServerCertificateAssignment *tas__ReplaceServerCertificateAssignment,
                   struct _tas__ReplaceServerCertificateAssignmentResponse *tas__ReplaceServerCertificateAssignmentResponse);

//gsoap tas service method-action: RemoveServerCertificateAssignment http://www.onvif.org/ver10/advancedsecurity/wsdl/RemoveServerCertificateAssignment
int __tas__RemoveServerCertificateAssignment(struct _tas__RemoveServerCertificateAssignment *tas__RemoveServerCertificateAssignment,
                   struct _tas__RemoveServerCertificateAssignmentResponse *tas__RemoveServerCertificateAssignmentResponse);
