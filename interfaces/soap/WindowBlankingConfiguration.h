// Types and operations of the Castrel WindowBlankingConfiguration service
// (dispatch key "WindowBlankingConfiguration"): the privacy blocks of the
// picture.  Document/literal; the children of every element are unqualified.
// Optional elements are pointers, so that a missing one reaches the
// operations as null.

//gsoap WindowBlankingConfiguration schema namespace: urn:schemas-vantrel-com:service:WindowBlankingConfiguration:1
//gsoap WindowBlankingConfiguration service style: document
//gsoap WindowBlankingConfiguration service encoding: literal

struct WindowBlankingConfiguration__ScreenCoordinate
{
  double x 1;
  double y 1;
};

struct WindowBlankingConfiguration__ScreenRectangle
{
  struct WindowBlankingConfiguration__ScreenCoordinate *topLeft 0;
  struct WindowBlankingConfiguration__ScreenCoordinate *bottomRight 0;
};

struct WindowBlankingConfiguration__RgbaColor
{
  unsigned char r 1;
  unsigned char g 1;
  unsigned char b 1;
  unsigned short *a 0;
};

struct WindowBlankingConfiguration__ScreenRectangleRegion
{
  char *name 1;
  struct WindowBlankingConfiguration__RgbaColor *color 0;
  struct WindowBlankingConfiguration__ScreenRectangle *rectangle 0;
};

struct WindowBlankingConfiguration__ScreenRectangleRegionList
{
  int __sizeregion 0;
  struct WindowBlankingConfiguration__ScreenRectangleRegion *region 0;
};

struct WindowBlankingConfiguration__CanEnable { };
struct WindowBlankingConfiguration__CanEnableResponse { bool canEnable 1; };
int __WindowBlankingConfiguration__CanEnable(
    struct WindowBlankingConfiguration__CanEnable *WindowBlankingConfiguration__CanEnable,
    struct WindowBlankingConfiguration__CanEnableResponse
        *WindowBlankingConfiguration__CanEnableResponse);

struct WindowBlankingConfiguration__DeleteRegion { char *regionName 0; };
struct WindowBlankingConfiguration__DeleteRegionResponse { };
int __WindowBlankingConfiguration__DeleteRegion(
    struct WindowBlankingConfiguration__DeleteRegion *WindowBlankingConfiguration__DeleteRegion,
    struct WindowBlankingConfiguration__DeleteRegionResponse
        *WindowBlankingConfiguration__DeleteRegionResponse);

struct WindowBlankingConfiguration__GetMaximumScreenCoverage { };
struct WindowBlankingConfiguration__GetMaximumScreenCoverageResponse { double percentage 1; };
int __WindowBlankingConfiguration__GetMaximumScreenCoverage(
    struct WindowBlankingConfiguration__GetMaximumScreenCoverage
        *WindowBlankingConfiguration__GetMaximumScreenCoverage,
    struct WindowBlankingConfiguration__GetMaximumScreenCoverageResponse
        *WindowBlankingConfiguration__GetMaximumScreenCoverageResponse);

struct WindowBlankingConfiguration__GetScreenRectangleRegionList { };
struct WindowBlankingConfiguration__GetScreenRectangleRegionListResponse
{
  struct WindowBlankingConfiguration__ScreenRectangleRegionList *regionList 1;
};
int __WindowBlankingConfiguration__GetScreenRectangleRegionList(
    struct WindowBlankingConfiguration__GetScreenRectangleRegionList
        *WindowBlankingConfiguration__GetScreenRectangleRegionList,
    struct WindowBlankingConfiguration__GetScreenRectangleRegionListResponse
        *WindowBlankingConfiguration__GetScreenRectangleRegionListResponse);

struct WindowBlankingConfiguration__GotoRegion { char *regionName 0; };
struct WindowBlankingConfiguration__GotoRegionResponse { };
int __WindowBlankingConfiguration__GotoRegion(
    struct WindowBlankingConfiguration__GotoRegion *WindowBlankingConfiguration__GotoRegion,
    struct WindowBlankingConfiguration__GotoRegionResponse
        *WindowBlankingConfiguration__GotoRegionResponse);

struct WindowBlankingConfiguration__IsEnabled { };
struct WindowBlankingConfiguration__IsEnabledResponse { bool enabled 1; };
int __WindowBlankingConfiguration__IsEnabled(
    struct WindowBlankingConfiguration__IsEnabled *WindowBlankingConfiguration__IsEnabled,
    struct WindowBlankingConfiguration__IsEnabledResponse
        *WindowBlankingConfiguration__IsEnabledResponse);

struct WindowBlankingConfiguration__IsSpeedCeilingEnabled { };
struct WindowBlankingConfiguration__IsSpeedCeilingEnabledResponse { bool enabled 1; };
int __WindowBlankingConfiguration__IsSpeedCeilingEnabled(
    struct WindowBlankingConfiguration__IsSpeedCeilingEnabled
        *WindowBlankingConfiguration__IsSpeedCeilingEnabled,
    struct WindowBlankingConfiguration__IsSpeedCeilingEnabledResponse
        *WindowBlankingConfiguration__IsSpeedCeilingEnabledResponse);

struct WindowBlankingConfiguration__SetEnabled { bool enabled 1; };
struct WindowBlankingConfiguration__SetEnabledResponse { };
int __WindowBlankingConfiguration__SetEnabled(
    struct WindowBlankingConfiguration__SetEnabled *WindowBlankingConfiguration__SetEnabled,
    struct WindowBlankingConfiguration__SetEnabledResponse
        *WindowBlankingConfiguration__SetEnabledResponse);

struct WindowBlankingConfiguration__SetSpeedCeilingEnabled { bool enabled 1; };
struct WindowBlankingConfiguration__SetSpeedCeilingEnabledResponse { };
int __WindowBlankingConfiguration__SetSpeedCeilingEnabled(
    struct WindowBlankingConfiguration__SetSpeedCeilingEnabled
        *WindowBlankingConfiguration__SetSpeedCeilingEnabled,
    struct WindowBlankingConfiguration__SetSpeedCeilingEnabledResponse
        *WindowBlankingConfiguration__SetSpeedCeilingEnabledResponse);

struct WindowBlankingConfiguration__UpdateOrAddScreenRectangleRegion
{
  struct WindowBlankingConfiguration__ScreenRectangleRegion *region 0;
};
struct WindowBlankingConfiguration__UpdateOrAddScreenRectangleRegionResponse { };
int __WindowBlankingConfiguration__UpdateOrAddScreenRectangleRegion(
    struct WindowBlankingConfiguration__UpdateOrAddScreenRectangleRegion
        *WindowBlankingConfiguration__UpdateOrAddScreenRectangleRegion,
    struct WindowBlankingConfiguration__UpdateOrAddScreenRectangleRegionResponse
        *WindowBlankingConfiguration__UpdateOrAddScreenRectangleRegionResponse);
