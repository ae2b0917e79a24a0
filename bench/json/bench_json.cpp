// Reads and writes the same in-memory JSON documents with our reader and
// writer, with RapidJSON (SAX reader copying strings; Writer with ASCII
// output) and with nlohmann-json (SAX parser copying strings; dump with ASCII
// output). Documents: the program's own (configuration object, logger
// settings, file list) and larger synthetic ones (ASCII text, non-ASCII text,
// number-heavy). Every benchmark of a document counts the bytes of that
// document's text as written by our writer, so the rates compare times.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <rapidjson/reader.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <string>
#include <utility>
#include <vector>

#include "foundation/json/json_reader.h"
#include "foundation/json/json_writer.h"

namespace {

// ---------------------------------------------------------------------------
// A small document tree that every writer walks.

struct Node {
  enum Kind { Null, Bool, Int, Dbl, Str, Arr, Obj } kind = Null;
  bool b = false;
  std::int64_t i = 0;
  double d = 0;
  std::string s;
  std::vector<Node> items;
  std::vector<std::pair<std::string, Node>> members;
};

Node B(bool v) { Node n; n.kind = Node::Bool; n.b = v; return n; }
Node I(std::int64_t v) { Node n; n.kind = Node::Int; n.i = v; return n; }
Node D(double v) { Node n; n.kind = Node::Dbl; n.d = v; return n; }
Node S(std::string v) { Node n; n.kind = Node::Str; n.s = std::move(v); return n; }
Node A() { Node n; n.kind = Node::Arr; return n; }
Node O() { Node n; n.kind = Node::Obj; return n; }
Node& Add(Node& obj, std::string name, Node v) {
  obj.members.emplace_back(std::move(name), std::move(v));
  return obj.members.back().second;
}

struct Rng {
  std::uint64_t state = 0x9E3779B97F4A7C15ull;
  std::uint64_t Next() {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  }
  int Below(int n) { return static_cast<int>(Next() % static_cast<std::uint64_t>(n)); }
  double Unit() { return static_cast<double>(Next() >> 11) / 9007199254740992.0; }
};

const char* const kClassNames[] = {"XPersistence", "XJSONWriter", "XWriter", "XReader", "XJSONReader", "tXJOps",
                                   "TFormMain", "tMirel64CFG", "tpathman", "TDW", "txFS", "txDataService",
                                   "TInstallationList", "TDelphiInstallation", "TEnvironmentVariables",
                                   "TLibraryPaths", "TFileSearcher", "tLogCFG", "TJSerial", "TAO"};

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
  Node& classes = Add(o, "classes", A());
  for (int k = 0; k < 3; ++k) {
    for (const char* name : kClassNames) {
      Node c = O();
      std::string n = std::string(name) + (k ? std::to_string(k) : "");
      std::string lc = n;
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
    bool dir = rng.Below(10) == 0;
    int pick = rng.Below(5);
    Add(f, "FullFN", S(std::string("C:\\Users\\Public\\Documents\\Embarcadero\\Studio\\22.0\\") + dirs[pick] +
                       "\\unit" + std::to_string(k) + (dir ? "" : exts[pick])));
    Add(f, "fExists", B(true));
    Add(f, "Size", I(dir ? 0 : rng.Below(50000000)));
    Add(f, "attr", I(dir ? 16 : 32));
    Add(f, "IsDir", B(dir));
    Add(f, "fonclient", B(false));
    Add(f, "fDownloaded", B(rng.Below(2) == 0));
    Add(f, "Error", S(""));
    Add(f, "dlskipped", B(false));
    Add(f, "WriteTimeS", S("17/12/2026 1" + std::to_string(rng.Below(10)) + ":" + std::to_string(10 + rng.Below(50)) + ":42"));
    Add(f, "AccessTimeS", S("17/12/2026 09:0" + std::to_string(rng.Below(10)) + ":13"));
    items.items.push_back(std::move(f));
  }
  return o;
}

Node TextDocument(const std::vector<std::string>& words, int records) {
  Rng rng;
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
    Node& tags = Add(r, "tags", A());
    for (int t = 0; t < 3; ++t) tags.items.push_back(S(sentence(1)));
    Add(r, "active", B(rng.Below(2) == 0));
    Add(r, "note", rng.Below(4) == 0 ? Node() : S(sentence(6)));
    root.items.push_back(std::move(r));
  }
  return root;
}

Node AsciiDocument() {
  return TextDocument({"alpha", "bravo", "charlie", "delta", "echo", "foxtrot", "golf", "hotel", "india", "juliet",
                       "kilo", "lima", "mike", "november", "oscar", "papa", "quebec", "romeo", "sierra", "tango",
                       "path\\to\\file", "\"quoted\"", "tab\there", "line\nbreak"},
                      4000);
}

Node NonAsciiDocument() {
  return TextDocument({"Gr\xC3\xBC\xC3\x9F" "e", "na\xC3\xAFve", "caf\xC3\xA9", "\xCE\x95\xCE\xBB\xCE\xBB\xCE\xB7\xCE\xBD\xCE\xB9\xCE\xBA\xCE\xAC",
                       "\xD1\x80\xD1\x83\xD1\x81\xD1\x81\xD0\xBA\xD0\xB8\xD0\xB9", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E",
                       "\xE4\xB8\xAD\xE6\x96\x87", "\xED\x95\x9C\xEA\xB5\xAD\xEC\x96\xB4", "smile\xF0\x9F\x98\x80",
                       "\xC3\x86r\xC3\xB8sk\xC3\xB8" "bing", "plain", "ascii", "words", "mixed", "in"},
                      3000);
}

Node NumberDocument() {
  Rng rng;
  Node o = O();
  Node& samples = Add(o, "samples", A());
  for (int k = 0; k < 12000; ++k) {
    Node row = A();
    row.items.push_back(I(k));
    row.items.push_back(D(static_cast<double>(rng.Below(2000000) - 1000000) / 1000.0));  // 3 decimals
    row.items.push_back(I(static_cast<std::int64_t>(rng.Next() >> 2)));                 // large integer
    row.items.push_back(D(rng.Unit() * 100.0 - 50.0));                                   // full precision
    row.items.push_back(D(static_cast<double>(rng.Below(1000)) / 4.0));
    samples.items.push_back(std::move(row));
  }
  return o;
}

// ---------------------------------------------------------------------------
// Writers

void WriteOurs(mirels::XJSONWriter& w, const Node& n) {
  switch (n.kind) {
    case Node::Null: w.WriteNull(); break;
    case Node::Bool: w.WriteBoolean(n.b); break;
    case Node::Int: w.WriteInteger(n.i); break;
    case Node::Dbl: w.WriteDouble(n.d); break;
    case Node::Str: w.WriteString(n.s); break;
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
    mirels::XJSONWriter w(out);
    WriteOurs(w, n);
  }
  return out;
}

using RapidWriter = rapidjson::Writer<rapidjson::StringBuffer, rapidjson::UTF8<>, rapidjson::ASCII<>>;

void WriteRapid(RapidWriter& w, const Node& n) {
  switch (n.kind) {
    case Node::Null: w.Null(); break;
    case Node::Bool: w.Bool(n.b); break;
    case Node::Int: w.Int64(n.i); break;
    case Node::Dbl: w.Double(n.d); break;
    case Node::Str: w.String(n.s.data(), static_cast<rapidjson::SizeType>(n.s.size())); break;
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

nlohmann::json ToNlohmann(const Node& n) {
  switch (n.kind) {
    case Node::Null: return nullptr;
    case Node::Bool: return n.b;
    case Node::Int: return n.i;
    case Node::Dbl: return n.d;
    case Node::Str: return n.s;
    case Node::Arr: {
      nlohmann::json a = nlohmann::json::array();
      for (const Node& c : n.items) a.push_back(ToNlohmann(c));
      return a;
    }
    case Node::Obj: {
      // ordered_json would keep the order; plain json sorts, which changes
      // nothing in the amount of text written.
      nlohmann::json o = nlohmann::json::object();
      for (const auto& [k, v] : n.members) o[k] = ToNlohmann(v);
      return o;
    }
  }
  return nullptr;
}

// ---------------------------------------------------------------------------
// Readers: each copies every text and name into a std::string of its own and
// adds up what it saw, so that no reader can skip work.

struct Sink {
  std::size_t textBytes = 0;
  std::size_t count = 0;
  double sum = 0;
  void Text(std::string s) {
    textBytes += s.size();
    ++count;
    benchmark::DoNotOptimize(s.data());
  }
  void Number(double d) {
    sum += d;
    ++count;
  }
  void Other() { ++count; }
};

void ReadOurs(const std::string& text, Sink& sink) {
  mirels::XJSONReader r(text);
  for (;;) {
    switch (r.Peek()) {
      case mirels::jstoBeginObject: r.ReadBeginObject(); sink.Other(); break;
      case mirels::jstoEndObject: r.ReadEndObject(); break;
      case mirels::jstoBeginArray: r.ReadBeginArray(); sink.Other(); break;
      case mirels::jstoEndArray: r.ReadEndArray(); break;
      case mirels::jstoName: sink.Text(r.ReadName()); break;
      case mirels::jstoBoolean: r.ReadBoolean(); sink.Other(); break;
      case mirels::jstoNull: r.ReadNull(); sink.Other(); break;
      case mirels::jstoText: sink.Text(r.ReadString()); break;
      case mirels::jstoNumber: sink.Number(r.ReadDouble()); break;
      case mirels::jstoEOF: return;
    }
  }
}

struct RapidHandler : rapidjson::BaseReaderHandler<rapidjson::UTF8<>, RapidHandler> {
  Sink* sink;
  explicit RapidHandler(Sink* s) : sink(s) {}
  bool Null() { sink->Other(); return true; }
  bool Bool(bool) { sink->Other(); return true; }
  bool Int(int v) { sink->Number(v); return true; }
  bool Uint(unsigned v) { sink->Number(v); return true; }
  bool Int64(std::int64_t v) { sink->Number(static_cast<double>(v)); return true; }
  bool Uint64(std::uint64_t v) { sink->Number(static_cast<double>(v)); return true; }
  bool Double(double v) { sink->Number(v); return true; }
  bool String(const char* s, rapidjson::SizeType n, bool) { sink->Text(std::string(s, n)); return true; }
  bool Key(const char* s, rapidjson::SizeType n, bool) { sink->Text(std::string(s, n)); return true; }
  bool StartObject() { sink->Other(); return true; }
  bool EndObject(rapidjson::SizeType) { return true; }
  bool StartArray() { sink->Other(); return true; }
  bool EndArray(rapidjson::SizeType) { return true; }
};

void ReadRapid(const std::string& text, Sink& sink) {
  rapidjson::Reader reader;
  rapidjson::StringStream ss(text.c_str());
  RapidHandler h(&sink);
  if (!reader.Parse<rapidjson::kParseDefaultFlags>(ss, h)) std::abort();
}

struct NlohmannHandler : nlohmann::json::json_sax_t {
  Sink* sink;
  explicit NlohmannHandler(Sink* s) : sink(s) {}
  bool null() override { sink->Other(); return true; }
  bool boolean(bool) override { sink->Other(); return true; }
  bool number_integer(number_integer_t v) override { sink->Number(static_cast<double>(v)); return true; }
  bool number_unsigned(number_unsigned_t v) override { sink->Number(static_cast<double>(v)); return true; }
  bool number_float(number_float_t v, const string_t&) override { sink->Number(v); return true; }
  bool string(string_t& v) override { sink->Text(std::string(v)); return true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override { sink->Other(); return true; }
  bool key(string_t& v) override { sink->Text(std::string(v)); return true; }
  bool end_object() override { return true; }
  bool start_array(std::size_t) override { sink->Other(); return true; }
  bool end_array() override { return true; }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }
};

void ReadNlohmann(const std::string& text, Sink& sink) {
  NlohmannHandler h(&sink);
  if (!nlohmann::json::sax_parse(text, &h)) std::abort();
}

// ---------------------------------------------------------------------------

struct Document {
  std::string name;
  Node tree;
  std::string text;  // as our writer writes it: compact, plain ASCII
  nlohmann::json dom;
};

std::vector<Document>& Documents() {
  static std::vector<Document> docs = [] {
    std::vector<Document> d;
    auto add = [&](std::string name, Node n) {
      Document doc;
      doc.name = std::move(name);
      doc.tree = std::move(n);
      doc.text = OursText(doc.tree);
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
  for (auto _ : state) body();
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(doc.text.size()));
  state.counters["doc_bytes"] = static_cast<double>(doc.text.size());
}

void Register() {
  for (const Document& doc : Documents()) {
    const Document* d = &doc;
    benchmark::RegisterBenchmark(("Reader/ours/" + doc.name).c_str(), [d](benchmark::State& s) {
      Run(s, *d, [d] { Sink k; ReadOurs(d->text, k); benchmark::DoNotOptimize(k); });
    });
    benchmark::RegisterBenchmark(("Reader/rapidjson/" + doc.name).c_str(), [d](benchmark::State& s) {
      Run(s, *d, [d] { Sink k; ReadRapid(d->text, k); benchmark::DoNotOptimize(k); });
    });
    benchmark::RegisterBenchmark(("Reader/nlohmann/" + doc.name).c_str(), [d](benchmark::State& s) {
      Run(s, *d, [d] { Sink k; ReadNlohmann(d->text, k); benchmark::DoNotOptimize(k); });
    });
    benchmark::RegisterBenchmark(("Writer/ours/" + doc.name).c_str(), [d](benchmark::State& s) {
      Run(s, *d, [d] {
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
    benchmark::RegisterBenchmark(("Writer/nlohmann/" + doc.name).c_str(), [d](benchmark::State& s) {
      Run(s, *d, [d] {
        std::string out = d->dom.dump(-1, ' ', true);
        benchmark::DoNotOptimize(out.data());
      });
    });
  }
}

// The three readers must see the same document.
void CheckReadersAgree() {
  for (const Document& doc : Documents()) {
    Sink a, b, c;
    ReadOurs(doc.text, a);
    ReadRapid(doc.text, b);
    ReadNlohmann(doc.text, c);
    if (a.count != b.count || a.count != c.count || a.textBytes != b.textBytes || a.textBytes != c.textBytes) {
      std::fprintf(stderr, "readers disagree on %s: %zu/%zu/%zu values, %zu/%zu/%zu text bytes\n", doc.name.c_str(),
                   a.count, b.count, c.count, a.textBytes, b.textBytes, c.textBytes);
      std::exit(1);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  CheckReadersAgree();
  Register();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
