/*
 * Sends service operations over HTTP and turns failures into messages that name the server and the
 * operation. TXDataClient::Invoke builds the request, runs the sending hook, executes it and
 * raises unless the status is a success. txDataConnection owns a client and uses the hook to add
 * its headers, among them the process-wide identifier kept here under a lock. txDataService owns a
 * connection, and setting its address travels down to the client and comes back up as init and the
 * ready handler. The JSON reader logs each text before parsing it.
 */
#include "app/fileservice/xdata_connect.h"

#include <algorithm>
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
  // Allocated once and never deleted, so the value remains usable by code that runs while other
  // static objects are being destroyed.
  static auto* s = new std::string();
  return *s;
}
}  // namespace

std::string WsCurGuid() {
  // The value is copied out under the lock, so callers never hold a reference that another thread
  // could change.
  std::lock_guard<std::mutex> lock(guidMutex());
  return guidValue();
}

void SetWsCurGuid(std::string value) {
  std::lock_guard<std::mutex> lock(guidMutex());
  guidValue() = std::move(value);
}

// ---------------------------------------------------------------------------

std::string StringFromStream(std::string text) {
  // Logging comes before parsing, so an answer the reader rejects still leaves an excerpt in the
  // log.
  LoggerFor("TJsonReader").Send(Variant(LogAnswerExcerpt(text)), xNormal);
  return text;
}

std::string StringFromStream(std::istream& stream) {
  std::string text{std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
  return StringFromStream(std::move(text));
}

MIRELS_DEFINE_CLASS(TJsonReader, "XData.Json.Reader", XJSONReader) {}

namespace {
// JSON bodies travel as UTF-8; the reader takes bytes from 128 up as UTF-8
// when the text is valid UTF-8, and as code-page characters otherwise.
bool ReadAsUtf8(const std::string& text) {
  // Plain ASCII answers false, since it reads the same either way. The bytes C3 A9 answer true,
  // while a lone E9 is invalid UTF-8 and falls to the code page.
  bool ascii = true;
  for (unsigned char c : text) ascii &= c < 0x80;
  return !ascii && IsValidUtf8(text);
}
}  // namespace

// Members initialise in the order they are declared, so utf8 has to be declared ahead of jsonText;
// otherwise the test would look at a text already moved away.
detail::JsonReaderText::JsonReaderText(std::string text) : utf8(ReadAsUtf8(text)), jsonText(std::move(text)) {}

// The text holder has to be the earlier base class, because XJSONReader's constructor is given
// jsonText and utf8 and needs both filled.
TJsonReader::TJsonReader(std::istream& stream)
    : detail::JsonReaderText(StringFromStream(stream)), XJSONReader(jsonText, Encoding{utf8}) {}
TJsonReader::TJsonReader(std::string text)
    : detail::JsonReaderText(StringFromStream(std::move(text))), XJSONReader(jsonText, Encoding{utf8}) {}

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
  // On failure whatever has gathered in out is dropped and the input is returned whole, never a
  // half-escaped mixture.
  if (!jsontext::AppendJsonEscaped(out, s, kRules)) return std::string(s);
  return out;
}

// ---------------------------------------------------------------------------

std::string UrlEncode(std::string_view s) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char ch : s) {
    // Explicit ranges keep the result independent of the locale, unlike isalnum. All other bytes
    // are escaped one by one: "a b&c" becomes "a%20b%26c", so a value cannot start a new query
    // parameter. The unsigned loop variable keeps ch >> 4 within 0 to 15.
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

// A null http selects the platform's own client; passing one lets the caller share or replace it.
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
// Anything else leaves the message empty.
void ReadErrorPayload(std::string body, std::string& code, std::string& message) {
  // code and message are assigned as soon as they are read, so a body that breaks off later still
  // yields what came before. Members of other names or types are skipped.
  try {
    TJsonReader r(std::move(body));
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
    // Not JSON: already logged, the status says it all.
  }
}

std::string SizeText(std::uint64_t bytes) {
  constexpr std::uint64_t kMiB = 1024 * 1024;
  // Only whole multiples are shortened, so the figure stays exact: 8388608 gives "8 MB", but
  // 1572864 gives "1572864 bytes".
  if (bytes >= kMiB && bytes % kMiB == 0) return std::to_string(bytes / kMiB) + " MB";
  return std::to_string(bytes) + " bytes";
}

// The message of a failed call, naming the server and the operation.
std::string CallFailure(const std::string& who, std::string_view operation, std::uint64_t maxBody,
                        const platform::EHttpError& e) {
  std::string op(operation);
  using K = platform::EHttpError::Kind;
  switch (e.kind()) {
    case K::Refused:
      return who + " refused the connection for " + op;
    case K::Broken:
      // The number of bytes received separates a server that never began to answer from one that
      // stopped midway.
      if (e.received() == 0) return who + " closed the connection without answering " + op;
      return who + " broke off its answer to " + op + " after " + std::to_string(e.received()) + " bytes";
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

// The message of an answer that is no success: the status with its text, for
// a redirect where it pointed, and the message of the server's error payload.
std::string StatusFailure(const std::string& who, std::string_view operation, const platform::HttpResponse& resp,
                          const std::string& payloadMessage) {
  std::string status = std::to_string(resp.status);
  if (std::string reason = ServerText(resp.reason, 100); !reason.empty()) status += " " + reason;
  std::string out = who + " answered " + std::string(operation) + " with " + status;
  // A redirect is reported with its target and returns here, so the error payload's message is not
  // added to it.
  if (resp.status >= 300 && resp.status < 400) {
    if (const std::string* to = resp.Header("Location")) out += " (to " + ServerText(*to, 200) + ")";
    return out + "; redirects are not followed";
  }
  // A message that merely repeats the reason phrase is left out, to avoid texts like "404 Not
  // Found: Not Found".
  if (std::string message = ServerText(payloadMessage, 500);
      !message.empty() && message != ServerText(resp.reason, 100))
    out += ": " + message;
  return out;
}
}  // namespace

std::string ServerText(std::string_view text, std::size_t most) {
  // The bound counts bytes, and the three dots come on top of it. If the byte at the cut is a
  // UTF-8 continuation byte, the cut moves back: "a" plus a two-byte character with a bound of 2
  // gives "a...". Control characters become blanks, which keeps the message on one line.
  std::size_t keep = text.size();
  if (keep > most) {
    // Cut before the character that crosses the bound, not inside it.
    keep = most;
    while (keep > 0 && (static_cast<unsigned char>(text[keep]) & 0xC0) == 0x80) --keep;
  }
  std::string out(text.substr(0, keep));
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  if (keep < text.size()) out += "...";
  return out;
}

std::string TXDataClient::Who() const { return ServerName + " " + platform::HttpServerAddress(Uri); }

// Returns only answers with a status from 200 to 299. Transport failures raise EHttpError and
// other statuses raise EXDataClientError. Parameters become query text, a raw stream body or
// members of one JSON object, according to their kind.
platform::HttpResponse TXDataClient::Invoke(std::string_view contract, std::string_view operation,
                                            std::string_view verb, const std::vector<OperationParam>& params,
                                            const std::filesystem::path& bodyFile) {
  platform::HttpRequest req;
  req.method = std::string(verb);
  // Trailing slashes are removed so that exactly one stands before the contract, whether or not
  // the address ends with one.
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
      // The inner block ends the writer's life before json is moved into the body, since the
      // writer works on that string.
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
  // A GET carries neither body nor Content-Type, so for that verb only query parameters reach the
  // server.
  if (req.method != "GET") {
    req.body = std::move(body);
    req.SetHeader("Content-Type", hasStream ? "application/octet-stream" : "application/json");
  }
  req.limits = Limits;
  req.bodyFile = bodyFile;
  // Runs once the request is complete, so the hook sees its final form and may still change it,
  // limits included.
  if (OnSendingRequest) OnSendingRequest(req);
  platform::HttpResponse resp;
  try {
    resp = http_->Execute(req);
  } catch (const platform::EHttpError& e) {
    // Raised again with the same kind, limit and byte count, so callers can still tell the cases
    // apart; only the text changes. The size limit comes from req, which the hook may have
    // altered.
    throw platform::EHttpError(e.kind(), CallFailure(Who(), operation, req.limits.maxBody, e), e.limit(), e.received());
  }
  // Called for any status, before the check below, but not when the transport failed.
  if (OnResponseReceived) OnResponseReceived(req, resp);
  if (resp.status < 200 || resp.status >= 300) {
    std::string code;
    std::string message;
    // The body is moved out here; StatusFailure afterwards needs only the status, reason and
    // headers.
    ReadErrorPayload(std::move(resp.body), code, message);
    throw EXDataClientError(resp.status, code, StatusFailure(Who(), operation, resp, message));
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
  MemberInfo m = HandlerMember(std::move(name), "TNotifyEvent");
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
  // Both hooks capture this, so the connection must stay at its address while the client exists.
  // They are set before Init. InternalConnected is still unset then, so an address given to the
  // constructor reaches the client without announcing a connection.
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
  // An empty address is ignored and the client keeps the one it has.
  if (Value.empty()) return;
  // The client gets the address before InternalConnected runs, because the code called there may
  // already send requests. Nothing is contacted by this method itself.
  xdclient->Uri = Value;
  if (InternalConnected) InternalConnected(this);
  FURI = Value;
}

void txDataConnection::xdSend(platform::HttpRequest& Req) {
  // Read for each request, so a changed identifier applies from the next call on without
  // reconnecting.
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
  // The empty address makes the connection's Init skip SetURI; the callback is attached next, and
  // a later SetURI then triggers it.
  FConnection = std::make_unique<txDataConnection>(std::string(), std::move(http));
  FConnection->InternalConnected = [this](TObject* sender) { InternalConnected(sender); };
}

txDataService::~txDataService() = default;

void txDataService::SetURI(const std::string& Value) {
  // Stored first, because the connection calls back into init and FonReady before its SetURI
  // returns.
  FURI = Value;
  if (FConnection) FConnection->SetURI(Value);
}

void txDataService::InternalConnected(TObject*) {
  // init comes first so that the ready handler finds the service prepared. Both run again each
  // time a non-empty address is set, even the same one, so they must tolerate repetition.
  init();
  if (FonReady) FonReady(this);
}

}  // namespace mirels
