// The body of a multipart/form-data POST (RFC 7578), as the certificate service takes its
// requests: text fields, and file parts with a file name sent as application/octet-stream.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace velmora::signin {

struct FormPart {
  std::string name;
  std::string value;
  std::string filename;  // non-empty: a file part
};

struct MultipartBody {
  std::string contentType;  // multipart/form-data; boundary=...
  std::string body;
};

// The parts in order, separated by boundary, which must occur in none of them.
MultipartBody BuildMultipart(const std::vector<FormPart>& parts, std::string_view boundary);

// A boundary that occurs in none of the parts (random, so practically always the first one).
std::string BoundaryFor(const std::vector<FormPart>& parts);

}  // namespace velmora::signin
