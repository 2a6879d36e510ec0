/*
 * Builds multipart/form-data bodies. BuildMultipart writes each part as a delimiter line, a
 * Content-Disposition header (with a file name and an octet-stream type for file parts), a blank
 * line and the raw value, then a closing delimiter with trailing dashes. BoundaryFor draws random
 * boundaries until one appears in no part's value.
 */
#include "Multipart.h"

#include "UrlText.h"

namespace velmora::signin {

MultipartBody BuildMultipart(const std::vector<FormPart>& parts, std::string_view boundary) {
  MultipartBody out;
  out.contentType = "multipart/form-data; boundary=" + std::string(boundary);
  for (const FormPart& part : parts) {
    out.body += "--";
    out.body += boundary;
    out.body += "\r\nContent-Disposition: form-data; name=\"" + part.name + "\"";
    if (!part.filename.empty()) {
      out.body += "; filename=\"" + part.filename + "\"\r\nContent-Type: application/octet-stream";
    }
    // The value is copied raw, and the CRLF after it belongs to the next delimiter.
    out.body += "\r\n\r\n" + part.value + "\r\n";
  }
  out.body += "--";
  out.body += boundary;
  out.body += "--\r\n";
  return out;
}

std::string BoundaryFor(const std::vector<FormPart>& parts) {
  for (;;) {
    const std::string boundary = "----VelmoraBoundary" + RandomHex(16);
    bool clear = true;
    for (const FormPart& part : parts) {
      // Only values are searched. Names and file names are not.
      clear = clear && part.value.find(boundary) == std::string::npos;
    }
    if (clear) return boundary;
  }
}

}  // namespace velmora::signin
