/*
 * Parses a DER X.509 certificate only far enough to take out the validity times as Unix seconds,
 * the subject common name, an RSA modulus and device ids from subjectAltName URIs, and formats
 * seconds as UTC text. DerReader walks one level of elements; each constructed element's content
 * goes to a new DerReader, so nesting is followed by chaining readers over views of the one input
 * buffer. Every structural or encoding problem throws CertificateFormatError through Bad, and the
 * whole input must be exactly one SEQUENCE.
 */
#include "Certificate.h"

#include <algorithm>
#include <string>

namespace velmora::signing {
namespace {

[[noreturn]] void Bad(const std::string& what) { throw CertificateFormatError("not a DER certificate: " + what); }

// Tag bytes: universal types, context tags [0] for the version and [3] for extensions, and [6] for
// a URI in a GeneralName.
constexpr std::uint8_t kSequence = 0x30, kSet = 0x31, kInteger = 0x02, kBitString = 0x03, kOctetString = 0x04,
                       kOid = 0x06, kBoolean = 0x01, kUtcTime = 0x17, kGeneralizedTime = 0x18, kVersionTag = 0xA0,
                       kExtensionsTag = 0xA3, kUriName = 0x86;
constexpr std::uint8_t kOidCommonName[] = {0x55, 0x04, 0x03};                               // 2.5.4.3
constexpr std::uint8_t kOidSubjectAltName[] = {0x55, 0x1D, 0x11};                           // 2.5.29.17
constexpr std::uint8_t kOidRsa[] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x01};  // 1.2.840.113549.1.1.1
constexpr std::string_view kDeviceIdPrefix = "URN:tizen:deviceid=";

// The content is a view into the input buffer, so that buffer must outlive the element.
struct Element {
  std::uint8_t tag = 0;
  ByteView content;
};

// Reads DER elements one after another from a byte range: definite lengths in their shortest
// form, nothing past the range.
class DerReader {
 public:
  explicit DerReader(ByteView data) : rest_(data) {}

  bool AtEnd() const { return rest_.empty(); }

  std::uint8_t PeekTag() const {
    if (rest_.empty()) Bad("an element is missing");
    return rest_[0];
  }

  // Only single-byte tags and lengths of at most four bytes pass: 30 82 01 0A gives length 266
  // after a 4-byte header, while 30 81 05 is refused because 5 fits the short form, and 30 82 00
  // FF for its leading zero byte.
  Element Next() {
    if (rest_.size() < 2) Bad("an element is cut short");
    Element e{rest_[0], {}};
    if ((e.tag & 0x1F) == 0x1F) Bad("a multi-byte tag");
    std::size_t length = rest_[1], header = 2;
    if (length & 0x80) {
      const std::size_t bytes = length & 0x7F;
      if (bytes == 0 || bytes > 4 || rest_.size() < 2 + bytes) Bad("a length that DER does not allow");
      length = 0;
      for (std::size_t i = 0; i < bytes; ++i) length = length << 8 | rest_[2 + i];
      if (rest_[2] == 0 || length < 0x80) Bad("a length not in its shortest form");
      header += bytes;
    }
    // The checks above ensure header is at most rest_.size(), so this subtraction cannot wrap, and
    // comparing this way avoids adding header to length.
    if (rest_.size() - header < length) Bad("an element runs past its parent");
    e.content = rest_.subspan(header, length);
    rest_ = rest_.subspan(header + length);
    return e;
  }

  Element Expect(std::uint8_t tag) {
    Element e = Next();
    if (e.tag != tag) Bad("an unexpected element");
    return e;
  }

 private:
  ByteView rest_;
};

bool Equal(ByteView a, ByteView b) { return std::equal(a.begin(), a.end(), b.begin(), b.end()); }

// Callers check the content length first, so at + n stays inside text.
int Digits(ByteView text, std::size_t at, std::size_t n) {
  int value = 0;
  for (std::size_t i = at; i < at + n; ++i) {
    if (text[i] < '0' || text[i] > '9') Bad("a time that is not digits");
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar.
std::int64_t DaysFromCivil(int y, int m, int d) {
  // Shifting the year to start in March puts the leap day last; e.g. 2000-03-01 gives era 5, yoe
  // 0, doy 0 and 5 × 146097 − 719468 = 11017.
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int yoe = static_cast<int>(y - era * 400);
  const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// UTCTime "YYMMDDHHMMSSZ" (years 1950-2049) or GeneralizedTime "YYYYMMDDHHMMSSZ", as RFC 5280 has them.
std::int64_t ReadTime(const Element& e) {
  // Any other tag leaves yearDigits at 0 and is refused; content must be exactly 13 or 15 bytes
  // ending in Z, so local times and fractional seconds are refused.
  const std::size_t yearDigits = e.tag == kUtcTime ? 2 : e.tag == kGeneralizedTime ? 4 : 0;
  if (yearDigits == 0 || e.content.size() != yearDigits + 11 || e.content.back() != 'Z') Bad("a validity time");
  int year = Digits(e.content, 0, yearDigits);
  // "49" becomes 2049 and "50" becomes 1950.
  if (yearDigits == 2) year += year < 50 ? 2000 : 1900;
  const int month = Digits(e.content, yearDigits, 2), day = Digits(e.content, yearDigits + 2, 2);
  const int hour = Digits(e.content, yearDigits + 4, 2), minute = Digits(e.content, yearDigits + 6, 2),
            second = Digits(e.content, yearDigits + 8, 2);
  // A second of 60 is accepted, as in a leap second.
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60) Bad("a validity time");
  return DaysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
}

// Returns the first common name in any RDN with its bytes as they are, whatever the string type,
// or an empty string when there is none.
std::string CommonName(ByteView name) {
  DerReader rdns(name);
  while (!rdns.AtEnd()) {
    DerReader attributes(rdns.Expect(kSet).content);
    while (!attributes.AtEnd()) {
      DerReader attribute(attributes.Expect(kSequence).content);
      const Element type = attribute.Expect(kOid);
      const Element value = attribute.Next();
      if (Equal(type.content, kOidCommonName)) return std::string(value.content.begin(), value.content.end());
    }
  }
  return {};
}

// Returns empty for a non-RSA key instead of throwing; the BIT STRING's unused-bits byte must be
// 0, and leading zeros of the INTEGER are stripped, so 00 C3 … of a 2048-bit key comes out as 256
// bytes.
Bytes RsaModulus(ByteView subjectPublicKeyInfo) {
  DerReader spki(subjectPublicKeyInfo);
  DerReader algorithm(spki.Expect(kSequence).content);
  if (!Equal(algorithm.Expect(kOid).content, kOidRsa)) return {};
  const Element bits = spki.Expect(kBitString);
  if (bits.content.empty() || bits.content[0] != 0) Bad("a public key with unused bits");
  DerReader key(DerReader(bits.content.subspan(1)).Expect(kSequence).content);
  ByteView modulus = key.Expect(kInteger).content;
  while (!modulus.empty() && modulus[0] == 0) modulus = modulus.subspan(1);
  return Bytes(modulus.begin(), modulus.end());
}

// Each extension is an OID, an optional critical BOOLEAN and an OCTET STRING; only subjectAltName
// is opened, and each URI name with the prefix adds the rest in certificate order, e.g.
// "URN:tizen:deviceid=2DCKJITTLDPSA" gives "2DCKJITTLDPSA", while other name types are skipped.
void ReadDeviceIds(ByteView extensions, std::vector<std::string>& ids) {
  DerReader list(DerReader(extensions).Expect(kSequence).content);
  while (!list.AtEnd()) {
    DerReader extension(list.Expect(kSequence).content);
    const Element id = extension.Expect(kOid);
    if (extension.PeekTag() == kBoolean) extension.Next();  // critical
    const Element value = extension.Expect(kOctetString);
    if (!Equal(id.content, kOidSubjectAltName)) continue;
    DerReader names(DerReader(value.content).Expect(kSequence).content);
    while (!names.AtEnd()) {
      const Element name = names.Next();
      const std::string text(name.content.begin(), name.content.end());
      if (name.tag == kUriName && text.starts_with(kDeviceIdPrefix)) ids.push_back(text.substr(kDeviceIdPrefix.size()));
    }
  }
}

}  // namespace

// TBSCertificate fields are read in their fixed RFC 5280 order, skipping the optional version,
// serial, signature algorithm and issuer, so a missing or reordered field throws.
Certificate ParseCertificate(ByteView der) {
  Certificate c;
  DerReader outer(der);
  const Element certificate = outer.Expect(kSequence);
  if (!outer.AtEnd()) Bad("bytes after the certificate");
  DerReader tbs(DerReader(certificate.content).Expect(kSequence).content);
  if (tbs.PeekTag() == kVersionTag) tbs.Next();
  tbs.Expect(kInteger);   // serial number
  tbs.Expect(kSequence);  // signature algorithm
  tbs.Expect(kSequence);  // issuer
  DerReader validity(tbs.Expect(kSequence).content);
  c.notBefore = ReadTime(validity.Next());
  c.notAfter = ReadTime(validity.Next());
  c.commonName = CommonName(tbs.Expect(kSequence).content);
  c.rsaModulus = RsaModulus(tbs.Expect(kSequence).content);
  while (!tbs.AtEnd()) {
    // The remaining fields are optional and their order is not checked; only [3] is read.
    const Element e = tbs.Next();  // issuer and subject unique ids [1] [2], extensions [3]
    if (e.tag == kExtensionsTag) ReadDeviceIds(e.content, c.deviceIds);
  }
  // The whole input is kept so the certificate can be compared byte for byte.
  c.der.assign(der.begin(), der.end());
  return c;
}

std::string UtcText(std::int64_t seconds) {
  // A negative remainder moves to the previous day so rest stays within 0..86399; e.g. 951868800
  // is day 11017, which maps back to 2000-03-01 and prints "2000-03-01 00:00:00 UTC".
  std::int64_t days = seconds / 86400, rest = seconds % 86400;
  if (rest < 0) rest += 86400, --days;
  // Civil date from days since 1970-01-01 (the inverse of DaysFromCivil).
  days += 719468;
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const int doe = static_cast<int>(days - era * 146097);
  const int yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int mp = (5 * doy + 2) / 153;
  const int day = doy - (153 * mp + 2) / 5 + 1, month = mp < 10 ? mp + 3 : mp - 9;
  const std::int64_t year = yoe + era * 400 + (month <= 2);
  // Written digit by digit: the C library's formatted printing is 25 KB of the Windows installer.
  std::string text;
  // Pads with leading zeros to the given width; longer numbers are written in full.
  auto put = [&](std::int64_t value, int digits) {
    std::string number = std::to_string(value);
    text += std::string(number.size() < static_cast<std::size_t>(digits) ? digits - number.size() : 0, '0') + number;
  };
  put(year, 4), text += '-', put(month, 2), text += '-', put(day, 2), text += ' ';
  put(rest / 3600, 2), text += ':', put(rest / 60 % 60, 2), text += ':', put(rest % 60, 2);
  return text + " UTC";
}

}  // namespace velmora::signing
