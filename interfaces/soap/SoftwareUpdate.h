// Types and operations of the Castrel SoftwareUpdate service (dispatch key
// "SoftwareUpdate"): what the camera runs, and the start of a firmware
// update from a manifest and a package location.  Document/literal; the
// children of every element are unqualified.  Request elements are pointers,
// so that a missing one reaches the operation as null.

//gsoap SoftwareUpdate schema namespace: urn:schemas-vantrel-com:service:SoftwareUpdate:1
//gsoap SoftwareUpdate service style: document
//gsoap SoftwareUpdate service encoding: literal

// The camera's module catalog; "modules" is literal XML content, sent empty.
struct SoftwareUpdate__ModuleCatalog
{
  _XML modules 1;
  char *modelName 1;
  int failInterval 1;
  int forceUpdate 1;
  char *platform 1;
  char *os 1;
  char *packageVersion 1;
  char *resultURL 1;
};

struct SoftwareUpdate__Update
{
  char *modelName 1;
  char *manifestURL 1;
  char *updateURL 1;
};
struct SoftwareUpdate__UpdateResponse { int updating 1; };
int __SoftwareUpdate__Update(struct SoftwareUpdate__Update *SoftwareUpdate__Update,
                             struct SoftwareUpdate__UpdateResponse *SoftwareUpdate__UpdateResponse);

struct SoftwareUpdate__GetModules { };
struct SoftwareUpdate__GetModulesResponse
{
  struct SoftwareUpdate__ModuleCatalog *moduleCatalog 1;
};
int __SoftwareUpdate__GetModules(
    struct SoftwareUpdate__GetModules *SoftwareUpdate__GetModules,
    struct SoftwareUpdate__GetModulesResponse *SoftwareUpdate__GetModulesResponse);
