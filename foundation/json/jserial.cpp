/*
 * Turns objects into JSON text and back through a serializer built afresh for each call, with file
 * access, text clean-up and downloads around it. Loading reads a file, strips the white space
 * outside string literals and hands the text to the serializer; saving serializes first and then
 * writes. GetJS and GetJSRaw answer a failure with an empty text, whereas the load and save
 * methods let the serializer's exceptions reach the caller.
 */
#include "foundation/json/jserial.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/text.h"
#include "core/utf8path.h"
#include "platform/http.h"
#include "platform/settings.h"

namespace mirels {

MIRELS_DEFINE_CLASS(TJSerial, "x.serializer", TPersistent) {
  c.fieldProperty("WebRoot", &TJSerial::WebRoot);
  c.fieldProperty("UseWebLoad", &TJSerial::UseWebLoad);
}
MIRELS_DEFINE_CLASS(tJUtil, "x.serializer", TObject) {}

// The instance is never deleted, so it stays usable while other static objects are being destroyed
// at exit.
TJSerial& GSZ() {
  static TJSerial* instance = new TJSerial();
  return *instance;
}

// Passed options decide both the level and the options object. Without them the level is soLevel,
// even when the stored so is used: its LevelPublic is not consulted.
std::unique_ptr<TJsonSerializer> TJSerial::GetSz(tSerializeroptions* options) const {
  TSerializeLevel level = options ? (options->LevelPublic ? slPublicProperty : slPublishedProperty) : soLevel;
  auto sz = std::make_unique<TJsonSerializer>(level, true);
  if (options)
    sz->SetO(options);
  else if (so)
    sz->SetO(so);
  return sz;
}

std::string TJSerial::GetJS(TObject* o, tSerializeroptions* options) const {
  try {
    return GetSz(options)->ObjectToJson(o, true);
  } catch (...) {
    return {};
  }
}

std::string TJSerial::GetJSRaw(TObject* o, tSerializeroptions* options) const {
  try {
    return GetSz(options)->ObjectToJsonString(o, false);
  } catch (...) {
    return {};
  }
}

std::string TJSerial::LoadJSFile(const std::string& fileName) const {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(fileName, ec)) return {};
  std::string text;
  StringFromFile(text, fileName);
  return StripJsonWhitespace(text);
}

std::string TJSerial::Loadobject(TObject* o, const std::string& fileName, tSerializeroptions* options) const {
  std::string text = LoadJSFile(fileName);
  if (text.empty()) {
    quern().error("Could not load", Variant(fileName), xError);
    return {};
  }
  GetSz(options)->JsonToObject(o, text);
  return text;
}

std::string TJSerial::LoadobjectJS(TObject* o, const std::string& json, tSerializeroptions* options) const {
  if (json.empty()) return {};
  std::string text = StripJsonWhitespace(json);
  GetSz(options)->JsonToObject(o, text);
  return text;
}

// Serializing comes before the file is opened, so an exception there leaves an existing file
// untouched.
bool TJSerial::SaveObject(TObject* o, const std::string& fileName, tSerializeroptions* options) const {
  std::string text = GetSz(options)->ObjectToJsonString(o, false);
  return StringtoFile(text, fileName) == 0;
}

bool TJSerial::SaveObjectGetJS(TObject* o, const std::string& fileName, std::string& js,
                               tSerializeroptions* options) const {
  js = GetSz(options)->ObjectToJsonString(o, true);
  return StringtoFile(js, fileName) == 0;
}

std::unique_ptr<tSerializeroptions> TJSerial::makeso(TObject* o) const {
  auto so = std::make_unique<tSerializeroptions>();
  so->aObject = o;
  return so;
}

bool TJSerial::downloadfile(const std::string& address, const std::string& fileName) const {
  namespace fs = std::filesystem;
  fs::path target = PathFromUtf8(fileName);
  fs::path part = target;
  // Appending with += adds no separator: "list.json" becomes "list.json.part" in the same folder,
  // so the later rename stays within one directory.
  part += ".part";
  std::error_code ec;
  try {
    // The file's folder must already exist.
    fs::path folder = target.parent_path();
    if (!folder.empty() && !fs::is_directory(folder, ec))
      throw std::runtime_error("Cannot create file \"" + fileName + "\"");
    platform::HttpRequest request;
    request.url = address;
    try {
      request.limits = platform::CurrentSettings().httpLimits();
    } catch (const std::exception&) {
      request.limits = platform::Settings().httpLimits();
    }
    // The body streams into "<file>.part", renamed once complete: it is never
    // held whole in memory, and a broken download leaves the file as it was.
    request.bodyFile = part;
    platform::HttpResponse response;
    try {
      response = platform::CreateHttpClient()->Execute(request);
    } catch (...) {
      fs::remove(part, ec);
      throw;
    }
    // Any other status counts as failure, even 204 or 206, and the part file is removed while the
    // target is still untouched.
    if (response.status != 200) {
      fs::remove(part, ec);
      quern().error("Failed to download " + address, xError);
      return false;
    }
    fs::rename(part, target);
    quern().Send("Downloaded " + address, xNormal);
    return true;
  } catch (const std::exception& e) {
    quern().Send(std::string("Error downloading ") + e.what(), xNormal);
    return false;
  }
}

// Drops quotes only, so the backslash of an escaped quote stays: "a\"b" becomes a\b.
std::string TJSerial::Clean(std::string_view text) {
  std::string out;
  for (char c : text)
    if (c != '"') out += c;
  return out;
}

bool tJUtil::issimplevalue(const JsonValue& v) {
  return v.is_number() || v.is_string() || v.is_boolean() || v.is_null();
}

std::string tJUtil::unQuote(std::string_view text) { return TJSerial::Clean(text); }

// The same as replacing ("(?:[^"\\]|\\.)*")|\s+ by $1: a string literal is
// kept whole; white space runs outside literals go. A quote that starts no
// complete literal is kept and scanning goes on after it. '.' does not match
// a line feed, so a backslash before a line feed ends no literal.
std::string StripJsonWhitespace(std::string_view s) {
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; };
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    char c = s[i];
    if (c == '"') {
      std::size_t j = i + 1;
      bool closed = false;
      while (j < s.size()) {
        if (s[j] == '"') {
          closed = true;
          break;
        }
        if (s[j] == '\\') {
          // A backslash at the very end or before a line feed leaves closed false, so the opening
          // quote is treated as a stray one.
          if (j + 1 >= s.size() || s[j + 1] == '\n') break;
          // Skipping the escaped character too keeps an escaped quote from closing the literal: in
          // "a\" b" the literal runs to the last quote and its space stays.
          j += 2;
        } else {
          ++j;
        }
      }
      if (closed) {
        out.append(s.substr(i, j + 1 - i));
        i = j + 1;
      } else {
        // Only the quote is kept, and what follows is scanned as ordinary text: "a b with no
        // closing quote becomes "ab.
        out += c;
        ++i;
      }
    } else if (space(c)) {
      while (i < s.size() && space(s[i])) ++i;
    } else {
      out += c;
      ++i;
    }
  }
  return out;
}

int StringtoFile(const std::string& text, const std::string& fileName) {
  try {
    std::filesystem::path p(fileName);
    if (p.has_parent_path() && !std::filesystem::exists(p.parent_path()))
      std::filesystem::create_directories(p.parent_path());
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    if (!f) throw std::runtime_error("Cannot create file \"" + fileName + "\"");
    f.write(text.data(), static_cast<std::streamsize>(text.size()));
    // Closing flushes the buffered bytes, so the test after it also sees a write that fails only
    // then, such as on a full disk.
    f.close();
    if (!f) throw std::runtime_error("Cannot write file \"" + fileName + "\"");
    return 0;
  } catch (const std::exception& e) {
    MainLogger().error("Stringtofile", Variant(std::string(e.what())), xError);
    return -1;
  }
}

// Returns 0 when the file was read, -1 when it is missing and 2 when it cannot be read; text
// changes only on 0, so LoadJSFile gets an empty text from a failed read.
int StringFromFile(std::string& text, const std::string& fileName) {
  std::error_code ec;
  if (!std::filesystem::exists(fileName, ec)) return -1;
  try {
    std::ifstream f(fileName, std::ios::binary);
    if (!f) return 2;
    std::ostringstream ss;
    ss << f.rdbuf();
    if (f.bad()) return 2;
    std::string bytes = ss.str();
    // A byte order mark decides first. Without one, bytes that form valid UTF-8 are kept, which
    // covers plain ASCII; others, such as a lone 0xE9, are converted from ANSI.
    if (Encoding::FromBom(bytes))
      text = Encoding::Decode(bytes);
    else
      text = IsValidUtf8(bytes) ? bytes : AnsiToUtf8(bytes);
    return 0;
  } catch (...) {
    return 2;
  }
}

}  // namespace mirels
