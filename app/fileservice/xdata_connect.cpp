#include "app/fileservice/xdata_connect.h"

#include <iterator>
#include <mutex>
#include <sstream>

#include "core/reflectlist.h"
#include "core/text.h"
#include "foundation/json/json_text.h"
#include "foundation/json/json_writer.h"
#include "foundation/log/logger.h"
#include "platform/device.h"
#include "platform/settings.h"

namespace mirels {

namespace {
std::mutex& guidMutex() {
  static std::mutex m;
  return m;
}
std::string& guidValue() {
  static auto* s = new std::string();
  return *s;
}
}  // namespace

std::string WsCurGuid() {
  std::lock_guard<std::mutex> lock(guidMutex());
  return guidValue();
}

void SetWsCurGuid(std::string value) {
  std::lock_guard<std::mutex> lock(guidMutex());
  guidValue() = std::move(value);
}

// ---------------------------------------------------------------------------

std::string StringFromStream(std::string text) {
  LoggerFor("TJsonReader").Send(Variant(LogAnswerExcerpt(text)), xNormal);
  return text;
}

std::string StringFromStream(std::istream& stream) {
  std::string text{std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
  return StringFromStream(std::move(text));
}

MIRELS_DEFINE_CLASS(TJsonReader, "XData.Json.Reader", XJSONReader) {}

TJsonReader::TJsonReader(std::istream& stream)
    : XJSONReader(std::string_view(EscapeNonAscii(StringFromStream(stream)))) {}
TJsonReader::TJsonReader(std::string text)
    : XJSONReader(std::string_view(EscapeNonAscii(StringFromStream(std::move(text))))) {}

std::string EscapeNonAscii(std::string_view s) {
  // Only characters from 128 up change; text that is no UTF-8 stays as it
  // is, for the reader's code page.
  static constexpr jsontext::JsonEscapeRules kRules{false,
                                                    false,
                                                    false,
                                                    jsontext::JsonEscapeRules::Controls::None,
                                                    jsontext::JsonEscapeRules::NonAscii::Escaped,
                                                    jsontext::JsonEscapeRules::Invalid::Fail,
                                                    false};
  std::string out;
  if (!jsontext::AppendJsonEscaped(out, s, kRules)) return std::string(s);
  return out;
}

// ---------------------------------------------------------------------------

std::string UrlEncode(std::string_view s) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char ch : s) {
    if ((ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '-' || ch == '_' ||
        ch == '.' || ch == '~') {
      out += static_cast<char>(ch);
    } else {
      out += '%';
      out += hex[ch >> 4];
      out += hex[ch & 15];
    }
  }
  return out;
}

MIRELS_DEFINE_CLASS(TXDataClient, "XData.Client", TObject) {}

TXDataClient::TXDataClient(std::shared_ptr<platform::IHttpClient> http)
    : http_(http ? std::move(http) : std::shared_ptr<platform::IHttpClient>(platform::CreateHttpClient())) {
  try {
    Limits = platform::CurrentSettings().httpLimits();
  } catch (const std::exception&) {
    Limits = platform::Settings().httpLimits();  // a malformed settings file: the built-in bounds
  }
}

namespace {
// The error payload of the server: {"error": {"code": ..., "message": ...}}.
// Anything else leaves the status text as the message.
void ReadErrorPayload(const std::string& body, std::string& code, std::string& message) {
  try {
    TJsonReader r(body);
    if (r.Peek() != jstoBeginObject) return;
    r.ReadBeginObject();
    while (r.Peek() == jstoName) {
      std::string name = r.ReadName();
      if (name == "error" && r.Peek() == jstoBeginObject) {
        r.ReadBeginObject();
        while (r.Peek() == jstoName) {
          std::string inner = r.ReadName();
          if (inner == "code" && r.Peek() == jstoText)
            code = r.ReadString();
          else if (inner == "message" && r.Peek() == jstoText)
            message = r.ReadString();
          else
            r.SkipValue();
        }
        r.ReadEndObject();
      } else {
        r.SkipValue();
      }
    }
  } catch (const std::exception&) {
    // Not JSON: already logged, the status text stands.
  }
}
}  // namespace

namespace {
std::string SizeText(std::uint64_t bytes) {
  constexpr std::uint64_t kMiB = 1024 * 1024;
  if (bytes >= kMiB && bytes % kMiB == 0) return std::to_string(bytes / kMiB) + " MB";
  return std::to_string(bytes) + " bytes";
}

// The message of a failed call, naming the server and the operation.
std::string CallFailure(const std::string& server, const std::string& url, std::string_view operation,
                        std::uint64_t maxBody, const platform::EHttpError& e) {
  std::string who = server + " " + platform::HttpServerAddress(url);
  std::string op(operation);
  using K = platform::EHttpError::Kind;
  switch (e.kind()) {
    case K::Timeout:
      return who + " did not answer " + op + " within " + platform::SecondsText(e.limit());
    case K::ConnectTimeout:
      return who + " could not be reached for " + op + " within " + platform::SecondsText(e.limit());
    case K::TooLarge:
      return who + " answered " + op + " with more than " + SizeText(maxBody);
    case K::File:
    case K::Failed:
      break;
  }
  return who + " failed " + op + ": " + e.what();
}
}  // namespace

platform::HttpResponse TXDataClient::Invoke(std::string_view contract, std::string_view operation,
                                            std::string_view verb, const std::vector<OperationParam>& params,
                                            const std::filesystem::path& bodyFile) {
  platform::HttpRequest req;
  req.method = std::string(verb);
  std::string base = Uri;
  while (!base.empty() && base.back() == '/') base.pop_back();
  req.url = base + "/" + std::string(contract) + "/" + std::string(operation);
  std::string query;
  std::string body;
  bool hasStream = false;
  bool anyBody = false;
  for (const auto& p : params) {
    switch (p.kind) {
      case ParamKind::Query:
        query += (query.empty() ? "?" : "&") + UrlEncode(p.name) + "=" + UrlEncode(p.value);
        break;
      case ParamKind::Stream:
        body = p.value;
        hasStream = true;
        break;
      case ParamKind::Body:
        anyBody = true;
        break;
    }
  }
  if (anyBody) {
    std::string json;
    {
      XJSONWriter w(json);
      w.WriteBeginObject();
      for (const auto& p : params) {
        if (p.kind != ParamKind::Body) continue;
        w.WriteName(p.name);
        if (p.isBoolean)
          w.WriteBoolean(p.boolean);
        else
          w.WriteString(p.value);
      }
      w.WriteEndObject();
      w.Close();
    }
    body = std::move(json);
  }
  req.url += query;
  if (req.method != "GET") {
    req.body = std::move(body);
    req.SetHeader("Content-Type", hasStream ? "application/octet-stream" : "application/json");
  }
  req.limits = Limits;
  req.bodyFile = bodyFile;
  if (OnSendingRequest) OnSendingRequest(req);
  platform::HttpResponse resp;
  try {
    resp = http_->Execute(req);
  } catch (const platform::EHttpError& e) {
    throw platform::EHttpError(e.kind(), CallFailure(ServerName, req.url, operation, req.limits.maxBody, e), e.limit());
  }
  if (OnResponseReceived) OnResponseReceived(req, resp);
  if (resp.status < 200 || resp.status >= 300) {
    std::string code;
    std::string message = resp.reason.empty() ? "HTTP status " + std::to_string(resp.status) : resp.reason;
    ReadErrorPayload(resp.body, code, message);
    throw EXDataClientError(resp.status, code, message);
  }
  return resp;
}

// ---------------------------------------------------------------------------

namespace {
// A handler slot. No handler has a name to show or to store, so the member
// reads as empty; writing it (the persistence engine sets a handler it
// cannot find by name to none) removes the handler.
template <typename C>
MemberInfo& HandlerProperty(ClassBuilder<C>& c, std::string name, std::function<void(TObject*)> C::*slot) {
  MemberInfo m;
  m.name = std::move(name);
  m.kind = MemberKind::Property;
  m.visibility = Visibility::Published;
  m.typeKind = TypeKind::Method;
  m.typeName = "TNotifyEvent";
  m.get = [](const void*) { return Variant(); };
  m.set = [slot](void* o, const Variant&) { static_cast<C*>(o)->*slot = nullptr; };
  return c.custom(std::move(m));
}
}  // namespace

MIRELS_DEFINE_CLASS(txDataConnection, "x.xdata.connect", TObject) {
  // A published field; the connection owns the client, so it is not set.
  reflect::OwnedObject(c, "xdclient", &txDataConnection::xdclient, MemberKind::Field, Visibility::Published);
  c.fieldProperty("UseWS", &txDataConnection::FUseWS);
  HandlerProperty(c, "onConnected", &txDataConnection::FonConnected);
  HandlerProperty(c, "onError", &txDataConnection::FonError);
  c.property("URI", &txDataConnection::URI, &txDataConnection::SetURI);
}

txDataConnection::txDataConnection(const std::string& aURI, std::shared_ptr<platform::IHttpClient> http) {
  xdclient = std::make_unique<TXDataClient>(std::move(http));
  xdclient->IgnoreUnknownProperties = true;
  xdclient->OnSendingRequest = [this](platform::HttpRequest& r) { xdSend(r); };
  xdclient->OnResponseReceived = [this](const platform::HttpRequest& a, const platform::HttpResponse& b) {
    xdRec(a, b);
  };
  FURI = aURI;
  Init();
}

txDataConnection::~txDataConnection() = default;

void txDataConnection::Init() {
  FUseWS = true;
  if (!FURI.empty()) SetURI(FURI);
}

void txDataConnection::SetURI(const std::string& Value) {
  if (Value.empty()) return;
  xdclient->Uri = Value;
  if (InternalConnected) InternalConnected(this);
  FURI = Value;
}

void txDataConnection::xdSend(platform::HttpRequest& Req) {
  if (FUseWS) Req.SetHeader("wsg", WsCurGuid());
  // The logger's own device name when the logging layer is installed.
  std::string cpu;
  if (auto* l = dynamic_cast<tLogTest*>(&quern()))
    cpu = l->cpu();
  else
    cpu = AnsiUpperCase(platform::CurrentDevice().deviceName());
  Req.SetHeader("CPU", cpu);
}

void txDataConnection::xdRec(const platform::HttpRequest&, const platform::HttpResponse&) {}

// ---------------------------------------------------------------------------

MIRELS_DEFINE_CLASS(txDataService, "x.xdata.connect", TObject) {
  c.property("URI", &txDataService::URI, &txDataService::SetURI);
  c.property("Connection", &txDataService::Connection);
  HandlerProperty(c, "onReady", &txDataService::FonReady);
}

txDataService::txDataService(std::shared_ptr<platform::IHttpClient> http) {
  FConnection = std::make_unique<txDataConnection>(std::string(), std::move(http));
  FConnection->InternalConnected = [this](TObject* sender) { InternalConnected(sender); };
}

txDataService::~txDataService() = default;

void txDataService::SetURI(const std::string& Value) {
  FURI = Value;
  if (FConnection) FConnection->SetURI(Value);
}

void txDataService::InternalConnected(TObject*) {
  init();
  if (FonReady) FonReady(this);
}

}  // namespace mirels
