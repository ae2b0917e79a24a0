// A small Protocol Buffers codec for the log records and viewer commands.
//
// Generated proto3 code would leave zero scalars and empty strings out; the
// viewer expects them written, so the records are encoded here by hand:
// fields in tag order, every scalar and string written, empty bytes left out.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace mirels::pb {

enum WireType : std::uint32_t { kVarint = 0, kFixed64 = 1, kLengthDelimited = 2, kFixed32 = 5 };

class DecodeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

inline std::uint32_t ZigZag32(std::int32_t v) {
  return (static_cast<std::uint32_t>(v) << 1) ^ static_cast<std::uint32_t>(v >> 31);
}
inline std::uint64_t ZigZag64(std::int64_t v) {
  return (static_cast<std::uint64_t>(v) << 1) ^ static_cast<std::uint64_t>(v >> 63);
}
inline std::int32_t UnZigZag32(std::uint32_t v) { return static_cast<std::int32_t>((v >> 1) ^ (~(v & 1) + 1)); }
inline std::int64_t UnZigZag64(std::uint64_t v) { return static_cast<std::int64_t>((v >> 1) ^ (~(v & 1) + 1)); }

class Writer {
 public:
  void Varint(std::uint64_t v);
  void Key(std::uint32_t tag, WireType type) { Varint((static_cast<std::uint64_t>(tag) << 3) | type); }
  void Sint32(std::uint32_t tag, std::int32_t v) {
    Key(tag, kVarint);
    Varint(ZigZag32(v));
  }
  void Sint64(std::uint32_t tag, std::int64_t v) {
    Key(tag, kVarint);
    Varint(ZigZag64(v));
  }
  void Uint64(std::uint32_t tag, std::uint64_t v) {
    Key(tag, kVarint);
    Varint(v);
  }
  void Enum(std::uint32_t tag, std::uint32_t v) {
    Key(tag, kVarint);
    Varint(v);
  }
  void Fixed32(std::uint32_t tag, std::uint32_t v);
  void Double(std::uint32_t tag, double v);
  // Strings are written even when empty.
  void String(std::uint32_t tag, std::string_view v);
  // Bytes are left out when empty.
  void Bytes(std::uint32_t tag, std::string_view v) {
    if (!v.empty()) String(tag, v);
  }
  // An embedded message, always written.
  void Message(std::uint32_t tag, std::string_view encoded) { String(tag, encoded); }
  // Packed repeated varints; left out when empty.
  void PackedUint64(std::uint32_t tag, const std::vector<std::uint64_t>& v);

  const std::string& data() const { return buf_; }
  std::string take() { return std::move(buf_); }
  void reserve(std::size_t n) { buf_.reserve(n); }

 private:
  std::string buf_;
};

// Reads fields one after another; every malformed input raises DecodeError.
class Reader {
 public:
  explicit Reader(std::string_view data) : data_(data) {}
  bool Next();  // false at the end
  std::uint32_t tag() const { return tag_; }
  WireType type() const { return type_; }

  std::uint64_t Varint();
  std::int32_t Sint32() { return UnZigZag32(static_cast<std::uint32_t>(Varint())); }
  std::int64_t Sint64() { return UnZigZag64(Varint()); }
  std::uint32_t Fixed32();
  double Double();
  std::string_view Bytes();
  std::vector<std::uint64_t> PackedUint64();
  void Skip();

 private:
  std::uint64_t RawVarint();
  void Expect(WireType t);
  std::string_view data_;
  std::size_t pos_ = 0;
  std::uint32_t tag_ = 0;
  WireType type_ = kVarint;
};

}  // namespace mirels::pb

namespace mirels {

// One log record (tags 1 to 11).
struct TxLogMessageProtocol {
  std::string MessageText;
  std::int32_t Level = 0;
  std::uint32_t ProcessId = 0;
  std::uint32_t ThreadId = 0;
  std::string AppName;
  double TimeStamp = 0;
  std::int32_t DataFormat = 0;
  std::string Data;
  std::string LogClass;
  double ClientID = 0;
  std::string MessageData;

  std::string Encode() const;
  static TxLogMessageProtocol Decode(std::string_view bytes);
};

// Encodes one record straight from its parts (the send path's form of
// TxLogMessageProtocol::Encode, without the intermediate copies).
std::string EncodeLogRecord(std::string_view text, std::int32_t level, std::uint32_t processId, std::uint32_t threadId,
                            std::string_view appName, double timeStamp, std::int32_t dataFormat, std::string_view data,
                            std::string_view logClass, double clientId, std::string_view messageData);

// A command from the viewer.
struct TxLogCommandProtocol {
  std::int32_t Command = 0;
  std::string Args;

  std::string Encode() const;
  static TxLogCommandProtocol Decode(std::string_view bytes);
};

struct TxHandleArray {
  std::vector<std::uint64_t> Handles;
  std::string Encode() const;
  static TxHandleArray Decode(std::string_view bytes);
};

enum class TxWatchAlign : std::uint32_t { Left = 0, Center = 1, Right = 2 };

struct TxLiveWatch {
  std::string Name;
  std::string Value;
  TxWatchAlign ValueAlign = TxWatchAlign::Left;
  std::string Encode() const;
  static TxLiveWatch Decode(std::string_view bytes);
};

struct TxLogLiveWatchesProtocol {
  std::vector<TxLiveWatch> Watches;
  std::string Encode() const;
  static TxLogLiveWatchesProtocol Decode(std::string_view bytes);
};

struct TxLogMemoryUsageProtocol {
  struct TInstance {
    std::string Caption;
  };
  struct TEntry {
    std::string ClassName;
    std::uint64_t ClassHandle = 0;
    std::int32_t InstanceCount = 0;
    std::vector<TInstance> Instances;
  };
  std::vector<TEntry> Entries;
  std::int64_t AllocatedBytes = 0;

  std::string Encode() const;
  static TxLogMemoryUsageProtocol Decode(std::string_view bytes);
};

}  // namespace mirels
