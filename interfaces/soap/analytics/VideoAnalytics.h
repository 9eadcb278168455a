// Input of the SOAP code generator for the camera's VideoAnalytics service
// (version 2), served by libscena-api on the local socket "sorvik-server".
// Document/literal: the operation is the body element, qualified with the
// VideoAnalytics prefix; the children of the operation and response elements
// and of the complex types are unqualified. Optional elements and attributes
// are pointers and left out when null. Enumerations travel as the decimal
// text of their values.
//
// Generated as C++ server code (soapcpp2 -S -L -x -w) into libscena-api,
// which also holds the process's SOAP header, fault and namespace table. The
// VMS clients of castrel-events declare GetProfileList too
// (interfaces/soap/vms/vms.h): both read and write the same elements.

//gsoap VideoAnalytics service name: VideoAnalytics
//gsoap VideoAnalytics service style: document
//gsoap VideoAnalytics service encoding: literal
//gsoap VideoAnalytics service namespace: urn:schemas-vantrel-com:service:VideoAnalytics:2
//gsoap VideoAnalytics schema namespace: urn:schemas-vantrel-com:service:VideoAnalytics:2
//gsoap VideoAnalytics schema elementForm: unqualified
//gsoap VideoAnalytics schema attributeForm: unqualified

#import "stlvector.h"

// ---- simple types

typedef std::string xsd__anyURI;
typedef std::string XML;
typedef unsigned int VideoAnalytics__Coordinate;
typedef unsigned int VideoAnalytics__Normalized1To10;

// ---- enumerations (numeric constants: written as "0", "1", ...)

enum VideoAnalytics__Availability {
  VideoAnalytics__Availability__0 = 0,  // unavailable
  VideoAnalytics__Availability__1 = 1,  // available
  VideoAnalytics__Availability__2 = 2   // active
};

enum VideoAnalytics__AlarmSeverity {
  VideoAnalytics__AlarmSeverity__0 = 0,  // minor
  VideoAnalytics__AlarmSeverity__1 = 1,  // normal
  VideoAnalytics__AlarmSeverity__2 = 2,  // major
  VideoAnalytics__AlarmSeverity__3 = 3   // critical
};

enum VideoAnalytics__AlarmState {
  VideoAnalytics__AlarmState__0 = 0,
  VideoAnalytics__AlarmState__1 = 1
};

enum VideoAnalytics__Direction {
  VideoAnalytics__Direction__0 = 0,
  VideoAnalytics__Direction__1 = 1,
  VideoAnalytics__Direction__2 = 2,
  VideoAnalytics__Direction__3 = 3,
  VideoAnalytics__Direction__4 = 4,
  VideoAnalytics__Direction__5 = 5,
  VideoAnalytics__Direction__6 = 6,
  VideoAnalytics__Direction__7 = 7
};

enum VideoAnalytics__AllDirection {
  VideoAnalytics__AllDirection__0 = 0,
  VideoAnalytics__AllDirection__1 = 1,
  VideoAnalytics__AllDirection__2 = 2,
  VideoAnalytics__AllDirection__3 = 3,
  VideoAnalytics__AllDirection__4 = 4,
  VideoAnalytics__AllDirection__5 = 5,
  VideoAnalytics__AllDirection__6 = 6,
  VideoAnalytics__AllDirection__7 = 7,
  VideoAnalytics__AllDirection__8 = 8  // any direction
};

enum VideoAnalytics__DimensionDirection {
  VideoAnalytics__DimensionDirection__0 = 0,
  VideoAnalytics__DimensionDirection__1 = 1,
  VideoAnalytics__DimensionDirection__2 = 2,
  VideoAnalytics__DimensionDirection__3 = 3
};

enum VideoAnalytics__SceneType {
  VideoAnalytics__SceneType__0 = 0,
  VideoAnalytics__SceneType__1 = 1,
  VideoAnalytics__SceneType__2 = 2
};

enum VideoAnalytics__BackgroundType {
  VideoAnalytics__BackgroundType__0 = 0,
  VideoAnalytics__BackgroundType__1 = 1
};

enum VideoAnalytics__TuningLevel {
  VideoAnalytics__TuningLevel__0 = 0,
  VideoAnalytics__TuningLevel__1 = 1,
  VideoAnalytics__TuningLevel__2 = 2
};

// ---- complex types of the operations

// One profile of a list: its name as text.
class VideoAnalytics__ProfileSummary {
 public:
  std::string __item;
  @int id 1;
  @bool *active 0;          // only "true", for the running profile
  @std::string *preset 0;   // only when the profile has a camera preset
};

class VideoAnalytics__ProfileList {
 public:
  std::vector<VideoAnalytics__ProfileSummary> profile 0;
};

class VideoAnalytics__BehaviorIdList {
 public:
  std::vector<std::string> behavior 0;
};

class VideoAnalytics__Behavior {
 public:
  std::string type 1;
  std::string userName 1;
  enum VideoAnalytics__Availability availability 1;
  bool supportAdvanceMode 1;
  bool fixedPosition 1;
  std::string *uiFile 0;
  std::string *presentationURL 0;
};

class VideoAnalytics__AvailabilityList {
 public:
  std::vector<VideoAnalytics__Behavior> behavior 0;
  std::vector<VideoAnalytics__Behavior> hiddenBehavior 0;
};

// ---- other types of the service

class VideoAnalytics__Profile {
 public:
  XML *analyticConfig 0;
};

class VideoAnalytics__Parameter {
 public:
  std::string type 1;
  std::string name 1;
  std::string displayName 1;
  std::string *defaultValue 0;
  std::string *minValue 0;
  std::string *maxValue 0;
  std::string *values 0;
  std::string *description 0;
};

class VideoAnalytics__ParameterList {
 public:
  std::vector<VideoAnalytics__Parameter> parameter 0;
};

class VideoAnalytics__BehaviorList {
 public:
  std::vector<VideoAnalytics__Behavior> mode 0;
};

class VideoAnalytics__MetadataURL {
 public:
  xsd__anyURI __item;
  @std::string *transmission 0;  // written when set
};

class VideoAnalytics__MetadataURLs {
 public:
  std::vector<VideoAnalytics__MetadataURL> metadataURL 0;
};

class VideoAnalytics__Vertex {
 public:
  VideoAnalytics__Coordinate x 1;
  VideoAnalytics__Coordinate y 1;
};

// The content of a `vertices` element.
class VideoAnalytics__Vertices {
 public:
  std::vector<VideoAnalytics__Vertex> vertex 0;
};

class VideoAnalytics__CalibrationParameter {
 public:
  std::string name 1;
  enum VideoAnalytics__DimensionDirection resize 1;
  enum VideoAnalytics__DimensionDirection moveable 1;
  VideoAnalytics__Vertices vertices 1;
};

class VideoAnalytics__ROI {
 public:
  int id 1;
  std::string name 1;
  bool enable 1;
  unsigned int dwellTime 1;
  bool include 1;
  VideoAnalytics__Vertices *vertices 0;
};

class VideoAnalytics__AlarmDelayedROI : public VideoAnalytics__ROI {
 public:
  unsigned int alarmDelay 1;
};

class VideoAnalytics__DirectionalROI : public VideoAnalytics__ROI {
 public:
  enum VideoAnalytics__Direction direction 1;
};

class VideoAnalytics__AllDirectionalROI : public VideoAnalytics__ROI {
 public:
  enum VideoAnalytics__AllDirection direction 1;
};

class VideoAnalytics__SensitiveROI : public VideoAnalytics__ROI {
 public:
  enum VideoAnalytics__Direction direction 1;
  VideoAnalytics__Normalized1To10 zoneSensitivity 1;
};

// ---- request and response elements of the profile operations

class _VideoAnalytics__ExecuteProfile {
 public:
  int id 1;
};

class _VideoAnalytics__ExecuteProfileResponse {
 public:
};

class _VideoAnalytics__GetActiveProfile {
 public:
};

class _VideoAnalytics__GetActiveProfileResponse {
 public:
  int profileId 1;
};

class _VideoAnalytics__GetProfileList {
 public:
};

class _VideoAnalytics__GetProfileListResponse {
 public:
  VideoAnalytics__ProfileList *profileList 0;
};

class _VideoAnalytics__StopProfile {
 public:
  int profileId 1;
};

class _VideoAnalytics__StopProfileResponse {
 public:
};

class _VideoAnalytics__AlgorithmControl {
 public:
  int command 1;
};

class _VideoAnalytics__AlgorithmControlResponse {
 public:
};

class _VideoAnalytics__GetDefaultScene {
 public:
};

class _VideoAnalytics__GetDefaultSceneResponse {
 public:
  std::string scene 1;
};

class _VideoAnalytics__CreateProfile {
 public:
  std::string name 1;
};

class _VideoAnalytics__CreateProfileResponse {
 public:
  int profileId 1;
};

class _VideoAnalytics__DeleteProfile {
 public:
  int profileId 1;
};

class _VideoAnalytics__DeleteProfileResponse {
 public:
};

class _VideoAnalytics__GetProfileScene {
 public:
  int profileId 1;
};

class _VideoAnalytics__GetProfileSceneResponse {
 public:
  std::string scene 1;
};

class _VideoAnalytics__SetProfileScene {
 public:
  int profileId 1;
  std::string scene 1;
};

class _VideoAnalytics__SetProfileSceneResponse {
 public:
};

// ---- request and response elements of the behaviour operations

class _VideoAnalytics__GetBehaviorAvailability {
 public:
  int profileId 1;
};

// Without `activeBehaviors` the list is taken as empty.
class _VideoAnalytics__GetBehaviorAvailability2 {
 public:
  VideoAnalytics__BehaviorIdList *activeBehaviors 0;
};

// The answer of both availability operations; `behaviors` is left out when
// no behaviour is listed.
class _VideoAnalytics__GetBehaviorAvailabilityResponse {
 public:
  VideoAnalytics__AvailabilityList *behaviors 0;
};

class _VideoAnalytics__GetProfileBehavior {
 public:
  int profileId 1;
  std::string behaviorId 1;
};

class _VideoAnalytics__GetProfileBehaviorResponse {
 public:
  std::string config 1;
};

class _VideoAnalytics__SetProfileBehavior {
 public:
  int profileId 1;
  std::string behaviorId 1;
  std::string config 1;
};

class _VideoAnalytics__SetProfileBehaviorResponse {
 public:
};

class _VideoAnalytics__DeleteProfileBehavior {
 public:
  int profileId 1;
  std::string behaviorId 1;
};

class _VideoAnalytics__DeleteProfileBehaviorResponse {
 public:
};

class _VideoAnalytics__GetDefaultConfiguration {
 public:
  std::string behaviorId 1;
};

// `config` is left out when the behaviour has no maker default document.
class _VideoAnalytics__GetDefaultConfigurationResponse {
 public:
  std::string *config 0;
};

// ---- the profile operations

int __VideoAnalytics__ExecuteProfile(
    _VideoAnalytics__ExecuteProfile *VideoAnalytics__ExecuteProfile,
    _VideoAnalytics__ExecuteProfileResponse &VideoAnalytics__ExecuteProfileResponse);

int __VideoAnalytics__GetActiveProfile(
    _VideoAnalytics__GetActiveProfile *VideoAnalytics__GetActiveProfile,
    _VideoAnalytics__GetActiveProfileResponse &VideoAnalytics__GetActiveProfileResponse);

int __VideoAnalytics__GetProfileList(
    _VideoAnalytics__GetProfileList *VideoAnalytics__GetProfileList,
    _VideoAnalytics__GetProfileListResponse &VideoAnalytics__GetProfileListResponse);

int __VideoAnalytics__StopProfile(
    _VideoAnalytics__StopProfile *VideoAnalytics__StopProfile,
    _VideoAnalytics__StopProfileResponse &VideoAnalytics__StopProfileResponse);

int __VideoAnalytics__AlgorithmControl(
    _VideoAnalytics__AlgorithmControl *VideoAnalytics__AlgorithmControl,
    _VideoAnalytics__AlgorithmControlResponse &VideoAnalytics__AlgorithmControlResponse);

int __VideoAnalytics__GetDefaultScene(
    _VideoAnalytics__GetDefaultScene *VideoAnalytics__GetDefaultScene,
    _VideoAnalytics__GetDefaultSceneResponse &VideoAnalytics__GetDefaultSceneResponse);

int __VideoAnalytics__CreateProfile(
    _VideoAnalytics__CreateProfile *VideoAnalytics__CreateProfile,
    _VideoAnalytics__CreateProfileResponse &VideoAnalytics__CreateProfileResponse);

int __VideoAnalytics__DeleteProfile(
    _VideoAnalytics__DeleteProfile *VideoAnalytics__DeleteProfile,
    _VideoAnalytics__DeleteProfileResponse &VideoAnalytics__DeleteProfileResponse);

int __VideoAnalytics__GetProfileScene(
    _VideoAnalytics__GetProfileScene *VideoAnalytics__GetProfileScene,
    _VideoAnalytics__GetProfileSceneResponse &VideoAnalytics__GetProfileSceneResponse);

int __VideoAnalytics__SetProfileScene(
    _VideoAnalytics__SetProfileScene *VideoAnalytics__SetProfileScene,
    _VideoAnalytics__SetProfileSceneResponse &VideoAnalytics__SetProfileSceneResponse);


// ---- the behaviour operations

int __VideoAnalytics__GetBehaviorAvailability(
    _VideoAnalytics__GetBehaviorAvailability *VideoAnalytics__GetBehaviorAvailability,
    _VideoAnalytics__GetBehaviorAvailabilityResponse &VideoAnalytics__GetBehaviorAvailabilityResponse);

int __VideoAnalytics__GetBehaviorAvailability2(
    _VideoAnalytics__GetBehaviorAvailability2 *VideoAnalytics__GetBehaviorAvailability2,
    _VideoAnalytics__GetBehaviorAvailabilityResponse &VideoAnalytics__GetBehaviorAvailabilityResponse);

int __VideoAnalytics__GetProfileBehavior(
    _VideoAnalytics__GetProfileBehavior *VideoAnalytics__GetProfileBehavior,
    _VideoAnalytics__GetProfileBehaviorResponse &VideoAnalytics__GetProfileBehaviorResponse);

int __VideoAnalytics__SetProfileBehavior(
    _VideoAnalytics__SetProfileBehavior *VideoAnalytics__SetProfileBehavior,
    _VideoAnalytics__SetProfileBehaviorResponse &VideoAnalytics__SetProfileBehaviorResponse);

int __VideoAnalytics__DeleteProfileBehavior(
    _VideoAnalytics__DeleteProfileBehavior *VideoAnalytics__DeleteProfileBehavior,
    _VideoAnalytics__DeleteProfileBehaviorResponse &VideoAnalytics__DeleteProfileBehaviorResponse);

int __VideoAnalytics__GetDefaultConfiguration(
    _VideoAnalytics__GetDefaultConfiguration *VideoAnalytics__GetDefaultConfiguration,
    _VideoAnalytics__GetDefaultConfigurationResponse &VideoAnalytics__GetDefaultConfigurationResponse);
