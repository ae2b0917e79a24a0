/*
 * Talks to the table service in two layers. The inner proxy turns a typed call into a REST
 * request, takes the member "value" out of the JSON answer, checks its type and raises an
 * exception when it does not fit. The outer class, tXDDB, builds a fresh proxy for a call, catches
 * what the proxy raises, logs it and answers a fallback value instead. A base address shared by
 * the whole process, guarded by a mutex, supplies the clients that tXDDB makes for itself.
 */
#include "app/fileservice/dbservice.h"

#include <charconv>
#include <cmath>
#include <mutex>
#include <stdexcept>
#include <system_error>

#include "foundation/json/annotated.h"
#include "foundation/json/jserial.h"
#include "foundation/json/xjops.h"
#include "foundation/log/logger.h"

namespace mirels {

namespace {
// VerbOf and the exported operation list both read this table, so a changed verb here also changes
// how Arg packs the arguments of that operation.
const DBOperation kOps[] = {
    {"Sum", "GET"},       {"EchoString", "POST"},      {"GetHotTable", "GET"},
    {"GetHotRow", "GET"}, {"GetHotTableCount", "GET"}, {"UpdateTable", "POST"},
};

// The comparison is exact, including case. A name that is not in the table falls back to POST, so
// its arguments would travel as text parameters and not in the query.
const char* VerbOf(std::string_view op) {
  for (const auto& o : kOps)
    if (op == o.name) return o.verb;
  return "POST";
}

// Without a precision, to_chars writes the shortest text that reads back as the same double,
// whatever the locale: 0.1 gives "0.1". It writes no terminating NUL, which is why the string is
// built from the range up to r.ptr.
std::string DoubleText(double d) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, d);
  return std::string(buf, r.ptr);
}

// The value of a scalar answer {"value": x}.
JsonValue ValueOf(const std::string& op, const std::string& body) {
  // The document is local, so the member found can be moved out of it. A missing "value" raises an
  // exception, while a "value" that is null is returned and left to the caller to judge.
  JsonValue doc = JsonParse(body);
  if (!doc.is_object()) throw std::runtime_error("The answer of " + op + " is no JSON object");
  for (auto& [name, value] : doc.items())
    if (name == "value") return std::move(value);
  throw std::runtime_error("The answer of " + op + " holds no value");
}

Variant VariantOf(const JsonValue& v) {
  switch (v.type()) {
    case JsonValue::value_t::null:
      return Variant::Null();
    case JsonValue::value_t::boolean:
      return Variant(v.get<bool>());
    case JsonValue::value_t::string:
      return Variant(v.get<std::string>());
    case JsonValue::value_t::number_integer:
      return Variant(static_cast<long long>(v.get<std::int64_t>()));
    // Variant takes a signed 64-bit integer here, so larger numbers turn into doubles and may lose
    // low digits: 9223372036854775807 stays an integer, 9223372036854775808 becomes a double.
    case JsonValue::value_t::number_unsigned: {
      const std::uint64_t u = v.get<std::uint64_t>();
      if (u <= static_cast<std::uint64_t>(INT64_MAX)) return Variant(static_cast<long long>(u));
      return Variant(static_cast<double>(u));
    }
    case JsonValue::value_t::number_float:
      return Variant(v.get<double>());
    default:
      return Variant(JsonText(v, jsontext::kReadableEscapes));  // an object or array stays its JSON text
  }
}

using P = OperationParam;

// Keeps a reference to the client and no other state, so the client must outlive the proxy. A bad
// answer surfaces as std::runtime_error naming the operation.
class DBServiceProxy : public IDBService {
 public:
  explicit DBServiceProxy(TXDataClient& c) : c_(c) {}

  double Sum(double A, double B) override {
    JsonValue v = Value("Sum", {Arg("Sum", "A", DoubleText(A)), Arg("Sum", "B", DoubleText(B))});
    // Integers pass this test too, so {"value": 3} answers 3.0. Text such as "3" is refused.
    if (!v.is_number()) throw std::runtime_error("The answer of Sum is no number");
    return v.get<double>();
  }
  std::string EchoString(const std::string& value) override { return Text("EchoString", "Value", value); }
  std::string GetHotTable(const std::string& atable) override { return Text("GetHotTable", "atable", atable); }
  std::string GetHotRow(const std::string& atable) override { return Text("GetHotRow", "atable", atable); }
  std::int32_t GetHotTableCount(const std::string& atable) override {
    JsonValue v = Value("GetHotTableCount", {Arg("GetHotTableCount", "atable", atable)});
    // An unsigned value is compared as unsigned, so that a huge one cannot wrap to a negative
    // number and slip through. 3000000000 is refused, -5 is accepted through the signed branch,
    // and 2.0 is refused because it is a floating-point value.
    const bool integer = v.is_number_integer() && (v.is_number_unsigned() ? v.get<std::uint64_t>() <= INT32_MAX
                                                                          : v.get<std::int64_t>() >= INT32_MIN &&
                                                                                v.get<std::int64_t>() <= INT32_MAX);
    if (!integer) throw std::runtime_error("The answer of GetHotTableCount is no 32-bit integer");
    return static_cast<std::int32_t>(v.get<std::int64_t>());
  }
  Variant UpdateTable(const std::string& atable, const std::string& aKF, const std::string& aJO) override {
    auto v = Value("UpdateTable", {Arg("UpdateTable", "atable", atable), Arg("UpdateTable", "aKF", aKF),
                                   Arg("UpdateTable", "aJO", aJO)});
    // The answer may have any JSON type; nothing is refused here once "value" is present.
    return VariantOf(v);
  }

 private:
  // Lets the verb table decide where an argument goes, so the methods above need not know whether
  // their operation is a GET or a POST.
  static P Arg(const char* op, std::string name, std::string value) {
    if (std::string_view(VerbOf(op)) == "GET") return P::Query(std::move(name), std::move(value));
    return P::Text(std::move(name), std::move(value));
  }
  JsonValue Value(const char* op, const std::vector<P>& params) {
    return ValueOf(op, c_.Invoke(kDBServiceRoute, op, VerbOf(op), params).body);
  }
  // Shared path of the operations that take one argument and answer text. A null value counts as
  // empty text; a number, object or array raises an exception.
  std::string Text(const char* op, const char* name, const std::string& value) {
    JsonValue v = Value(op, {Arg(op, name, value)});
    if (v.is_null()) return {};
    if (!v.is_string()) throw std::runtime_error(std::string("The answer of ") + op + " is no text");
    return v.get<std::string>();
  }

  TXDataClient& c_;
};

// Walks from the object's own class towards its ancestors and uses the first clear operation it
// meets, so a derived class's version wins over an inherited one. An object whose classes have
// none is left as it is.
void ClearList(TObject* list) {
  for (const ClassInfo* ci = list->classInfo(); ci; ci = ci->parent)
    if (ci->list && ci->list->clear) {
      ci->list->clear(list);
      return;
    }
}

// The mutex and the text it guards are function-local statics, created on first use, so they also
// work when called during the start of other static objects.
std::mutex& uriMutex() {
  static std::mutex m;
  return m;
}
std::string& uriValue() {
  static std::string v;
  return v;
}

}  // namespace

const DBOperation* DBServiceOperations() { return kOps; }
int DBServiceOperationCount() { return static_cast<int>(sizeof kOps / sizeof kOps[0]); }

std::unique_ptr<IDBService> CreateDBServiceProxy(TXDataClient& client) {
  return std::make_unique<DBServiceProxy>(client);
}

// Returns a copy, made while the lock is still held; a reference would let the caller read the
// text while SetXDataURI replaces it.
std::string xDataURI() {
  std::lock_guard<std::mutex> lock(uriMutex());
  return uriValue();
}
void SetXDataURI(std::string value) {
  std::lock_guard<std::mutex> lock(uriMutex());
  uriValue() = std::move(value);
}

// The address is read once, here. A later SetXDataURI affects clients made afterwards, not this
// one.
std::unique_ptr<TXDataClient> GetXData() {
  auto c = std::make_unique<TXDataClient>();
  c->Uri = xDataURI();
  return c;
}

MIRELS_DEFINE_CLASS(tXDDB, "x.xdata.dbservice", TObject) { c.fieldProperty("Client", &tXDDB::Client); }

tXDDB::tXDDB(TXDataClient* aCon) {
  // owned_ is filled only when no client was handed in, so the destructor releases just a client
  // made here. Client points to the one in use in both cases.
  if (!aCon) {
    owned_ = GetXData();
    aCon = owned_.get();
  }
  Client = aCon;
}

// Uninstalls this object only if it is the installed one, so destroying a second tXDDB leaves the
// installed client in place. The body runs before owned_ is released.
tXDDB::~tXDDB() {
  // The lists must not reach a client that is gone.
  if (xddb() == this) SetXddb(nullptr);
}

// Fetches the table, optionally normalises it through the annotated-JSON processor, then either
// returns the text or loads it into alist and returns what the loader answers. Empty text means
// failure: an empty or null answer and any std::exception are logged and end that way.
std::string tXDDB::GetHotTable(const std::string& atable, TObject* alist, bool useAJO) {
  std::string result;
  try {
    std::string answer = CreateDBServiceProxy(*Client)->GetHotTable(atable);
    if (answer.empty()) {
      quern().error("GetHotTable", Variant(atable), xError);
      return result;
    }
    quern().Send(Variant(LogAnswerExcerpt(answer)), xNormal);
    if (useAJO) {
      TAJInfo* info = aJ().joInfo(answer);
      if (!info || !info->jv) throw std::runtime_error("The table answer is no JSON");
      answer = EscapeNonAscii(JsonText(*info->jv, jsontext::kReadableEscapes));
      quern().Send("Used AJO", Variant(LogAnswerExcerpt(answer)), xNormal);
    }
    if (alist) {
      result = GSZ().LoadobjectJS(alist, answer);
      // The engine refills a list only from a non-empty array; an empty
      // table still means an empty list.
      if (result == "[]") ClearList(alist);
    } else {
      result = answer;
    }
  } catch (const std::exception& e) {
    quern().error("tXDDB.GetHotTable", Variant(std::string(e.what())), xError);
    // The result may already be set when a later step such as ClearList raises, so it is emptied
    // to keep the failure visible to the caller.
    result.clear();
  }
  return result;
}

std::int32_t tXDDB::GetHotTableSize(const std::string& atable) {
  try {
    return CreateDBServiceProxy(*Client)->GetHotTableCount(atable);
  } catch (const std::exception& e) {
    quern().error("tXDDB.GetHotTableSize", Variant(std::string(e.what())), xError);
    // Zero is a valid size for an empty table, so a failure needs a value of its own.
    return -1;
  }
}

// Turns the object into JSON in a separate try block, so a failure there is logged under its own
// name and nothing is sent. The text overload then handles its own errors.
Variant tXDDB::UpdateHotTable(const std::string& atable, const std::string& aKF, TObject* aObject) {
  std::string aJO;
  try {
    if (!aObject) throw std::invalid_argument("No object to send");
    aJO = xj(aObject, true);
  } catch (const std::exception& e) {
    quern().error("tXDDB.UpdateHotTable(object)", Variant(std::string(e.what())), xError);
    return Variant();
  }
  return UpdateHotTable(atable, aKF, aJO);
}

Variant tXDDB::UpdateHotTable(const std::string& atable, const std::string& aKF, const std::string& aJO) {
  try {
    return CreateDBServiceProxy(*Client)->UpdateTable(atable, aKF, aJO);
  } catch (const std::exception& e) {
    quern().error("tXDDB.UpdateHotTable", Variant(std::string(e.what())), xError);
    // A failure gives a default-constructed Variant, whereas a null answer from the service comes
    // back as Variant::Null().
    return Variant();
  }
}

bool tXDDB::Get(const std::string&, const std::string&, TObject*) { return false; }
bool tXDDB::GetAll(const std::string&, TObject*) { return false; }
bool tXDDB::GetHotRow(const std::string&, TObject*) { return false; }
std::string tXDDB::GetHotTable(const std::string&, std::string&) { return {}; }

}  // namespace mirels
