// Operations of the Castrel MetaData service (dispatch key "MetaData"): the
// overlay text of the metadata stream.  Document/literal; children
// unqualified.

//gsoap MetaData schema namespace: urn:schemas-vantrel-com:service:MetaData:1
//gsoap MetaData service style: document
//gsoap MetaData service encoding: literal

struct MetaData__SetText
{
  unsigned char X 1;
  unsigned char Y 1;
  unsigned int TIME 1;
  char *TEXT 0;
};
struct MetaData__SetTextResponse { };
int __MetaData__SetText(struct MetaData__SetText *MetaData__SetText,
                        struct MetaData__SetTextResponse *MetaData__SetTextResponse);

struct MetaData__ClearText { };
struct MetaData__ClearTextResponse { };
int __MetaData__ClearText(struct MetaData__ClearText *MetaData__ClearText,
                          struct MetaData__ClearTextResponse *MetaData__ClearTextResponse);
