#pragma once

// Files that travel as MTOM attachments of a device service reply: read whole
// into the request's memory, and the reply switched to attachments.

#include <string>

struct soap;
struct tt__AttachmentData;

namespace tavik::core {
class Logger;
}  // namespace tavik::core

namespace tavik::vorlan {
class SoapContext;
}  // namespace tavik::vorlan

namespace tavik::vorlan::onvif {

// The MIME type of every attachment the device service hands out.
extern const char* const kOctetStream;

// The regular file at `path` (a symbolic link is refused) as attachment data
// in the request's memory: its bytes and count, both content types
// "application/octet-stream", no identifier. Throws the fault ActionFailed
// when the file is missing, not regular, cannot be opened or read whole, or
// is too large for one attachment (the reason logged on `logger`); the file
// itself is left where it is.
tt__AttachmentData* ReadAttachment(const SoapContext& context, const core::Logger* logger,
                                   const std::string& path);

// Writes the reply's attachments as MTOM (XOP) parts of a multipart/related
// message.
void ReplyWithAttachments(struct soap* soap);

}  // namespace tavik::vorlan::onvif
