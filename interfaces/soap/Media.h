// Types of the ONVIF media service (prefix "Media"): so far its video source
// modes. Its operations come with the service.

//gsoap Media schema namespace: http://www.onvif.org/ver10/media/wsdl
//gsoap Media schema elementForm: qualified
//gsoap Media schema attributeForm: unqualified

struct Media__VideoSourceMode
{
  @char *token 1;
  @bool *Enabled 0;
  float MaxFramerate 1;
  struct tt__VideoResolution *MaxResolution 1;
  char *Encodings 1;  // tt:VideoEncoding values, each followed by a blank
  bool Reboot 1;
  char *Description 0;
};
