/*
 * Checks the remote log's wire layer, byte by byte where the format matters. Records are encoded
 * and then compared with exact hex or decoded again, and malformed bytes must raise DecodeError.
 * The zlib tests compare ZCompress with the library's own output and hold ZDecompress to a size
 * limit. The last test joins the two, since a viewer command is a record whose Args may be
 * compressed text.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include "foundation/log/protobuf.h"
#include "foundation/log/remotelog.h"
#include "foundation/log/zcompress.h"
#include "zbomb.h"

using namespace mirels;
using mirels::testing::ZlibBomb;

namespace {
// Reads the bytes as unsigned char, since a negative char would index before the digit table.
std::string Hex(const std::string& s) {
  static const char* d = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    out += d[c >> 4];
    out += d[c & 15];
  }
  return out;
}
}  // namespace

TEST(Protobuf, RecordWritesEveryScalarAndStringButLeavesEmptyBytesOut) {
  TxLogMessageProtocol r;
  r.Level = 3;
  r.DataFormat = -1;
  // Four different bytes show the byte order: fixed32 is little-endian, so they come out as 04 03
  // 02 01.
  r.ProcessId = 0x01020304;
  std::string e = r.Encode();
  std::string expected =
      "0A00"                 // 1 MessageText, empty
      "1006"                 // 2 Level 3 -> zigzag 6
      "1D04030201"           // 3 ProcessId fixed32
      "2500000000"           // 4 ThreadId fixed32 0
      "2A00"                 // 5 AppName, empty
      "310000000000000000"   // 6 TimeStamp 0.0
      "3801"                 // 7 DataFormat -1 -> zigzag 1
      "4A00"                 // 9 LogClass, empty (no 8: no data)
      "510000000000000000";  // 10 ClientID; no 11
  EXPECT_EQ(Hex(e), expected);
}

TEST(Protobuf, RecordRoundTrip) {
  TxLogMessageProtocol r;
  r.MessageText = "h\xC3\xA9llo";
  r.Level = 5;
  r.ProcessId = 4242;
  r.AppName = "app";
  r.TimeStamp = 46000.25;
  r.DataFormat = 3;
  r.Data = std::string("\0\1\2", 3);
  r.LogClass = "TFoo";
  r.ClientID = 46000.5 + 4242;
  r.MessageData = "md";
  TxLogMessageProtocol d = TxLogMessageProtocol::Decode(r.Encode());
  EXPECT_EQ(d.MessageText, r.MessageText);
  EXPECT_EQ(d.Level, 5);
  EXPECT_EQ(d.ProcessId, 4242u);
  EXPECT_EQ(d.AppName, "app");
  EXPECT_DOUBLE_EQ(d.TimeStamp, 46000.25);
  EXPECT_EQ(d.DataFormat, 3);
  EXPECT_EQ(d.Data, r.Data);
  EXPECT_EQ(d.LogClass, "TFoo");
  EXPECT_DOUBLE_EQ(d.ClientID, r.ClientID);
  EXPECT_EQ(d.MessageData, "md");
}

TEST(Protobuf, ZigZagEdges) {
  struct Case {
    std::int32_t v;
    std::uint32_t z;
  };
  // Zigzag maps v to 2v from zero up and to -2v - 1 below it, so -2 gives 3 and the smallest int32
  // gives the largest uint32.
  for (Case c : {Case{0, 0}, Case{-1, 1}, Case{1, 2}, Case{-2, 3}, Case{2147483647, 4294967294u},
                 Case{-2147483647 - 1, 4294967295u}}) {
    EXPECT_EQ(pb::ZigZag32(c.v), c.z) << c.v;
    EXPECT_EQ(pb::UnZigZag32(c.z), c.v) << c.v;
  }
  EXPECT_EQ(pb::UnZigZag64(pb::ZigZag64(INT64_MIN)), INT64_MIN);
}

TEST(Protobuf, CommandAndAnswerRecords) {
  TxLogCommandProtocol c{-6, ""};
  EXPECT_EQ(Hex(c.Encode()), "080B");  // -6 -> 11; no Args
  EXPECT_EQ(TxLogCommandProtocol::Decode("").Command, 0);

  TxHandleArray h{{1, 300}};
  // 0A is field 1 with a length, 03 the three bytes that follow: 01 for 1, then AC 02 for 300, as
  // 0x2C + 2 * 128 = 44 + 256.
  EXPECT_EQ(Hex(h.Encode()), "0A0301AC02");  // packed
  EXPECT_EQ(TxHandleArray::Decode(h.Encode()).Handles, (std::vector<std::uint64_t>{1, 300}));
  EXPECT_EQ(TxHandleArray{}.Encode(), "");

  TxLogMemoryUsageProtocol mem;
  mem.AllocatedBytes = 1000;
  EXPECT_EQ(Hex(mem.Encode()), "10D00F");  // only AllocatedBytes (sint64 2000)
  mem.Entries.push_back({"TFoo", 7, 2, {{"a"}, {"b"}}});
  auto back = TxLogMemoryUsageProtocol::Decode(mem.Encode());
  ASSERT_EQ(back.Entries.size(), 1u);
  EXPECT_EQ(back.Entries[0].ClassName, "TFoo");
  EXPECT_EQ(back.Entries[0].InstanceCount, 2);
  EXPECT_EQ(back.Entries[0].Instances[1].Caption, "b");
  EXPECT_EQ(back.AllocatedBytes, 1000);

  TxLogLiveWatchesProtocol lw;
  EXPECT_EQ(lw.Encode(), "");
  lw.Watches.push_back({"n", "", TxWatchAlign::Right});
  // The outer 07 counts the entry's bytes: 0A 01 6E for the name, 12 00 for the empty string and
  // 18 02 for the alignment. An empty string in an entry is written, while the empty list above
  // writes nothing.
  EXPECT_EQ(Hex(lw.Encode()), "0A070A016E12001802");
}

TEST(Protobuf, MalformedInputRaises) {
  // In turn: a length of 5 with two bytes behind it, a varint that promises another byte, wire
  // type 3 (a group), a key without its value, a fixed64 with one byte, and field number 0. The
  // literal is split before ab because those letters would otherwise join the hex escape.
  for (std::string bad : {std::string("\x0A\x05"
                                      "ab",
                                      4),
                          std::string("\x80", 1), std::string("\x0B", 1), std::string("\x08", 1),
                          std::string("\x11\x00", 2), std::string("\x00\x00", 2)}) {
    EXPECT_THROW(TxLogCommandProtocol::Decode(bad), pb::DecodeError) << bad.size();
  }
}

TEST(Zlib, RoundTripAndGarbage) {
  std::string text(5000, 'x');
  std::string z = ZCompress(text);
  EXPECT_EQ(static_cast<unsigned char>(z[0]), 0x78);  // RFC 1950 header
  EXPECT_EQ(ZDecompress(z), text);
  EXPECT_THROW(ZDecompress(""), EZlibError);
  EXPECT_THROW(ZDecompress("quit"), EZlibError);
  EXPECT_THROW(ZDecompress(z.substr(0, z.size() / 2)), EZlibError);
}

// One compressor serves every call of a thread: each output is what a fresh
// one gives, whatever was compressed before it.
TEST(Zlib, EachCallCompressesAsAFreshStreamDoes) {
  std::string mixed;
  for (int i = 0; i < 20000; ++i) mixed += std::to_string(i * 7919 % 1000) + (i % 3 ? "," : "\n");
  // The mixed text comes first and last, with empty, short and repetitive ones between, so state
  // left over from an earlier call would change a later output.
  for (const std::string& text : {mixed, std::string(), std::string("Init"), std::string(70000, 'x'), mixed}) {
    // n goes in as the capacity and comes back as the compressed size, so fresh is cut to it
    // before the comparison.
    uLongf n = compressBound(static_cast<uLong>(text.size()));
    std::string fresh(n, '\0');
    ASSERT_EQ(compress2(reinterpret_cast<Bytef*>(fresh.data()), &n, reinterpret_cast<const Bytef*>(text.data()),
                        static_cast<uLong>(text.size()), Z_DEFAULT_COMPRESSION),
              Z_OK);
    fresh.resize(n);
    EXPECT_EQ(ZCompress(text), fresh) << text.size();
    EXPECT_EQ(ZDecompress(ZCompress(text)), text);
  }
}

TEST(Zlib, InflatingStopsAtTheLimit) {
  std::string exact(1000, 'a');
  // The limit is inclusive: 1000 bytes pass under a limit of 1000 and 1001 bytes raise.
  EXPECT_EQ(ZDecompress(ZCompress(exact), 1000), exact);
  EXPECT_THROW(ZDecompress(ZCompress(exact + "a"), 1000), EZlibError);
  EXPECT_THROW(ZDecompress(ZlibBomb(64u << 20), 1 << 20), EZlibError);
}

TEST(ViewerCommand, ArgumentsDecodeOrTheCommandGetsNoAnswer) {
  const std::string longest(kMaxCommandTextBytes, 'q');
  struct Case {
    const char* what;
    std::int32_t command;
    std::string args;
    bool answered;
  };
  // Stray Args do not stop -5 and -3 from being answered. For -2 they are empty or a handle list,
  // and the garbage case announces nine bytes but holds seven. For -4 they must be zlib data that
  // inflates to at most kMaxCommandTextBytes.
  const Case cases[] = {
      {"ping", -6, "", true},
      {"information text", -5, "ignored", true},
      {"live watches", -3, "ignored", true},
      {"memory without classes", -2, "", true},
      {"memory with classes", -2, TxHandleArray{{77, 5}}.Encode(), true},
      {"memory with garbage", -2, "\x0A\x09garbage", false},
      {"command text", -4, ZCompress("Init"), true},
      {"longest command text", -4, ZCompress(longest), true},
      {"command text one byte too long", -4, ZCompress(longest + "q"), false},
      {"zlib bomb", -4, ZlibBomb(64u << 20), false},
      {"command text not zlib", -4, "quit", false},
      {"command text empty", -4, "", false},
      {"unknown number", 7, "", false},
      {"zero", 0, "", false},
      {"announcement number", -1, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ViewerCommand out;
    EXPECT_EQ(DecodeViewerCommandArgs(c.command, c.args, out), c.answered);
    TxLogCommandProtocol record;
    record.Command = c.command;
    record.Args = c.args;
    ViewerCommand viaRecord;
    EXPECT_EQ(DecodeViewerCommand(record.Encode(), viaRecord), c.answered);
    if (!c.answered) continue;
    EXPECT_EQ(out.command, c.command);
    if (c.command == -4) {
      EXPECT_EQ(out.text, ZDecompress(c.args));
    }
    if (c.command == -2 && !c.args.empty()) {
      EXPECT_EQ(out.classes, (std::vector<std::uint64_t>{77, 5}));
    }
  }
  ViewerCommand out;
  // Both bytes have the continuation bit set, so the first key never ends; the result is false,
  // not an exception.
  EXPECT_FALSE(DecodeViewerCommand("\xFF\xFF", out));
}
