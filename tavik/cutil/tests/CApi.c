/* Compiled as C: the public headers must serve C callers as they are. */
#include <string.h>

#include "tavik/cutil/base64.h"
#include "tavik/cutil/cgi.h"
#include "tavik/cutil/cmdline.h"
#include "tavik/cutil/color.h"
#include "tavik/cutil/files.h"
#include "tavik/cutil/random.h"
#include "tavik/cutil/spheremap.h"
#include "tavik/cutil/time.h"
#include "tavik/cutil/url.h"
#include "tavik/cutil/uuid.h"

int cutil_c_caller(void);

int cutil_c_caller(void) {
  char text[40];
  if (base64_encode("abc", 3, text, sizeof text) != 4 || memcmp(text, "YWJj", 4) != 0) {
    return 1;
  }
  _timeval_t t = {1, 0};
  time_sub_usec(&t, 1);
  if (t.tv_sec != 0 || t.tv_usec != 999999) {
    return 2;
  }
  smap_view_t view = {1920, 1080, 0, 0, 92160};
  smap_sphere_pt_t p = {0, 0};
  smap_screen_pt_t s;
  if (!smap_sphere_pt_to_screen_pt(&p, &view, &s) || s.x != 960 || s.y != 540) {
    return 3;
  }
  url_t* url = url_alloc("http://h/p");
  if (url == NULL || strcmp(url->host, "h") != 0 || strcmp(url->path, "/p") != 0) {
    url_free(url);
    return 4;
  }
  url_free(url);
  unsigned char u[16];
  uuid_create(u);
  unsigned char back[16];
  if (uuid_sprint(text, u) != 38 || uuid_scan(text, back) != 0 || uuid_compare(u, back) != 0) {
    return 5;
  }
  const uint8_t white[3] = {255, 255, 255};
  uint8_t ycc[3];
  srgb_to_yccbt709(white, ycc, 1);
  if (ycc[0] != 235) {
    return 6;
  }
  name_list_t names = {0, 0, NULL};
  (void)names;
  cmdline_option_t options[] = {{'v', "verbose", NULL, CMDLINE_ACCEPTS_VALUE}, {0, NULL, NULL, 0}};
  (void)options;
  cgi_request_t* request = NULL;
  (void)request;
  return randint(4, 4) == 4 ? 0 : 7;
}
