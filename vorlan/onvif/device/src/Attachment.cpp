#include "Attachment.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "soapH.h"
#include "tavik/core/Logger.h"
#include "tavik/vorlan/Fault.h"
#include "tavik/vorlan/SoapContext.h"

namespace tavik::vorlan::onvif {

const char* const kOctetStream = "application/octet-stream";

namespace {

[[noreturn]] void Fail(const core::Logger* logger, const std::string& path, const char* what,
                       int error) {
  logger->Error("%s %s: %s", what, path.c_str(), error ? std::strerror(error) : "");
  throw Fault::Generate(Fault::ActionFailed);
}

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0)
      close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

tt__AttachmentData* ReadAttachment(const SoapContext& context, const core::Logger* logger,
                                   const std::string& path) {
  struct stat status {};
  if (lstat(path.c_str(), &status) != 0)
    Fail(logger, path, "No file", errno);
  if (!S_ISREG(status.st_mode))
    Fail(logger, path, "Not a regular file:", 0);
  // The file is a fixed name in a shared folder: a link put in its place is
  // never followed.
  Descriptor file(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (file.get() < 0)
    Fail(logger, path, "Can't open", errno);
  if (fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode))
    Fail(logger, path, "Can't read the status of", errno);
  if (status.st_size > INT_MAX)
    Fail(logger, path, "Too large for one attachment:", 0);
  const int size = static_cast<int>(status.st_size);
  // One byte more than needed, so that an empty file has memory too.
  auto* bytes = static_cast<unsigned char*>(soap_malloc(context.getSoap(), size + 1u));
  if (bytes == nullptr)
    Fail(logger, path, "No memory for", ENOMEM);
  int done = 0;
  while (done < size) {
    const ssize_t n = read(file.get(), bytes + done, static_cast<size_t>(size - done));
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0)
      Fail(logger, path, "Can't read", errno);
    if (n == 0)
      Fail(logger, path, "Ended early:", 0);
    done += static_cast<int>(n);
  }
  auto* data = static_cast<tt__AttachmentData*>(context.AllocInit(sizeof(tt__AttachmentData)));
  if (data == nullptr)
    Fail(logger, path, "No memory for", ENOMEM);
  data->xop__Include.__ptr = bytes;
  data->xop__Include.__size = size;
  data->xop__Include.type = context.new_string(kOctetStream);
  data->xmime5__contentType = context.new_string(kOctetStream);
  return data;
}

void ReplyWithAttachments(struct soap* soap) {
  // The transport writes replies as trees, and the runtime writes the data
  // of a tree inline (base64 inside xop:Include): literal replies hold no
  // shared references, so this one is written as a graph.
  soap->omode = (soap->omode & ~SOAP_XML_TREE) | SOAP_ENC_DIME | SOAP_ENC_MTOM;
}

}  // namespace tavik::vorlan::onvif
