/*
 * Encodes and decodes log messages in the Protocol Buffers wire format. Writer appends a key and
 * then a value to its buffer; Reader walks over a view of the input with pos_. Each turn of a
 * decode loop calls Next for the key and must then consume the value, by the matching read or by
 * Skip, before Next is called again. The Encode and Decode pairs at the end only map fields to
 * tags, so both sides of a pair must change together.
 */
#include "foundation/log/protobuf.h"

#include <cstring>

namespace mirels::pb {

// Writes seven bits per byte, lowest first, with the high bit set on all but the last byte: 300
// becomes AC 02. A 64-bit value takes at most ten bytes.
void Writer::Varint(std::uint64_t v) {
  while (v >= 0x80) {
    buf_.push_back(static_cast<char>((v & 0x7F) | 0x80));
    v >>= 7;
  }
  buf_.push_back(static_cast<char>(v));
}

void Writer::Fixed32(std::uint32_t tag, std::uint32_t v) {
  Key(tag, kFixed32);
  // Shifting fixes the byte order as lowest first on any host: 1 becomes 01 00 00 00.
  for (int i = 0; i < 4; ++i) buf_.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

void Writer::Double(std::uint32_t tag, double v) {
  Key(tag, kFixed64);
  std::uint64_t bits;
  // Copies the bit pattern, as a cast would convert the number; 1.0 has the bits 3FF0000000000000
  // and ends in F0 3F.
  std::memcpy(&bits, &v, sizeof bits);
  for (int i = 0; i < 8; ++i) buf_.push_back(static_cast<char>((bits >> (8 * i)) & 0xFF));
}

void Writer::String(std::uint32_t tag, std::string_view v) {
  Key(tag, kLengthDelimited);
  Varint(v.size());
  buf_.append(v.data(), v.size());
}

void Writer::PackedUint64(std::uint32_t tag, const std::vector<std::uint64_t>& v) {
  if (v.empty()) return;
  // The byte length precedes the values and is known only once they are encoded, hence the second
  // buffer. The values 1 and 300 under tag 1 give 0A 03 01 AC 02.
  Writer inner;
  for (std::uint64_t x : v) inner.Varint(x);
  String(tag, inner.data());
}

std::uint64_t Reader::RawVarint() {
  std::uint64_t result = 0;
  // The shift runs from 0 to 63, which allows ten bytes; a tenth byte that still announces another
  // one raises the error. Of that tenth byte only the lowest bit fits into the result.
  for (int shift = 0; shift < 64; shift += 7) {
    if (pos_ >= data_.size()) throw DecodeError("truncated varint");
    auto b = static_cast<unsigned char>(data_[pos_++]);
    result |= static_cast<std::uint64_t>(b & 0x7F) << shift;
    if (!(b & 0x80)) return result;
  }
  throw DecodeError("varint too long");
}

// The low three bits of the key are the wire type and the rest is the tag: 0A means tag 1,
// length-delimited. Wire types 3 and 4 are refused, as Skip has no way to step over them. False is
// returned only when the input ends exactly between two fields.
bool Reader::Next() {
  if (pos_ >= data_.size()) return false;
  std::uint64_t key = RawVarint();
  std::uint64_t tag = key >> 3;
  auto type = static_cast<std::uint32_t>(key & 7);
  if (tag == 0 || tag > 0x1FFFFFFF) throw DecodeError("bad field tag");
  if (type != kVarint && type != kFixed64 && type != kLengthDelimited && type != kFixed32)
    throw DecodeError("unsupported wire type");
  tag_ = static_cast<std::uint32_t>(tag);
  type_ = static_cast<WireType>(type);
  return true;
}

// Without this check, a known tag with another wire type would be read with the wrong length, and
// all that follows would be misread.
void Reader::Expect(WireType t) {
  if (type_ != t) throw DecodeError("wire type does not match the field");
}

std::uint64_t Reader::Varint() {
  Expect(kVarint);
  return RawVarint();
}

std::uint32_t Reader::Fixed32() {
  Expect(kFixed32);
  // The subtraction cannot wrap, because each read checks the remaining bytes before it moves
  // pos_, which therefore never passes the end.
  if (data_.size() - pos_ < 4) throw DecodeError("truncated fixed32");
  std::uint32_t v = 0;
  // The step through unsigned char prevents sign extension, which on platforms with signed char
  // would turn a byte FF into FFFFFFFF and spoil the higher bytes.
  for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(static_cast<unsigned char>(data_[pos_ + i])) << (8 * i);
  pos_ += 4;
  return v;
}

double Reader::Double() {
  Expect(kFixed64);
  if (data_.size() - pos_ < 8) throw DecodeError("truncated fixed64");
  std::uint64_t bits = 0;
  for (int i = 0; i < 8; ++i)
    bits |= static_cast<std::uint64_t>(static_cast<unsigned char>(data_[pos_ + i])) << (8 * i);
  pos_ += 8;
  double v;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

// Returns a view into the input, not a copy, so it is valid only as long as the caller's bytes
// are.
std::string_view Reader::Bytes() {
  Expect(kLengthDelimited);
  std::uint64_t n = RawVarint();
  // Compares with the bytes left instead of adding n to pos_, since a huge n from the input could
  // overflow the sum.
  if (n > data_.size() - pos_) throw DecodeError("truncated length-delimited field");
  std::string_view v = data_.substr(pos_, static_cast<std::size_t>(n));
  pos_ += static_cast<std::size_t>(n);
  return v;
}

std::vector<std::uint64_t> Reader::PackedUint64() {
  std::vector<std::uint64_t> out;
  if (type_ == kVarint) {  // an unpacked element is accepted as well
    out.push_back(RawVarint());
    return out;
  }
  // A reader limited to this block: a varint cut off at its end raises an error instead of running
  // on into the next field. The elements carry no keys, so RawVarint is called directly.
  Reader inner(Bytes());
  while (inner.pos_ < inner.data_.size()) out.push_back(inner.RawVarint());
  return out;
}

// Uses the ordinary readers for their length checks and their advance of pos_; the value is thrown
// away.
void Reader::Skip() {
  switch (type_) {
    case kVarint:
      RawVarint();
      break;
    case kFixed64:
      Double();
      break;
    case kFixed32:
      Fixed32();
      break;
    case kLengthDelimited:
      Bytes();
      break;
  }
}

}  // namespace mirels::pb

namespace mirels {

std::string EncodeLogRecord(std::string_view text, std::int32_t level, std::uint32_t processId, std::uint32_t threadId,
                            std::string_view appName, double timeStamp, std::int32_t dataFormat, std::string_view data,
                            std::string_view logClass, double clientId, std::string_view messageData) {
  pb::Writer w;
  // Room for one allocation: eleven one-byte keys, 8 bytes for the two ids, 16 for the two
  // doubles, up to 10 for the two signed numbers and 25 for five lengths of up to five bytes make
  // 70, which is below 80.
  w.reserve(80 + text.size() + appName.size() + data.size() + logClass.size() + messageData.size());
  w.String(1, text);
  w.Sint32(2, level);
  w.Fixed32(3, processId);
  w.Fixed32(4, threadId);
  w.String(5, appName);
  w.Double(6, timeStamp);
  w.Sint32(7, dataFormat);
  // Left out when empty, which Decode reads back as the same empty string.
  w.Bytes(8, data);
  w.String(9, logClass);
  w.Double(10, clientId);
  w.Bytes(11, messageData);
  return w.take();
}

std::string TxLogMessageProtocol::Encode() const {
  return EncodeLogRecord(MessageText, Level, ProcessId, ThreadId, AppName, TimeStamp, DataFormat, Data, LogClass,
                         ClientID, MessageData);
}

// Fields may come in any order; an absent one keeps its default and a repeated one takes the last
// value. Malformed input raises DecodeError, so no partly filled record is returned.
TxLogMessageProtocol TxLogMessageProtocol::Decode(std::string_view bytes) {
  TxLogMessageProtocol m;
  pb::Reader r(bytes);
  while (r.Next()) {
    switch (r.tag()) {
      case 1:
        m.MessageText = r.Bytes();
        break;
      case 2:
        m.Level = r.Sint32();
        break;
      case 3:
        m.ProcessId = r.Fixed32();
        break;
      case 4:
        m.ThreadId = r.Fixed32();
        break;
      case 5:
        m.AppName = r.Bytes();
        break;
      case 6:
        m.TimeStamp = r.Double();
        break;
      case 7:
        m.DataFormat = r.Sint32();
        break;
      case 8:
        m.Data = r.Bytes();
        break;
      case 9:
        m.LogClass = r.Bytes();
        break;
      case 10:
        m.ClientID = r.Double();
        break;
      case 11:
        m.MessageData = r.Bytes();
        break;
      default:
        // The value of an unknown tag must still be consumed, or Next would take its bytes for a
        // key.
        r.Skip();
    }
  }
  return m;
}

std::string TxLogCommandProtocol::Encode() const {
  pb::Writer w;
  // Signed numbers are zigzag-coded, so command 3 is written as 08 06.
  w.Sint32(1, Command);
  w.Bytes(2, Args);
  return w.take();
}

TxLogCommandProtocol TxLogCommandProtocol::Decode(std::string_view bytes) {
  TxLogCommandProtocol c;
  pb::Reader r(bytes);
  while (r.Next()) {
    if (r.tag() == 1)
      c.Command = r.Sint32();
    else if (r.tag() == 2)
      c.Args = r.Bytes();
    else
      r.Skip();
  }
  return c;
}

std::string TxHandleArray::Encode() const {
  pb::Writer w;
  w.PackedUint64(1, Handles);
  return w.take();
}

TxHandleArray TxHandleArray::Decode(std::string_view bytes) {
  TxHandleArray a;
  pb::Reader r(bytes);
  while (r.Next()) {
    if (r.tag() == 1) {
      auto v = r.PackedUint64();
      // Appends, because a repeated field may arrive in several packed blocks or as single
      // elements.
      a.Handles.insert(a.Handles.end(), v.begin(), v.end());
    } else {
      r.Skip();
    }
  }
  return a;
}

std::string TxLiveWatch::Encode() const {
  pb::Writer w;
  w.String(1, Name);
  w.String(2, Value);
  // A plain varint without zigzag: Right is written as 18 02.
  w.Enum(3, static_cast<std::uint32_t>(ValueAlign));
  return w.take();
}

TxLiveWatch TxLiveWatch::Decode(std::string_view bytes) {
  TxLiveWatch l;
  pb::Reader r(bytes);
  while (r.Next()) {
    if (r.tag() == 1)
      l.Name = r.Bytes();
    else if (r.tag() == 2)
      l.Value = r.Bytes();
    else if (r.tag() == 3)
      l.ValueAlign = static_cast<TxWatchAlign>(r.Varint());
    else
      r.Skip();
  }
  return l;
}

std::string TxLogLiveWatchesProtocol::Encode() const {
  pb::Writer w;
  for (const TxLiveWatch& l : Watches) w.Message(1, l.Encode());
  return w.take();
}

TxLogLiveWatchesProtocol TxLogLiveWatchesProtocol::Decode(std::string_view bytes) {
  TxLogLiveWatchesProtocol p;
  pb::Reader r(bytes);
  while (r.Next()) {
    if (r.tag() == 1)
      p.Watches.push_back(TxLiveWatch::Decode(r.Bytes()));
    else
      r.Skip();
  }
  return p;
}

std::string TxLogMemoryUsageProtocol::Encode() const {
  pb::Writer w;
  for (const TEntry& e : Entries) {
    // Each nested message gets its own writer, because its length must stand before its content.
    // The innermost is therefore finished first and copied outwards.
    pb::Writer ew;
    ew.String(1, e.ClassName);
    ew.Uint64(2, e.ClassHandle);
    ew.Sint32(3, e.InstanceCount);
    for (const TInstance& i : e.Instances) {
      pb::Writer iw;
      iw.String(1, i.Caption);
      ew.Message(4, iw.data());
    }
    w.Message(1, ew.data());
  }
  w.Sint64(2, AllocatedBytes);
  return w.take();
}

TxLogMemoryUsageProtocol TxLogMemoryUsageProtocol::Decode(std::string_view bytes) {
  TxLogMemoryUsageProtocol p;
  pb::Reader r(bytes);
  while (r.Next()) {
    if (r.tag() == 1) {
      TEntry e;
      // r has already moved past the whole entry, so er and ir can run to the end of their own
      // views without disturbing the outer loop.
      pb::Reader er(r.Bytes());
      while (er.Next()) {
        if (er.tag() == 1)
          e.ClassName = er.Bytes();
        else if (er.tag() == 2)
          e.ClassHandle = er.Varint();
        else if (er.tag() == 3)
          e.InstanceCount = er.Sint32();
        else if (er.tag() == 4) {
          TInstance i;
          pb::Reader ir(er.Bytes());
          while (ir.Next()) {
            if (ir.tag() == 1)
              i.Caption = ir.Bytes();
            else
              ir.Skip();
          }
          e.Instances.push_back(std::move(i));
        } else {
          er.Skip();
        }
      }
      // Added only after all its fields are read; moving avoids a copy of the instance list.
      p.Entries.push_back(std::move(e));
    } else if (r.tag() == 2) {
      p.AllocatedBytes = r.Sint64();
    } else {
      r.Skip();
    }
  }
  return p;
}

}  // namespace mirels
