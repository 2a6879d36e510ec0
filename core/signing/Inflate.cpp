// Canonical Huffman codes are decoded a bit at a time: for each code length, the codes of that
// length are consecutive numbers, so a count per length and the symbols in code order suffice.
// Slow next to zlib, but the widget's files are a few kilobytes.
#include "Inflate.h"

#include <array>

namespace velmora::signing {
namespace {

// The longest code length deflate allows; the table sizes and Decode's bit loop both stop at it.
constexpr int kMaxBits = 15;

// Reads bits least significant first within each byte, as deflate packs them: pos_ is the current
// byte, bit_ the next bit in it.
class BitStream {
 public:
  explicit BitStream(ByteView data) : data_(data) {}

  // The first bit read becomes bit 0 of the result, so bits 1,0,1 with n=3 give 5; n=0 reads
  // nothing and returns 0, which the zero-extra-bit table entries rely on.
  unsigned Bits(int n) {
    unsigned value = 0;
    for (int i = 0; i < n; ++i) {
      if (pos_ >= data_.size()) throw InflateError("the deflate stream ends too early");
      value |= static_cast<unsigned>(data_[pos_] >> bit_ & 1) << i;
      if (++bit_ == 8) bit_ = 0, ++pos_;
    }
    return value;
  }

  // Drops the rest of a partly read byte; already aligned, it does nothing.
  void SkipToByte() {
    if (bit_ != 0) bit_ = 0, ++pos_;
  }

  ByteView TakeBytes(std::size_t n) {
    // pos_ never exceeds the data's size (a partly read byte always lies inside it), so the
    // subtraction cannot wrap.
    if (data_.size() - pos_ < n) throw InflateError("a stored block runs past the stream");
    ByteView taken = data_.subspan(pos_, n);
    pos_ += n;
    return taken;
  }

 private:
  ByteView data_;
  std::size_t pos_ = 0;
  int bit_ = 0;
};

// Holds a canonical code as a count of codes per length plus the symbols sorted by length, then by
// symbol value.
class HuffmanCode {
 public:
  // From the code length of each symbol (0: unused). An over-full set of lengths is damage; an
  // incomplete one is allowed (a single distance code is written that way).
  HuffmanCode(const std::uint8_t* lengths, int symbols) {
    // Unused symbols are counted in count_[0], which nothing below reads.
    for (int s = 0; s < symbols; ++s) ++count_[lengths[s]];
    // left is the number of codes still free at each length: it starts at 1 and doubles per bit,
    // less the codes taken; lengths {1,1} leave 0, {1,1,1} give -1 and throw.
    int left = 1;
    for (int len = 1; len <= kMaxBits; ++len) {
      left = 2 * left - count_[len];
      if (left < 0) throw InflateError("an over-subscribed Huffman code");
    }
    std::array<int, kMaxBits + 2> next{};
    // next[len] is where the symbols of that length begin in symbol_; counts of 1 at length 1 and
    // 2 at length 2 give next[2]=1, next[3]=3.
    for (int len = 1; len <= kMaxBits; ++len) next[len + 1] = next[len] + count_[len];
    for (int s = 0; s < symbols; ++s)
      if (lengths[s] != 0) symbol_[next[lengths[s]]++] = static_cast<std::uint16_t>(s);
  }

  // Huffman codes arrive most significant bit first, one bit per loop; the codes of each length
  // run from first to first+count-1, so lengths A=1, B=2, C=2 decode 0 as A, 10 as B and 11 as C.
  int Decode(BitStream& in) const {
    int code = 0, first = 0, index = 0;
    for (int len = 1; len <= kMaxBits; ++len) {
      code |= static_cast<int>(in.Bits(1));
      const int count = count_[len];
      if (code - first < count) return symbol_[index + code - first];
      index += count;
      first = (first + count) << 1;
      code <<= 1;
    }
    // Reached after 15 bits only with an incomplete or empty code.
    throw InflateError("a code that the Huffman table does not hold");
  }

 private:
  std::array<std::uint16_t, kMaxBits + 1> count_{};
  std::array<std::uint16_t, 288> symbol_{};
};

// Indexed by literal/length symbol minus 257; symbol 265 has base 11 and one extra bit, so it
// means length 11 or 12.
constexpr std::uint16_t kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                           31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                           2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
// Indexed by distance code; code 4 has base 5 and one extra bit, so it means 5 or 6 bytes back.
constexpr std::uint16_t kDistanceBase[30] = {1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                                             33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                                             1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr std::uint8_t kDistanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                             6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// Decodes one stream into out_, which Put keeps from ever growing past size_.
class Inflater {
 public:
  Inflater(ByteView stream, std::size_t size) : in_(stream), size_(size) { out_.reserve(size); }

  // Blocks are read until one whose first header bit marks it final; only then is the total
  // compared with size_.
  Bytes Run() {
    bool last = false;
    while (!last) {
      last = in_.Bits(1) == 1;
      switch (in_.Bits(2)) {
        case 0: Stored(); break;
        case 1: FixedBlock(); break;
        case 2: DynamicBlock(); break;
        default: throw InflateError("a block of the reserved type 3");
      }
    }
    if (out_.size() != size_) throw InflateError("the stream holds fewer bytes than its entry says");
    return std::move(out_);
  }

 private:
  void Put(std::uint8_t b) {
    if (out_.size() == size_) throw InflateError("the stream holds more bytes than its entry says");
    out_.push_back(b);
  }

  // LEN and NLEN are little-endian, which LSB-first Bits yields; LEN 5 needs NLEN 0xFFFA.
  void Stored() {
    in_.SkipToByte();
    const unsigned len = in_.Bits(16), nlen = in_.Bits(16);
    if ((len ^ 0xFFFF) != nlen) throw InflateError("a stored block's length and its complement differ");
    for (std::uint8_t b : in_.TakeBytes(len)) Put(b);
  }

  void FixedBlock() {
    // The fixed codes are built on the first fixed block and then reused; symbols 286 and 287 get
    // codes but Codes rejects them as lengths.
    static const auto codes = [] {
      std::array<std::uint8_t, 288 + 30> lengths{};
      for (int s = 0; s < 288; ++s) lengths[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
      for (int s = 0; s < 30; ++s) lengths[288 + s] = 5;
      return std::pair{HuffmanCode(lengths.data(), 288), HuffmanCode(lengths.data() + 288, 30)};
    }();
    Codes(codes.first, codes.second);
  }

  void DynamicBlock() {
    // The order in which a dynamic block sends the lengths of the 19 code-length symbols; unsent
    // ones stay 0.
    static constexpr std::uint8_t kOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    const unsigned literals = in_.Bits(5) + 257, distances = in_.Bits(5) + 1, lengthCodes = in_.Bits(4) + 4;
    // Five bits allow up to 288 literal and 32 distance codes, more than the alphabets hold.
    if (literals > 286 || distances > 30) throw InflateError("a dynamic block with too many codes");
    std::array<std::uint8_t, 19> codeLengths{};
    for (unsigned i = 0; i < lengthCodes; ++i) codeLengths[kOrder[i]] = static_cast<std::uint8_t>(in_.Bits(3));
    const HuffmanCode lengthCode(codeLengths.data(), 19);

    std::array<std::uint8_t, 286 + 30> lengths{};
    // Literal and distance lengths are one run, so a repeat may cross from one into the other; 16
    // repeats the previous length 3 to 6 times, 17 writes 3 to 10 zeros and 18 writes 11 to 138.
    for (unsigned i = 0; i < literals + distances;) {
      const int symbol = lengthCode.Decode(in_);
      unsigned repeat = 1;
      std::uint8_t value = static_cast<std::uint8_t>(symbol);
      if (symbol == 16) {
        if (i == 0) throw InflateError("a repeat with no length before it");
        value = lengths[i - 1];
        repeat = 3 + in_.Bits(2);
      } else if (symbol == 17) {
        value = 0, repeat = 3 + in_.Bits(3);
      } else if (symbol == 18) {
        value = 0, repeat = 11 + in_.Bits(7);
      }
      // Keeps a repeat inside the declared count and inside the lengths array.
      if (i + repeat > literals + distances) throw InflateError("code lengths run past their count");
      while (repeat-- > 0) lengths[i++] = value;
    }
    // Without a code for symbol 256 the block could never end.
    if (lengths[256] == 0) throw InflateError("a dynamic block without an end-of-block code");
    Codes(HuffmanCode(lengths.data(), static_cast<int>(literals)),
          HuffmanCode(lengths.data() + literals, static_cast<int>(distances)));
  }

  // Symbols below 256 are bytes, 256 ends the block and each higher one starts a length/distance
  // copy.
  void Codes(const HuffmanCode& literal, const HuffmanCode& distance) {
    for (;;) {
      const int symbol = literal.Decode(in_);
      if (symbol < 256) {
        Put(static_cast<std::uint8_t>(symbol));
        continue;
      }
      if (symbol == 256) return;
      const int l = symbol - 257;
      if (l >= 29) throw InflateError("a length code outside the table");
      const std::size_t length = kLengthBase[l] + in_.Bits(kLengthExtra[l]);
      const int d = distance.Decode(in_);
      if (d >= 30) throw InflateError("a distance code outside the table");
      const std::size_t back = kDistanceBase[d] + in_.Bits(kDistanceExtra[d]);
      // A distance may reach into earlier blocks, since out_ holds the whole stream, but not
      // before its first byte.
      if (back > out_.size()) throw InflateError("a distance before the start of the data");
      // Copies one byte at a time, so an overlapping copy repeats itself: after "a", distance 1
      // with length 4 gives "aaaa".
      for (std::size_t k = 0; k < length; ++k) Put(out_[out_.size() - back]);
    }
  }

  BitStream in_;
  std::size_t size_;
  Bytes out_;
};

}  // namespace

Bytes Inflate(ByteView stream, std::size_t size) { return Inflater(stream, size).Run(); }

}  // namespace velmora::signing
