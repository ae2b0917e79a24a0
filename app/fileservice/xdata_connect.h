// The REST connection and the base of typed service clients: one REST client
// per connection, two headers stamped on every request ("CPU" and "wsg"), and
// the JSON reader that sends every body it reads to the log viewer first.
#pragma once

#include <filesystem>
#include <functional>
#include <istream>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/object.h"
#include "foundation/json/json_reader.h"
#include "platform/http.h"

namespace mirels {

// The identifier of the current message client, sent as the header "wsg".
// Shared process-wide, so it is kept behind a lock.
std::string WsCurGuid();
void SetWsCurGuid(std::string value);

// The whole stream as text, sent as one plain message on the logger of
// "TJsonReader" (level xNormal) before anyone parses it; the message carries
// at most the first kLogAnswerBytes of it (LogAnswerExcerpt).
std::string StringFromStream(std::istream& stream);
std::string StringFromStream(std::string text);

namespace detail {
// The text a TJsonReader reads, made before the reader itself (a base listed
// first is built first), so that the reader can read it where it stands.
struct JsonReaderText {
  explicit JsonReaderText(std::string text);
  bool utf8;                // the text is valid UTF-8 beyond ASCII
  PaddedJsonText jsonText;  // the text itself, padded where it stands
};
}  // namespace detail

// The REST client's JSON reader: logs the body (a long one cut short), then
// parses the whole text.
// It keeps the text and reads it where it stands: an answer is parsed once,
// without a copy of the whole text. A valid UTF-8 text is read as UTF-8;
// anything else byte by byte in the ANSI code page.
class TJsonReader : private detail::JsonReaderText, public XJSONReader {
  MIRELS_CLASS(TJsonReader)
 public:
  explicit TJsonReader(std::istream& stream);
  explicit TJsonReader(std::string text);
};

// An answer that is no success. Its message names the server, its address,
// the operation and the status, for a redirect where it pointed, and the
// message of the server's error payload when it sent one: "File server
// 127.0.0.1:8080 answered DownloadFile with 404 Not Found: File not found".
class EXDataClientError : public std::runtime_error {
 public:
  EXDataClientError(int status, std::string code, const std::string& message)
      : std::runtime_error(message), StatusCode(status), ErrorCode(std::move(code)) {}
  int StatusCode;
  std::string ErrorCode;
};

// How an operation's argument travels.
enum class ParamKind { Body, Query, Stream };

struct OperationParam {
  std::string name;
  ParamKind kind = ParamKind::Body;
  // Text for Body and Query parameters, raw bytes for the Stream parameter.
  std::string value;
  // A Body parameter of Boolean type.
  bool isBoolean = false;
  bool boolean = false;

  static OperationParam Text(std::string n, std::string v) { return {std::move(n), ParamKind::Body, std::move(v)}; }
  static OperationParam Bool(std::string n, bool v) { return {std::move(n), ParamKind::Body, {}, true, v}; }
  static OperationParam Query(std::string n, std::string v) { return {std::move(n), ParamKind::Query, std::move(v)}; }
  static OperationParam Stream(std::string n, std::string v) { return {std::move(n), ParamKind::Stream, std::move(v)}; }
};

// The REST client: a base address, the HTTP layer with its two hooks, and
// the call of one operation of a service contract.
class TXDataClient : public TObject {
  MIRELS_CLASS(TXDataClient)
 public:
  explicit TXDataClient(std::shared_ptr<platform::IHttpClient> http = nullptr);

  std::string Uri;                       // the base address
  bool IgnoreUnknownProperties = false;  // skip response members that name no field
  // Bounds of every call: the settings' connect and call time-outs and
  // answer size (platform/settings.h), read when the client is made.
  platform::HttpLimits Limits;
  // How failures name the server: "<ServerName> 127.0.0.1:8080 did not
  // answer GetPathMap within 30 s".
  std::string ServerName = "Server";
  // The server as failures name it: ServerName and the address of Uri.
  std::string Who() const;

  // Hooks of the HTTP layer.
  std::function<void(platform::HttpRequest&)> OnSendingRequest;
  std::function<void(const platform::HttpRequest&, const platform::HttpResponse&)> OnResponseReceived;

  // Calls Uri + "/" + contract + "/" + operation with the verb. Body
  // parameters form a JSON object by name; query parameters go into the query
  // string; a stream parameter is the raw body. Answers the response; any
  // status outside 2xx raises EXDataClientError (its payload read through
  // TJsonReader, so it is logged; a redirect is never followed), transport
  // failures raise platform::EHttpError whose message names the server's
  // address, the operation and what ended the call (refused, broken off, the
  // bound). With `bodyFile` set, a successful answer's body goes into that
  // file as it arrives.
  platform::HttpResponse Invoke(std::string_view contract, std::string_view operation, std::string_view verb,
                                const std::vector<OperationParam>& params, const std::filesystem::path& bodyFile = {});

  platform::IHttpClient& Http() { return *http_; }

 private:
  std::shared_ptr<platform::IHttpClient> http_;
};

// JSON bodies travel as UTF-8, while the JSON engine reads bytes through the
// ANSI code page: every non-ASCII character of a valid UTF-8 text becomes a
// \u escape (surrogate pairs beyond the basic plane) so the engine reads the
// same characters. Text that is not valid UTF-8 is left as it is.
std::string EscapeNonAscii(std::string_view utf8);

// A text the server chose (a status text, a redirect's target, an error
// message) as a failure may quote it: control characters become blanks and
// anything past `most` bytes becomes "...".
std::string ServerText(std::string_view text, std::size_t most);

// Percent-encoding of a query value (RFC 3986 unreserved characters kept).
std::string UrlEncode(std::string_view s);

class txDataConnection : public TObject {
  MIRELS_CLASS(txDataConnection)
 public:
  using TNotifyEvent = std::function<void(TObject* sender)>;

  explicit txDataConnection(const std::string& aURI, std::shared_ptr<platform::IHttpClient> http = nullptr);
  ~txDataConnection() override;

  void Init();
  void SetURI(const std::string& Value);
  const std::string& URI() const { return FURI; }
  bool UseWS() const { return FUseWS; }
  void SetUseWS(bool v) { FUseWS = v; }

  void xdSend(platform::HttpRequest& Req);
  void xdRec(const platform::HttpRequest& ARequest, const platform::HttpResponse& AResponse);

  bool FUseWS = false;
  TNotifyEvent FonConnected;  // never raised
  TNotifyEvent FonError;      // never raised
  std::string FURI;
  TNotifyEvent InternalConnected;
  std::unique_ptr<TXDataClient> xdclient;
};

class txDataService : public TObject {
  MIRELS_CLASS(txDataService)
 public:
  using TNotifyEvent = std::function<void(TObject* sender)>;

  // Builds a service of class S on an address: S is created, then its address
  // set, so the derived class's init runs (a C++ base constructor cannot call
  // the derived class's overrides).
  template <class S, class... A>
  static std::unique_ptr<S> Create(const std::string& aURI, A&&... args) {
    auto s = std::make_unique<S>(std::forward<A>(args)...);
    s->SetURI(aURI);
    return s;
  }

  explicit txDataService(std::shared_ptr<platform::IHttpClient> http = nullptr);
  ~txDataService() override;

  virtual void SetURI(const std::string& Value);
  virtual void init() {}
  void InternalConnected(TObject* sender);

  const std::string& URI() const { return FURI; }
  txDataConnection* Connection() const { return FConnection.get(); }

  std::string FURI;
  std::unique_ptr<txDataConnection> FConnection;
  TNotifyEvent FonReady;
};

}  // namespace mirels
