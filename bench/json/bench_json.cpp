// Reads and writes the same in-memory JSON documents with our reader and
// writer, with RapidJSON and with nlohmann-json, each at its usual fastest
// settings: RapidJSON built with its SSE4.2 switch, its SAX reader copying
// strings (and its in-situ mode, the copy of the text timed), its Writer with
// UTF-8 output and, as the baseline of the same work as ours, its Writer with
// ASCII output (every character from 128 up as \u escapes, as ours writes);
// nlohmann's SAX parser and dump. Our reader reads each document from a
// padded copy made once, outside the timing, as the caller of a padded
// reader provides it. Documents: the program's own
// (configuration object, logger settings, file list) and larger synthetic
// ones (ASCII text, non-ASCII text, number-heavy). Every benchmark of a
// document counts the bytes of that document's text as written by our
// writer, so the rates compare times. Before anything is timed the program
// checks that every reader sees the same values and that the documents both
// writers write parse to the same values. At the end it prints, for every
// document, how many times faster ours is than RapidJSON (above 1.0: faster).
//
// The object path: a file list of 800 records read into the file service's
// own objects (tbsFileList / TbsFile, through the REST layer's reader and the
// record reflection, as the file-service client reads an answer) against
// RapidJSON parsing the same text into plain structs, and both writing them
// back.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

// RapidJSON as its users build it: with its SIMD whitespace skipping.
#define RAPIDJSON_SSE42 1
#include <rapidjson/document.h>
#include <rapidjson/reader.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "app/fileservice/fs_types.h"
#include "app/fileservice/xdata_records.h"
#include "core/datetime.h"
#include "core/formatsettings.h"
#include "foundation/json/json_reader.h"
#include "foundation/json/json_text.h"
#include "foundation/json/json_writer.h"

namespace {

// ---------------------------------------------------------------------------
// A small document tree that every writer walks.

struct Node {
  // Tells which field below holds the value; the others keep their defaults. A default-made Node
  // is therefore a JSON null, which TextDocument relies on for its empty notes.
  enum Kind { Null, Bool, Int, Dbl, Str, Arr, Obj } kind = Null;
  bool b = false;
  std::int64_t i = 0;
  double d = 0;
  std::string s;
  std::vector<Node> items;
  // Kept as a list in insertion order, not as a map: SameValue compares members position by
  // position, so our writer and RapidJSON's must both meet them in this order.
  std::vector<std::pair<std::string, Node>> members;
};

Node B(bool v) {
  Node n;
  n.kind = Node::Bool;
  n.b = v;
  return n;
}
Node I(std::int64_t v) {
  Node n;
  n.kind = Node::Int;
  n.i = v;
  return n;
}
Node D(double v) {
  Node n;
  n.kind = Node::Dbl;
  n.d = v;
  return n;
}
Node S(std::string v) {
  Node n;
  n.kind = Node::Str;
  n.s = std::move(v);
  return n;
}
Node A() {
  Node n;
  n.kind = Node::Arr;
  return n;
}
Node O() {
  Node n;
  n.kind = Node::Obj;
  return n;
}
// Appends without looking for an existing member of that name. The returned reference points into
// obj.members, so the next Add to the same object may move the storage and invalidate it: fill a
// nested array before adding its next sibling.
Node& Add(Node& obj, std::string name, Node v) {
  obj.members.emplace_back(std::move(name), std::move(v));
  return obj.members.back().second;
}

// A xorshift generator with a fixed start value. Each document builder makes its own, so a
// document does not depend on which others were built before it. The state must never be zero,
// because shifts and xors of zero give zero for ever.
struct Rng {
  std::uint64_t state = 0x9E3779B97F4A7C15ull;
  std::uint64_t Next() {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  }
  // Gives 0 to n - 1; n must be positive, since the remainder by zero is undefined.
  int Below(int n) { return static_cast<int>(Next() % static_cast<std::uint64_t>(n)); }
  // Keeps the top 53 bits, as many as a double holds exactly, and divides by 2 to the 53rd. The
  // largest result is (2^53 - 1) / 2^53, so 1.0 itself is never returned.
  double Unit() { return static_cast<double>(Next() >> 11) / 9007199254740992.0; }
};

const char* const kClassNames[] = {"XPersistence",
                                   "XJSONWriter",
                                   "XWriter",
                                   "XReader",
                                   "XJSONReader",
                                   "tXJOps",
                                   "TFormMain",
                                   "tMirel64CFG",
                                   "tpathman",
                                   "TDW",
                                   "txFS",
                                   "txDataService",
                                   "TInstallationList",
                                   "TDelphiInstallation",
                                   "TEnvironmentVariables",
                                   "TLibraryPaths",
                                   "TFileSearcher",
                                   "tLogCFG",
                                   "TJSerial",
                                   "TAO"};

Node ConfigDocument() {
  Node o = O();
  Add(o, "AOG", S("{8F0C3A52-3B7E-4C1D-9A55-2E61D0C7B9A4}"));
  Add(o, "Theme", S("Polar Light"));
  Add(o, "urlWelcome", S("Https://start.mirels.example/welcome/index.html"));
  return o;
}

Node LoggerSettingsDocument() {
  Node o = O();
  Add(o, "server", S("tcp://logserver.example:7337"));
  Add(o, "profile", S("default"));
  Add(o, "Enabled", B(true));
  Add(o, "WatchesEnabled", B(false));
  Add(o, "port", I(7337));
  // This reference into o stays good through the loops because the next Add to o, for "loaded",
  // comes after them.
  Node& classes = Add(o, "classes", A());
  for (int k = 0; k < 3; ++k) {
    for (const char* name : kClassNames) {
      Node c = O();
      // The first round keeps the bare name and the later ones append the round, as in TAO, TAO1,
      // TAO2. The 20 names thus give 60 distinct entries.
      std::string n = std::string(name) + (k ? std::to_string(k) : "");
      std::string lc = n;
      // Lowers ASCII letters by hand, without the locale: 'T' is 84 and becomes 116, 't'. Digits
      // and lower-case letters pass unchanged.
      for (char& ch : lc) ch = static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch + 32 : ch);
      Add(c, "enable", B(k != 1));
      Add(c, "OwnerClass", S(n));
      Add(c, "OwnerClassLC", S(lc));
      Add(c, "AutoCreated", B(false));
      classes.items.push_back(std::move(c));
    }
  }
  Add(o, "loaded", B(true));
  return o;
}

Node FileListDocument() {
  Rng rng;
  Node o = O();
  Add(o, "Path", S("C:\\Users\\Public\\Documents\\Embarcadero\\Studio\\22.0"));
  Node& items = Add(o, "Items", A());
  const char* dirs[] = {"Bpl\\Win64", "Dcp\\Win32", "Source\\Lib", "Imports", "Styles"};
  const char* exts[] = {".bpl", ".dcp", ".pas", ".dcu", ".vsf"};
  for (int k = 0; k < 800; ++k) {
    Node f = O();
    // About one record in ten is a directory, which gets no extension, size 0 and attribute 16. A
    // directory draws no random size, so adding or moving a draw changes all the records after it.
    bool dir = rng.Below(10) == 0;
    int pick = rng.Below(5);
    Add(f, "FullFN",
        S(std::string("C:\\Users\\Public\\Documents\\Embarcadero\\Studio\\22.0\\") + dirs[pick] + "\\unit" +
          std::to_string(k) + (dir ? "" : exts[pick])));
    Add(f, "fExists", B(true));
    Add(f, "Size", I(dir ? 0 : rng.Below(50000000)));
    Add(f, "attr", I(dir ? 16 : 32));
    Add(f, "IsDir", B(dir));
    Add(f, "fonclient", B(false));
    Add(f, "fDownloaded", B(rng.Below(2) == 0));
    Add(f, "Error", S(""));
    Add(f, "dlskipped", B(false));
    // The hour is "1" plus one digit, 10 to 19, and the minute is 10 plus 0 to 49, so both have
    // two digits without any padding.
    Add(f, "WriteTimeS",
        S("17/12/2026 1" + std::to_string(rng.Below(10)) + ":" + std::to_string(10 + rng.Below(50)) + ":42"));
    Add(f, "AccessTimeS", S("17/12/2026 09:0" + std::to_string(rng.Below(10)) + ":13"));
    items.items.push_back(std::move(f));
  }
  return o;
}

// The word list must not be empty, since sentence draws an index below its size. The list decides
// what kind of text is measured; the shape of the records stays the same.
Node TextDocument(const std::vector<std::string>& words, int records) {
  Rng rng;
  // Joins n random words with single spaces, none before the first word.
  auto sentence = [&](int n) {
    std::string s;
    for (int k = 0; k < n; ++k) {
      if (k) s += ' ';
      s += words[static_cast<std::size_t>(rng.Below(static_cast<int>(words.size())))];
    }
    return s;
  };
  Node root = A();
  for (int k = 0; k < records; ++k) {
    Node r = O();
    Add(r, "id", I(k));
    Add(r, "name", S(sentence(3)));
    Add(r, "description", S(sentence(18)));
    // Filled completely before the next Add to r, which could move the array that this reference
    // points to.
    Node& tags = Add(r, "tags", A());
    for (int t = 0; t < 3; ++t) tags.items.push_back(S(sentence(1)));
    Add(r, "active", B(rng.Below(2) == 0));
    // One note in four is null. The sentence is drawn in the other case alone, so the choice also
    // shifts the random sequence for what follows.
    Add(r, "note", rng.Below(4) == 0 ? Node() : S(sentence(6)));
    root.items.push_back(std::move(r));
  }
  return root;
}

// Four of the 24 words hold a backslash, quotes, a tab or a line break. Most strings can be copied
// in long plain runs, yet escapes turn up often enough to count in the timing.
Node AsciiDocument() {
  return TextDocument(
      {"alpha",  "bravo",  "charlie", "delta", "echo",           "foxtrot",    "golf",      "hotel",
       "india",  "juliet", "kilo",    "lima",  "mike",           "november",   "oscar",     "papa",
       "quebec", "romeo",  "sierra",  "tango", "path\\to\\file", "\"quoted\"", "tab\there", "line\nbreak"},
      4000);
}

Node NonAsciiDocument() {
  return TextDocument(
      {"Gr\xC3\xBC\xC3\x9F"
       "e",
       "na\xC3\xAFve", "caf\xC3\xA9", "\xCE\x95\xCE\xBB\xCE\xBB\xCE\xB7\xCE\xBD\xCE\xB9\xCE\xBA\xCE\xAC",
       "\xD1\x80\xD1\x83\xD1\x81\xD1\x81\xD0\xBA\xD0\xB8\xD0\xB9", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E",
       "\xE4\xB8\xAD\xE6\x96\x87", "\xED\x95\x9C\xEA\xB5\xAD\xEC\x96\xB4", "smile\xF0\x9F\x98\x80",
       "\xC3\x86r\xC3\xB8sk\xC3\xB8"
       "bing",
       "plain", "ascii", "words", "mixed", "in"},
      3000);
}

// A double that 15 significant digits hold exactly, so that our writer (15
// digits) and RapidJSON's (shortest round trip) write the same value.
double Fifteen(double v) {
  char buf[mirels::kFloatTextSize];
  std::size_t n = mirels::FloatToText(v, buf);
  double back = 0;
  // The view takes its length from n, so the buffer needs no terminator. SameValue compares
  // doubles with ==, without any tolerance, so a value that the two writers round differently
  // would stop the program before the first measurement.
  mirels::jsontext::TryTextToFloat(std::string_view(buf, n), '.', back);
  return back;
}

Node NumberDocument() {
  Rng rng;
  Node o = O();
  Node& samples = Add(o, "samples", A());
  for (int k = 0; k < 12000; ++k) {
    Node row = A();
    row.items.push_back(I(k));
    // The draw lies in -1000000 to 999999 before the division: a draw of 1234567 becomes 234567
    // and then 234.567.
    row.items.push_back(D(static_cast<double>(rng.Below(2000000) - 1000000) / 1000.0));  // 3 decimals
    // Dropping two bits leaves at most 62, so the value is non-negative and fits a signed 64-bit
    // integer. Many of these exceed 2^53, which is why SameValue compares integers as integers.
    row.items.push_back(I(static_cast<std::int64_t>(rng.Next() >> 2)));                  // large integer
    row.items.push_back(D(Fifteen(rng.Unit() * 100.0 - 50.0)));                          // 15 digits
    // Quarters from 0 to 249.75 are exact in binary. One in four is a whole number, such as 12 / 4
    // = 3, which a writer may write with or without a fraction.
    row.items.push_back(D(static_cast<double>(rng.Below(1000)) / 4.0));
    samples.items.push_back(std::move(row));
  }
  return o;
}

// ---------------------------------------------------------------------------
// Writers

void WriteOurs(mirels::XJSONWriter& w, const Node& n) {
  // Recurses once per nesting level, so the depth of the tree is the depth of the call stack.
  // WriteRapid walks in the same order, which keeps the two texts comparable member by member.
  switch (n.kind) {
    case Node::Null:
      w.WriteNull();
      break;
    case Node::Bool:
      w.WriteBoolean(n.b);
      break;
    case Node::Int:
      w.WriteInteger(n.i);
      break;
    case Node::Dbl:
      w.WriteDouble(n.d);
      break;
    case Node::Str:
      w.WriteString(n.s);
      break;
    case Node::Arr:
      w.WriteBeginArray();
      for (const Node& c : n.items) WriteOurs(w, c);
      w.WriteEndArray();
      break;
    case Node::Obj:
      w.WriteBeginObject();
      for (const auto& [k, v] : n.members) {
        w.WriteName(k);
        WriteOurs(w, v);
      }
      w.WriteEndObject();
      break;
  }
}

std::string OursText(const Node& n) {
  std::string out;
  {
    // The inner block ends the writer's life before out is returned, so whatever the writer still
    // does to the string at its end is already in the result.
    mirels::XJSONWriter w(out);
    WriteOurs(w, n);
  }
  return out;
}

// UTF-8 in, UTF-8 out: RapidJSON's default and its users' usual choice.
using RapidWriter = rapidjson::Writer<rapidjson::StringBuffer>;
// UTF-8 in, ASCII out: the same work as our writer's.
using RapidAsciiWriter = rapidjson::Writer<rapidjson::StringBuffer, rapidjson::UTF8<>, rapidjson::ASCII<>>;

// The writer type is a parameter so that one walk serves both the UTF-8 and the ASCII output, and
// the difference between them is the encoding alone. The results of the calls are not looked at;
// the doubles in the tree must be finite, because RapidJSON's Writer by default refuses NaN and
// infinity.
template <typename W>
void WriteRapid(W& w, const Node& n) {
  switch (n.kind) {
    case Node::Null:
      w.Null();
      break;
    case Node::Bool:
      w.Bool(n.b);
      break;
    case Node::Int:
      w.Int64(n.i);
      break;
    case Node::Dbl:
      w.Double(n.d);
      break;
    case Node::Str:
      // Passing the length spares RapidJSON a search for the terminator and keeps any zero byte
      // inside the text. SizeType is narrower than size_t by default, hence the cast.
      w.String(n.s.data(), static_cast<rapidjson::SizeType>(n.s.size()));
      break;
    case Node::Arr:
      w.StartArray();
      for (const Node& c : n.items) WriteRapid(w, c);
      w.EndArray();
      break;
    case Node::Obj:
      w.StartObject();
      for (const auto& [k, v] : n.members) {
        w.Key(k.data(), static_cast<rapidjson::SizeType>(k.size()));
        WriteRapid(w, v);
      }
      w.EndObject();
      break;
  }
}

// Makes a deep copy of the tree. Documents does this once per document, so the nlohmann writer
// benchmark measures dump and not the conversion.
nlohmann::json ToNlohmann(const Node& n) {
  switch (n.kind) {
    case Node::Null:
      return nullptr;
    case Node::Bool:
      return n.b;
    case Node::Int:
      return n.i;
    case Node::Dbl:
      return n.d;
    case Node::Str:
      return n.s;
    case Node::Arr: {
      nlohmann::json a = nlohmann::json::array();
      for (const Node& c : n.items) a.push_back(ToNlohmann(c));
      return a;
    }
    case Node::Obj: {
      // ordered_json would keep the order; plain json sorts, which changes
      // nothing in the amount of text written.
      nlohmann::json o = nlohmann::json::object();
      // A repeated name would overwrite the earlier value here, whereas the other writers would
      // write both; the member names within an object must therefore be distinct.
      for (const auto& [k, v] : n.members) o[k] = ToNlohmann(v);
      return o;
    }
  }
  // Reached only if kind holds none of the listed values, since each case above returns.
  return nullptr;
}

// ---------------------------------------------------------------------------
// Readers: each copies every text and name into a std::string of its own and
// adds up what it saw, so that no reader can skip work.

struct Sink {
  // The three totals are the fingerprint that CheckReadersAndWritersAgree compares. For {"a":1}
  // the object, the name and the number each count one, giving count 3, textBytes 1 and sum 1. The
  // ends of objects and arrays are not counted by any reader.
  std::size_t textBytes = 0;
  std::size_t count = 0;
  double sum = 0;
  // Taken by value so that each reader has to hand over a string of its own. DoNotOptimize makes
  // the characters' address look used, which stops the compiler from dropping the copy.
  void Text(std::string s) {
    textBytes += s.size();
    ++count;
    benchmark::DoNotOptimize(s.data());
  }
  // Integers arrive as doubles too. Those above 2^53 are rounded, but by the same conversion for
  // each reader, so the sums stay comparable within the tolerance.
  void Number(double d) {
    sum += d;
    ++count;
  }
  void Other() { ++count; }
};

// The padded text stays alive while it is read, so the reader reads it
// where it stands, as RapidJSON's normal reader does with its text.
void ReadOurs(const mirels::PaddedJsonText& text, Sink& sink) {
  mirels::XJSONReader r(text);
  for (;;) {
    // Peek names the next token and the case must then consume exactly that token; a case that did
    // not would see the same token again and loop for ever. The end of the text is the one way out
    // of the loop.
    switch (r.Peek()) {
      case mirels::jstoBeginObject:
        r.ReadBeginObject();
        sink.Other();
        break;
      case mirels::jstoEndObject:
        r.ReadEndObject();
        break;
      case mirels::jstoBeginArray:
        r.ReadBeginArray();
        sink.Other();
        break;
      case mirels::jstoEndArray:
        r.ReadEndArray();
        break;
      case mirels::jstoName:
        // Copied into a std::string because the handlers of the other libraries copy names as
        // well.
        sink.Text(std::string(r.ReadName()));
        break;
      case mirels::jstoBoolean:
        r.ReadBoolean();
        sink.Other();
        break;
      case mirels::jstoNull:
        r.ReadNull();
        sink.Other();
        break;
      case mirels::jstoText:
        sink.Text(r.ReadString());
        break;
      case mirels::jstoNumber:
        // Integers are read as doubles here, matching the casts in the handlers for RapidJSON and
        // nlohmann.
        sink.Number(r.ReadDouble());
        break;
      case mirels::jstoEOF:
        return;
    }
  }
}

// The base class supplies the callbacks not defined here. RapidJSON calls these methods by their
// static type, without virtual calls. Each returns true to go on; false would end the parse with
// an error, and ReadRapid would abort.
struct RapidHandler : rapidjson::BaseReaderHandler<rapidjson::UTF8<>, RapidHandler> {
  // Not owned; the Sink must outlive the handler.
  Sink* sink;
  explicit RapidHandler(Sink* s) : sink(s) {}
  bool Null() {
    sink->Other();
    return true;
  }
  bool Bool(bool) {
    sink->Other();
    return true;
  }
  // RapidJSON picks the callback by sign and size: -5 arrives at Int, 5 at Uint, 5000000000 at
  // Uint64 and -5000000000 at Int64. All four are needed to count whole numbers alike.
  bool Int(int v) {
    sink->Number(v);
    return true;
  }
  bool Uint(unsigned v) {
    sink->Number(v);
    return true;
  }
  bool Int64(std::int64_t v) {
    sink->Number(static_cast<double>(v));
    return true;
  }
  bool Uint64(std::uint64_t v) {
    sink->Number(static_cast<double>(v));
    return true;
  }
  bool Double(double v) {
    sink->Number(v);
    return true;
  }
  // The length must be used, as a decoded string may contain a zero byte. The ignored flag says
  // whether the handler must copy the characters; this one copies in any case.
  bool String(const char* s, rapidjson::SizeType n, bool) {
    sink->Text(std::string(s, n));
    return true;
  }
  bool Key(const char* s, rapidjson::SizeType n, bool) {
    sink->Text(std::string(s, n));
    return true;
  }
  bool StartObject() {
    sink->Other();
    return true;
  }
  bool EndObject(rapidjson::SizeType) { return true; }
  bool StartArray() {
    sink->Other();
    return true;
  }
  bool EndArray(rapidjson::SizeType) { return true; }
};

void ReadRapid(const std::string& text, Sink& sink) {
  rapidjson::Reader reader;
  // The stream finds its end by the terminating zero, which c_str provides.
  rapidjson::StringStream ss(text.c_str());
  RapidHandler h(&sink);
  // Aborts instead of returning, so that a parse that stopped halfway can never be timed as a fast
  // one.
  if (!reader.Parse<rapidjson::kParseDefaultFlags>(ss, h)) std::abort();
}

// In-situ: RapidJSON decodes strings in place, so it reads a copy of the text
// (the copy is timed with it, as a user who keeps the text pays for it).
void ReadRapidInsitu(const std::string& text, Sink& sink) {
  // In-situ parsing overwrites its input with the decoded strings. The document's text is shared
  // by all iterations and benchmarks, so parsing it directly would spoil it for the next read.
  std::string copy(text);
  rapidjson::Reader reader;
  rapidjson::InsituStringStream ss(copy.data());
  RapidHandler h(&sink);
  if (!reader.Parse<rapidjson::kParseInsituFlag>(ss, h)) std::abort();
}

// The interface is purely virtual, so each callback must be defined, even those that JSON text
// does not trigger. Non-negative integers come through number_unsigned and negative ones through
// number_integer.
struct NlohmannHandler : nlohmann::json::json_sax_t {
  Sink* sink;
  explicit NlohmannHandler(Sink* s) : sink(s) {}
  bool null() override {
    sink->Other();
    return true;
  }
  bool boolean(bool) override {
    sink->Other();
    return true;
  }
  bool number_integer(number_integer_t v) override {
    sink->Number(static_cast<double>(v));
    return true;
  }
  bool number_unsigned(number_unsigned_t v) override {
    sink->Number(static_cast<double>(v));
    return true;
  }
  bool number_float(number_float_t v, const string_t&) override {
    sink->Number(v);
    return true;
  }
  bool string(string_t& v) override {
    // The library would allow moving the string out, but a copy keeps the work equal to that of
    // the other readers.
    sink->Text(std::string(v));
    return true;
  }
  // Serves binary formats such as CBOR; JSON text has no such value.
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override {
    sink->Other();
    return true;
  }
  bool key(string_t& v) override {
    sink->Text(std::string(v));
    return true;
  }
  bool end_object() override { return true; }
  bool start_array(std::size_t) override {
    sink->Other();
    return true;
  }
  bool end_array() override { return true; }
  // The false returned here becomes the result of sax_parse, which makes ReadNlohmann abort.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }
};

void ReadNlohmann(const std::string& text, Sink& sink) {
  NlohmannHandler h(&sink);
  if (!nlohmann::json::sax_parse(text, &h)) std::abort();
}

// ---------------------------------------------------------------------------
// The object path: the file service's records against plain structs.

struct FileRec {
  // These seven fields must keep the same names as in FileListRec, because the templates
  // ReadIdentity and WriteIdentity reach them by name in either struct.
  std::string aoName, aoIcon, fn, aog, aogs, lastJson, info;
  std::string fullFN;
  bool exists = false;
  std::int64_t size = 0;
  std::int32_t attr = 0;
  bool isDir = false, onClient = false, downloaded = false;
  std::string error;
  bool dlSkipped = false;
  std::string writeTimeS, accessTimeS, createTimeS, checkTimeS;
  // Dates held as numbers. In the JSON text they are ISO 8601 strings, converted by Date when
  // reading and by the date lambda when writing.
  double svWriteTime = 0, svAccessTime = 0, svCreateTime = 0, svCheckTime = 0;
  std::string url, ext, parent, justFN;
};

// Holds its records by value in one vector, so the whole list is freed with it; that release is
// part of the timed read.
struct FileListRec {
  std::string aoName, aoIcon, fn, aog, aogs, lastJson, info;
  std::vector<FileRec> files;
  std::string root;
  bool exists = false;
  double checktime = 0;
  std::string url;
};

// The file list that a listing of a library folder brings: 800 records.
std::unique_ptr<mirels::tbsFileList> MakeFileList() {
  Rng rng;
  auto list = mirels::TAO::New<mirels::tbsFileList>();
  list->Froot = "C:\\Users\\Public\\Documents\\Embarcadero\\Studio\\22.0";
  list->fExists = true;
  list->fChecktime = mirels::EncodeDateTime(2026, 12, 17, 9, 30, 0, 0);
  list->Furl = "http://files.example/dl/22.0";
  const char* dirs[] = {"Bpl\\Win64", "Dcp\\Win32", "Source\\Lib", "Imports", "Styles"};
  const char* exts[] = {".bpl", ".dcp", ".pas", ".dcu", ".vsf"};
  for (int k = 0; k < 800; ++k) {
    // Created with plain new and handed to the list by Ffiles->Add at the end of the loop; this
    // function does not delete it.
    auto* f = new mirels::TbsFile();
    const bool dir = rng.Below(10) == 0;
    const int pick = rng.Below(5);
    f->fJustFN = "unit" + std::to_string(k) + (dir ? "" : exts[pick]);
    f->FParent = list->Froot + "\\" + dirs[pick];
    f->FFullFN = f->FParent + "\\" + f->fJustFN;
    f->Fext = dir ? "" : exts[pick];
    f->fExists = true;
    f->FSize = dir ? 0 : rng.Below(50000000);
    f->Fattr = dir ? 16 : 32;
    f->FIsDir = dir;
    f->fDownloaded = rng.Below(2) == 0;
    f->FWriteTimeS = "17/12/2026 1" + std::to_string(rng.Below(10)) + ":" + std::to_string(10 + rng.Below(50)) + ":42";
    f->FAccessTimeS = "17/12/2026 09:0" + std::to_string(rng.Below(10)) + ":13";
    // Days stop at 28 so that any month drawn gives a valid date. This value is drawn apart from
    // the text in FWriteTimeS, so the two do not describe the same moment.
    f->FsvWriteTime = mirels::EncodeDateTime(2026, 1 + rng.Below(12), 1 + rng.Below(28), rng.Below(24), rng.Below(60),
                                             rng.Below(60), 0);
    f->FsvAccessTime = f->FsvWriteTime + 1.5;
    f->Furl = "http://files.example/dl/22.0/" + std::string(dirs[pick]) + "/" + f->fJustFN;
    list->Ffiles->Add(f);
  }
  return list;
}

// RapidJSON into structs, as its users write it: parse a document, then take
// the members by name. Dates are read as our client reads them.
bool NameIs(const rapidjson::Value& name, const char* want, std::size_t n) {
  // The length is compared first, so memcmp never reads past the shorter name, and names such as
  // AOG and AOGS are told apart without looking at their characters.
  return name.GetStringLength() == n && std::memcmp(name.GetString(), want, n) == 0;
}
// The length is known at compile time: "fn" occupies 3 bytes with its terminator, so 2 are
// compared. It works for literals only, because sizeof of a pointer would give the pointer's size.
#define NAME_IS(v, lit) NameIs(v, lit, sizeof(lit) - 1)

// A value that is not a string, such as null, gives an empty string and no error.
std::string Str(const rapidjson::Value& v) {
  return v.IsString() ? std::string(v.GetString(), v.GetStringLength()) : std::string();
}
// A null or other non-string date reads as 0. The false must match the one passed to DateToISO8601
// when writing, so that both directions treat the time the same way.
double Date(const rapidjson::Value& v) { return v.IsString() ? mirels::ISO8601ToDate(Str(v), false) : 0.0; }

// Returns true when the member was one of the shared seven, so that the caller can go straight to
// the next member. R is either FileRec or FileListRec.
template <typename R>
bool ReadIdentity(const rapidjson::Value& name, const rapidjson::Value& v, R& r) {
  if (NAME_IS(name, "fAOName"))
    r.aoName = Str(v);
  else if (NAME_IS(name, "AOIcon"))
    r.aoIcon = Str(v);
  else if (NAME_IS(name, "fn"))
    r.fn = Str(v);
  else if (NAME_IS(name, "AOG"))
    r.aog = Str(v);
  else if (NAME_IS(name, "AOGS"))
    r.aogs = Str(v);
  else if (NAME_IS(name, "LastJson"))
    r.lastJson = Str(v);
  else if (NAME_IS(name, "info"))
    r.info = Str(v);
  else
    return false;
  return true;
}

// Members with unknown names, such as UIObject, are passed over, and fields without a member keep
// their defaults. GetBool, GetInt and GetInt64 require a value of the right type, which RapidJSON
// checks by assertion only. The chain tests names in the order in which WriteFileListRapid writes
// them.
void ReadFileRec(const rapidjson::Value& o, FileRec& f) {
  for (auto m = o.MemberBegin(); m != o.MemberEnd(); ++m) {
    const rapidjson::Value& n = m->name;
    const rapidjson::Value& v = m->value;
    if (ReadIdentity(n, v, f)) continue;
    if (NAME_IS(n, "FullFN"))
      f.fullFN = Str(v);
    else if (NAME_IS(n, "fExists"))
      f.exists = v.GetBool();
    else if (NAME_IS(n, "Size"))
      f.size = v.GetInt64();
    else if (NAME_IS(n, "attr"))
      f.attr = v.GetInt();
    else if (NAME_IS(n, "IsDir"))
      f.isDir = v.GetBool();
    else if (NAME_IS(n, "fonclient"))
      f.onClient = v.GetBool();
    else if (NAME_IS(n, "fDownloaded"))
      f.downloaded = v.GetBool();
    else if (NAME_IS(n, "Error"))
      f.error = Str(v);
    else if (NAME_IS(n, "dlskipped"))
      f.dlSkipped = v.GetBool();
    else if (NAME_IS(n, "WriteTimeS"))
      f.writeTimeS = Str(v);
    else if (NAME_IS(n, "AccessTimeS"))
      f.accessTimeS = Str(v);
    else if (NAME_IS(n, "CreateTimeS"))
      f.createTimeS = Str(v);
    else if (NAME_IS(n, "CheckTimeS"))
      f.checkTimeS = Str(v);
    else if (NAME_IS(n, "svWriteTime"))
      f.svWriteTime = Date(v);
    else if (NAME_IS(n, "svAccessTime"))
      f.svAccessTime = Date(v);
    else if (NAME_IS(n, "svCreateTime"))
      f.svCreateTime = Date(v);
    else if (NAME_IS(n, "svCheckTime"))
      f.svCheckTime = Date(v);
    else if (NAME_IS(n, "url"))
      f.url = Str(v);
    else if (NAME_IS(n, "ext"))
      f.ext = Str(v);
    else if (NAME_IS(n, "Parent"))
      f.parent = Str(v);
    else if (NAME_IS(n, "fJustFN"))
      f.justFN = Str(v);
  }
}

void ReadFileListRapid(const std::string& text, FileListRec& l) {
  // Owns everything that the values below refer to, so texts have to be copied into l before this
  // function returns.
  rapidjson::Document d;
  d.Parse(text.data(), text.size());
  if (d.HasParseError() || !d.IsObject()) std::abort();
  for (auto m = d.MemberBegin(); m != d.MemberEnd(); ++m) {
    const rapidjson::Value& n = m->name;
    const rapidjson::Value& v = m->value;
    if (ReadIdentity(n, v, l)) continue;
    if (NAME_IS(n, "files")) {
      // Sized once, so the records are filled in place and never moved. The struct passed in
      // should be fresh: records already in it would keep the fields that the text does not
      // mention.
      l.files.resize(v.Size());
      for (rapidjson::SizeType i = 0; i < v.Size(); ++i) ReadFileRec(v[i], l.files[i]);
    } else if (NAME_IS(n, "root")) {
      l.root = Str(v);
    } else if (NAME_IS(n, "fExists")) {
      l.exists = v.GetBool();
    } else if (NAME_IS(n, "fChecktime")) {
      l.checktime = Date(v);
    } else if (NAME_IS(n, "url")) {
      l.url = Str(v);
    }
  }
}

template <typename R>
void WriteIdentity(RapidWriter& w, const R& r) {
  auto str = [&](const char* k, const std::string& s) {
    w.Key(k);
    w.String(s.data(), static_cast<rapidjson::SizeType>(s.size()));
  };
  // The order counts: CheckObjectPathAgrees compares the result with RecordToJson's text, and
  // SameValue does not accept the same members in another order.
  str("fAOName", r.aoName);
  str("AOIcon", r.aoIcon);
  str("fn", r.fn);
  str("AOG", r.aog);
  str("AOGS", r.aogs);
  str("LastJson", r.lastJson);
  str("info", r.info);
}

void WriteFileListRapid(RapidWriter& w, const FileListRec& l) {
  auto str = [&](const char* k, const std::string& s) {
    w.Key(k);
    w.String(s.data(), static_cast<rapidjson::SizeType>(s.size()));
  };
  // Formats the date into a temporary string first, so that conversion is part of the timed write.
  auto date = [&](const char* k, double d) { str(k, mirels::DateToISO8601(d, false)); };
  w.StartObject();
  WriteIdentity(w, l);
  w.Key("files");
  w.StartArray();
  for (const FileRec& f : l.files) {
    w.StartObject();
    WriteIdentity(w, f);
    str("FullFN", f.fullFN);
    w.Key("fExists");
    w.Bool(f.exists);
    w.Key("Size");
    w.Int64(f.size);
    w.Key("attr");
    w.Int(f.attr);
    w.Key("IsDir");
    w.Bool(f.isDir);
    w.Key("fonclient");
    w.Bool(f.onClient);
    w.Key("fDownloaded");
    w.Bool(f.downloaded);
    str("Error", f.error);
    w.Key("dlskipped");
    w.Bool(f.dlSkipped);
    str("WriteTimeS", f.writeTimeS);
    str("AccessTimeS", f.accessTimeS);
    str("CreateTimeS", f.createTimeS);
    str("CheckTimeS", f.checkTimeS);
    date("svWriteTime", f.svWriteTime);
    date("svAccessTime", f.svAccessTime);
    date("svCreateTime", f.svCreateTime);
    date("svCheckTime", f.svCheckTime);
    str("url", f.url);
    str("ext", f.ext);
    str("Parent", f.parent);
    str("fJustFN", f.justFN);
    // FileRec has no field for this member and reading ignores it. It is written because the
    // comparison skips just AOG and AOGS, so any other member found in one text alone would count
    // as a difference.
    w.Key("UIObject");
    w.Null();
    w.EndObject();
  }
  w.EndArray();
  str("root", l.root);
  w.Key("fExists");
  w.Bool(l.exists);
  date("fChecktime", l.checktime);
  str("url", l.url);
  w.EndObject();
}

// ---------------------------------------------------------------------------
// Same values: two texts parse to the same document. Numbers compare by
// value (3 and 3.0 are one value); the members named in `skip` are left out.

bool SameValue(const nlohmann::ordered_json& a, const nlohmann::ordered_json& b, const std::vector<std::string>& skip) {
  // Must come before the type check, since nlohmann gives signed, unsigned and floating numbers
  // different types and 3 would never equal 3.0. Two integers are compared as 64-bit values,
  // because as doubles 2^53 and 2^53 + 1 would look equal.
  if (a.is_number() && b.is_number()) {
    if (a.is_number_integer() && b.is_number_integer()) return a.get<std::int64_t>() == b.get<std::int64_t>();
    return a.get<double>() == b.get<double>();
  }
  if (a.type() != b.type()) return false;
  if (a.is_object()) {
    // Walks both objects in step, each side passing over skipped names by itself. With AOG
    // skipped, {"AOG":"x","fn":"y"} equals {"fn":"y"}; but {"a":1,"b":2} differs from
    // {"b":2,"a":1}, because the keys must match at each step.
    auto ia = a.begin();
    auto ib = b.begin();
    auto skipped = [&](const std::string& k) { return std::find(skip.begin(), skip.end(), k) != skip.end(); };
    for (;;) {
      while (ia != a.end() && skipped(ia.key())) ++ia;
      while (ib != b.end() && skipped(ib.key())) ++ib;
      // One side has run out: the objects are equal only if the other has no unskipped members
      // left either.
      if (ia == a.end() || ib == b.end()) return ia == a.end() && ib == b.end();
      if (ia.key() != ib.key() || !SameValue(ia.value(), ib.value(), skip)) return false;
      ++ia;
      ++ib;
    }
  }
  if (a.is_array()) {
    // Equal sizes also make the index valid for both arrays in the loop.
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
      if (!SameValue(a[i], b[i], skip)) return false;
    return true;
  }
  // Strings, booleans and nulls remain, whose types are already known to match.
  return a == b;
}

// Ends the program with status 1, so a disagreement leaves no timings behind that could be taken
// for a result.
[[noreturn]] void Disagree(const std::string& what) {
  std::fprintf(stderr, "%s\n", what.c_str());
  std::exit(1);
}

void CheckSameDocument(const std::string& name, const std::string& ours, const std::string& theirs,
                       const std::vector<std::string>& skip = {}) {
  // ordered_json keeps the members in text order, which SameValue needs. Text that is not valid
  // JSON makes parse throw, and since nobody catches it, that ends the program as well.
  auto a = nlohmann::ordered_json::parse(ours);
  auto b = nlohmann::ordered_json::parse(theirs);
  if (!SameValue(a, b, skip)) Disagree("the writers disagree on the values of " + name);
}

// ---------------------------------------------------------------------------

struct Document {
  std::string name;
  Node tree;
  std::string text;  // as our writer writes it: compact, plain ASCII
  // The same text padded for reading where it stands, made once as a
  // caller of a padded reader makes it.
  mirels::PaddedJsonText padded;
  // Built in advance for the nlohmann writer, which writes from its own tree type.
  nlohmann::json dom;
};

// Built on the first call and kept until the program ends. Register captures pointers to the
// elements, so the vector must not grow or shrink after that.
std::vector<Document>& Documents() {
  static std::vector<Document> docs = [] {
    std::vector<Document> d;
    auto add = [&](std::string name, Node n) {
      Document doc;
      doc.name = std::move(name);
      doc.tree = std::move(n);
      // Written from doc.tree and not from n, which was moved from just above.
      doc.text = OursText(doc.tree);
      doc.padded = mirels::PaddedJsonText(doc.text);
      doc.dom = ToNlohmann(doc.tree);
      d.push_back(std::move(doc));
    };
    add("config", ConfigDocument());
    add("logger", LoggerSettingsDocument());
    add("filelist", FileListDocument());
    add("ascii", AsciiDocument());
    add("nonascii", NonAsciiDocument());
    add("numbers", NumberDocument());
    return d;
  }();
  return docs;
}

template <typename F>
void Run(benchmark::State& state, const Document& doc, F&& body) {
  // The whole body is timed, including the destruction of the objects it makes.
  for (auto _ : state) body();
  // Uses the size of our text even for writers whose output is shorter, such as UTF-8 output of
  // non-ASCII text. Equal byte counts make the ratio of two rates the inverse of the ratio of
  // their times.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(doc.text.size()));
  state.counters["doc_bytes"] = static_cast<double>(doc.text.size());
}

void Register() {
  for (const Document& doc : Documents()) {
    // The closures run long after this loop, so they hold a pointer to the element in the static
    // vector and not a reference to the loop variable.
    const Document* d = &doc;
    // The name is side, library and document, separated by slashes. RatioReporter::Finalize finds
    // its pairs by these prefixes, so a renamed benchmark drops out of the ratios unless kPairs
    // changes too.
    benchmark::RegisterBenchmark(("Reader/ours/" + doc.name).c_str(), [d](benchmark::State& s) {
      Run(s, *d, [d] {
        Sink k;
        ReadOurs(d->padded, k);
        benchmark::DoNotOptimize(k);
      });
    });
    benchmark::RegisterBenchmark(("Reader/rapidjson/" + doc.name).c_str(), [d](benchmark::State& s) {
      Run(s, *d, [d] {
        Sink k;
        ReadRapid(d->text, k);
        benchmark::DoNotOptimize(k);
      });
    });
    benchmark::RegisterBenchmark(("Reader/rapidjson_insitu/" + doc.name).c_str(), [d](benchmark::State& s) {
      Run(s, *d, [d] {
        Sink k;
        ReadRapidInsitu(d->text, k);
        benchmark::DoNotOptimize(k);
      });
    });
    benchmark::RegisterBenchmark(("Reader/nlohmann/" + doc.name).c_str(), [d](benchmark::State& s) {
      Run(s, *d, [d] {
        Sink k;
        ReadNlohmann(d->text, k);
        benchmark::DoNotOptimize(k);
      });
    });
    benchmark::RegisterBenchmark(("Writer/ours/" + doc.name).c_str(), [d](benchmark::State& s) {
      Run(s, *d, [d] {
        // The output string is new in each iteration, so its growth is timed. The RapidJSON
        // writers likewise start with a fresh StringBuffer.
        std::string out;
        {
          mirels::XJSONWriter w(out);
          WriteOurs(w, d->tree);
        }
        benchmark::DoNotOptimize(out.data());
      });
    });
    benchmark::RegisterBenchmark(("Writer/rapidjson/" + doc.name).c_str(), [d](benchmark::State& s) {
      Run(s, *d, [d] {
        rapidjson::StringBuffer sb;
        RapidWriter w(sb);
        WriteRapid(w, d->tree);
        benchmark::DoNotOptimize(sb.GetString());
      });
    });
    benchmark::RegisterBenchmark(("Writer/rapidjson_ascii/" + doc.name).c_str(), [d](benchmark::State& s) {
      Run(s, *d, [d] {
        rapidjson::StringBuffer sb;
        RapidAsciiWriter w(sb);
        WriteRapid(w, d->tree);
        benchmark::DoNotOptimize(sb.GetString());
      });
    });
    benchmark::RegisterBenchmark(("Writer/nlohmann/" + doc.name).c_str(), [d](benchmark::State& s) {
      Run(s, *d, [d] {
        std::string out = d->dom.dump(-1, ' ', true);
        benchmark::DoNotOptimize(out.data());
      });
    });
  }
}

template <typename W = RapidWriter>
std::string RapidText(const Node& n) {
  rapidjson::StringBuffer sb;
  W w(sb);
  WriteRapid(w, n);
  // The size comes from the buffer, so the text is copied without a search for its end.
  return std::string(sb.GetString(), sb.GetSize());
}

// Every reader must see the same document, and the documents that the
// writers write must hold the same values.
void CheckReadersAndWritersAgree() {
  for (const Document& doc : Documents()) {
    // a is our reader and the yardstick; the other three are each compared with it.
    Sink a, b, c, e;
    ReadOurs(doc.padded, a);
    ReadRapid(doc.text, b);
    ReadNlohmann(doc.text, c);
    ReadRapidInsitu(doc.text, e);
    for (const Sink* x : {&b, &c, &e}) {
      // RapidJSON's default number reading may be one unit in the last place off.
      const bool sums = std::fabs(a.sum - x->sum) <= 1e-12 * (std::fabs(a.sum) + 1);
      // Counts and text bytes must match exactly. The sums may differ by a relative 1e-12: about
      // 1e-6 for a sum of a million, while the added 1 still leaves 1e-12 when the sum is 0.
      if (a.count != x->count || a.textBytes != x->textBytes || !sums)
        Disagree("the readers disagree on " + doc.name + ": " + std::to_string(a.count) + "/" +
                 std::to_string(x->count) + " values, " + std::to_string(a.textBytes) + "/" +
                 std::to_string(x->textBytes) + " text bytes");
    }
    CheckSameDocument(doc.name, OursText(doc.tree), RapidText(doc.tree));
    // The ASCII baseline writes the same values, and as plain ASCII as ours.
    const std::string ascii = RapidText<RapidAsciiWriter>(doc.tree);
    CheckSameDocument(doc.name + " (ASCII)", OursText(doc.tree), ascii);
    // The test casts to unsigned char first, because where char is signed a byte from 128 up is
    // negative and would never be found.
    for (const std::string& t : {ascii, OursText(doc.tree)})
      if (std::any_of(t.begin(), t.end(), [](char ch) { return static_cast<unsigned char>(ch) >= 0x80; }))
        Disagree("a writer wrote non-ASCII bytes for " + doc.name + " (ASCII)");
    // nlohmann's object sorts its members: compare as such.
    if (nlohmann::json::parse(OursText(doc.tree)) != nlohmann::json::parse(doc.dom.dump()))
      Disagree("the writers disagree on the values of " + doc.name + " (nlohmann)");
  }
}

// The object path's text and the check that both sides read the same values
// and write the same documents (but for the client's own object identity).
struct ObjectPath {
  std::string text;
};

const ObjectPath& Objects() {
  static const ObjectPath p = [] {
    ObjectPath o;
    // The temporary list lives until the end of this statement, so the raw pointer is good for the
    // whole call.
    o.text = mirels::RecordToJson(MakeFileList().get());
    return o;
  }();
  return p;
}

void CheckObjectPathAgrees() {
  const std::string& text = Objects().text;
  auto list = mirels::TAO::New<mirels::tbsFileList>();
  mirels::RecordFromJson(text, list.get());
  FileListRec rec;
  ReadFileListRapid(text, rec);
  // Checks the counts first, so the loop below may use one index for both lists. The fixed 800
  // also catches the case of both sides reading the same but incomplete list.
  if (static_cast<std::size_t>(list->Ffiles->Count()) != rec.files.size() || rec.files.size() != 800 ||
      list->Froot != rec.root || list->fChecktime != rec.checktime || list->Furl != rec.url)
    Disagree("the object path reads different lists");
  for (std::size_t i = 0; i < rec.files.size(); ++i) {
    const mirels::TbsFile& f = *list->Ffiles->Items(static_cast<int>(i));
    const FileRec& r = rec.files[i];
    // The dates are compared with ==, so both sides must turn the same date text into the very
    // same double.
    if (f.FFullFN != r.fullFN || f.FSize != r.size || f.Fattr != r.attr || f.FIsDir != r.isDir ||
        f.fDownloaded != r.downloaded || f.FWriteTimeS != r.writeTimeS || f.FAccessTimeS != r.accessTimeS ||
        f.FsvWriteTime != r.svWriteTime || f.FsvAccessTime != r.svAccessTime || f.Furl != r.url || f.Fext != r.ext ||
        f.FParent != r.parent || f.fJustFN != r.justFN)
      Disagree("the object path reads record " + std::to_string(i) + " differently");
  }
  // Both texts are written from what each side has just read, not from the original list, so a
  // value lost in reading or in writing shows up here.
  rapidjson::StringBuffer sb;
  RapidWriter w(sb);
  WriteFileListRapid(w, rec);
  CheckSameDocument("the file list", mirels::RecordToJson(list.get()), std::string(sb.GetString(), sb.GetSize()),
                    {"AOG", "AOGS"});
}

void RegisterObjectPath() {
  const std::string* text = &Objects().text;
  // Does for the shared text what Run does for a Document. It captures just a pointer to static
  // text, so each benchmark can keep its own copy.
  auto run = [text](benchmark::State& s, auto body) {
    for (auto _ : s) body();
    s.SetBytesProcessed(static_cast<std::int64_t>(s.iterations()) * static_cast<std::int64_t>(text->size()));
    s.counters["doc_bytes"] = static_cast<double>(text->size());
  };
  benchmark::RegisterBenchmark("Objects/read/ours/filelist", [text, run](benchmark::State& s) {
    run(s, [text] {
      // A new list per iteration, made and destroyed within the timing, just as the RapidJSON side
      // makes a new FileListRec.
      auto list = mirels::TAO::New<mirels::tbsFileList>();
      mirels::RecordFromJson(*text, list.get());
      benchmark::DoNotOptimize(list.get());
    });
  });
  benchmark::RegisterBenchmark("Objects/read/rapidjson/filelist", [text, run](benchmark::State& s) {
    run(s, [text] {
      FileListRec rec;
      ReadFileListRapid(*text, rec);
      benchmark::DoNotOptimize(rec);
    });
  });
  // The closure shares ownership, so the list outlives this function; a unique_ptr capture would
  // make the closure impossible to copy. It is filled here, before registration, so the write
  // benchmark times the writing alone.
  auto list = std::shared_ptr<mirels::tbsFileList>(mirels::TAO::New<mirels::tbsFileList>().release());
  mirels::RecordFromJson(*text, list.get());
  auto rec = std::make_shared<FileListRec>();
  ReadFileListRapid(*text, *rec);
  benchmark::RegisterBenchmark("Objects/write/ours/filelist", [list, run](benchmark::State& s) {
    run(s, [&list] {
      std::string out = mirels::RecordToJson(list.get());
      benchmark::DoNotOptimize(out.data());
    });
  });
  benchmark::RegisterBenchmark("Objects/write/rapidjson/filelist", [rec, run](benchmark::State& s) {
    run(s, [&rec] {
      rapidjson::StringBuffer sb;
      RapidWriter w(sb);
      WriteFileListRapid(w, *rec);
      benchmark::DoNotOptimize(sb.GetString());
    });
  });
}

// The console report, then the speed of ours against RapidJSON for every
// document: their time over ours (the median when runs are repeated).
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  RatioReporter() : ConsoleReporter(OO_None) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      // Takes one time per benchmark. Without repetitions that is the run itself; with five, say,
      // the single runs, the mean and the deviation are passed over and the median is kept.
      const bool single = r.run_type == Run::RT_Iteration && r.repetitions <= 1;
      const bool median = r.run_type == Run::RT_Aggregate && r.aggregate_name == "median";
      // run_name leaves out the suffix of the aggregate, so a median is stored under the same name
      // as a plain run and the prefixes in Finalize fit both.
      if (!r.error_occurred && (single || median)) times_.emplace_back(r.run_name.str(), r.GetAdjustedRealTime());
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    struct Pair {
      const char* what;
      const char* ours;
      const char* theirs;
    };
    // Prefixes of the registered names. The slash at the end matters: without it, Reader/rapidjson
    // would also match the in-situ benchmarks.
    static const Pair kPairs[] = {{"reader", "Reader/ours/", "Reader/rapidjson/"},
                                  {"reader, RapidJSON in situ", "Reader/ours/", "Reader/rapidjson_insitu/"},
                                  {"writer, UTF-8 output", "Writer/ours/", "Writer/rapidjson/"},
                                  {"writer, ASCII output (same work)", "Writer/ours/", "Writer/rapidjson_ascii/"},
                                  {"object path, read", "Objects/read/ours/", "Objects/read/rapidjson/"},
                                  {"object path, write", "Objects/write/ours/", "Objects/write/rapidjson/"}};
    std::printf("\nOurs against RapidJSON (their time / ours; above 1.00x ours is faster):\n");
    for (const Pair& p : kPairs) {
      std::string line;
      for (const auto& [name, ours] : times_) {
        // Searching backwards from position 0 can match only at the start, so this is a test for
        // the prefix.
        if (name.rfind(p.ours, 0) != 0) continue;
        const std::string doc = name.substr(std::strlen(p.ours));
        for (const auto& [other, theirs] : times_) {
          // The rest of our name must complete theirs: Reader/ours/config pairs with
          // Reader/rapidjson/config. If a filter left out the partner, no ratio is added; the
          // second test prevents a division by zero.
          if (other != p.theirs + doc || ours <= 0) continue;
          char buf[96];
          // With 200 ns for ours and 500 ns for theirs this prints 2.50x. A longer name would be
          // cut to the buffer's size.
          std::snprintf(buf, sizeof buf, "  %s %.2fx", doc.c_str(), theirs / ours);
          line += buf;
        }
      }
      // A comparison without any complete pair gets no line.
      if (!line.empty()) std::printf("%-34s%s\n", p.what, line.c_str());
    }
  }

 private:
  // Benchmark names with their times in the order of the runs, gathered by ReportRuns and read
  // once by Finalize.
  std::vector<std::pair<std::string, double>> times_;
};

}  // namespace

int main(int argc, char** argv) {
  // The checks come first and also build the static documents and the object text, so neither is
  // built within a measurement. They run even if the command line then selects few benchmarks.
  CheckReadersAndWritersAgree();
  CheckObjectPathAgrees();
  Register();
  RegisterObjectPath();
  // Removes the flags it knows from argv; what remains is reported as unrecognized and ends the
  // program before any run.
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
