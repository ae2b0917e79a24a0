// libFuzzer target for reading documents into objects: the persistence
// engine and the serializer fill an object with a member of every kind
// (texts, numbers, sets, dates, nested objects, lists, dictionaries,
// collections, pictures). Any input must end in a filled object or one of the
// readers' own errors, never a crash, hang or sanitizer report. The
// serializer's parse must take every document that the plain parse takes.
// What an object holds after a read must survive writing and reading again:
// the second document equals the first.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>

#include "foundation/json/persistence.h"
#include "foundation/json/serializer.h"
#include "tests/json/persist_family.h"

using namespace mirels;
using namespace mirels::ptest;

namespace {

std::string EngineWrite(TPAll& a) {
  std::ostringstream s;
  XPersistence p;
  p.KorvSaveSettingsToStream(&a, 0, {}, false, false, false, true, s);
  return s.str();
}

void EngineRead(std::string_view doc, TPAll& a) {
  std::stringstream s(persist_detail::ReaderBytes(doc));
  XPersistence p;
  p.KorvLoadSettingsFromStream(&a, 0, {}, false, false, false, true, s);
}

void Engine(std::string_view doc) {
  TPAll a;
  try {
    EngineRead(doc, a);
  } catch (const std::exception&) {
    return;  // a document the engine refuses; members read so far stay
  }
  const std::string first = EngineWrite(a);
  TPAll b;
  try {
    EngineRead(first, b);
  } catch (const std::exception&) {
    __builtin_trap();  // the engine refuses its own document
  }
  if (EngineWrite(b) != first) __builtin_trap();
}

void Serializer(std::string_view doc) {
  const JsonValue plain = JsonParse(doc);
  const JsonValue read = ParseDocument(doc);
  if (!plain.is_discarded() && read.is_discarded()) __builtin_trap();
  TPAll a;
  try {
    TJsonSerializer().JsonToObject(&a, doc);
  } catch (const std::exception&) {
    return;
  }
  const std::string first = TJsonSerializer().ObjectToJson(&a);
  TPAll b;
  try {
    TJsonSerializer().JsonToObject(&b, first);
  } catch (const std::exception&) {
    __builtin_trap();
  }
  if (TJsonSerializer().ObjectToJson(&b) != first) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool ready = [] {
    RegisterClass<TPItem>();
    XPersistence::ClassTypeVariable.clear();
    return true;
  }();
  (void)ready;
  std::string_view doc(reinterpret_cast<const char*>(data), size);
  Engine(doc);
  Serializer(doc);
  return 0;
}
