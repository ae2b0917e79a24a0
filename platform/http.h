// The program's one HTTP client: one request in, one response out, blocking.
// Every user of HTTP (the REST client of the file service, the icon
// downloader, the serializer's download) goes through it; libcurl stays
// behind this header.
//
// Backends: the posix and the Windows build both use libcurl
// (platform/http_curl.cpp), so there is one implementation to keep. What any
// backend must do: honour every bound of HttpLimits and report which one ended
// a call (EHttpError::kind and ::limit), never follow a redirect, never run
// anything it fetched, write a successful body to `bodyFile` as it arrives when
// one is named (so a large download is never held in memory), hold no more of
// a body in memory than has arrived (never a second copy while it grows), and
// refuse a body longer than `maxBody` as soon as that is known.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace mirels::platform {

struct HttpLimits {
  // Making the connection; 0: the library's default.
  std::chrono::milliseconds connect{0};
  // From the moment the connection stands to the end of the answer; 0: none.
  std::chrono::milliseconds response{0};
  // Added to `response` while a request body is sent.
  std::chrono::milliseconds send{0};
  // The whole call, connecting included; 0: none.
  std::chrono::milliseconds total{0};
  // The longest body accepted, in bytes; 0: none.
  std::uint64_t maxBody = 0;
};

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  // Header lines in the order given; a later value of the same name (ignoring
  // case) replaces an earlier one.
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  HttpLimits limits;
  // When not empty: the body of a 2xx answer goes into this file (created or
  // replaced, its missing folders made) as it arrives and the response's body stays empty. Other
  // answers keep their body in memory, within maxBody. A call that fails
  // leaves whatever was written; the caller removes it.
  std::filesystem::path bodyFile;

  void SetHeader(const std::string& name, const std::string& value);
  const std::string* Header(const std::string& name) const;
};

struct HttpResponse {
  int status = 0;
  std::string reason;  // the status line's text, e.g. "Not Found"
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::uint64_t bodyBytes = 0;  // received, also when written to bodyFile
  const std::string* Header(const std::string& name) const;
};

// Raised for transport failures: no connection, a time-out, a body over the
// bound, a malformed URL, a file that cannot be written. An HTTP error status
// is not a transport failure.
class EHttpError : public std::runtime_error {
 public:
  enum class Kind {
    Failed,          // anything else (malformed URL, an unknown host, ...)
    Refused,         // nothing listens at the address: the connection was refused
    Broken,          // the connection ended before the whole answer had come
    ConnectTimeout,  // no connection within limits.connect
    Timeout,         // the answer did not come within limits.response or limits.total
    TooLarge,        // the body passed limits.maxBody
    File,            // bodyFile could not be written
  };
  EHttpError(Kind kind, const std::string& msg, std::chrono::milliseconds limit = {}, std::uint64_t received = 0)
      : std::runtime_error(msg), kind_(kind), limit_(limit), received_(received) {}
  explicit EHttpError(const std::string& msg) : EHttpError(Kind::Failed, msg) {}
  Kind kind() const { return kind_; }
  // The bound that ended the call (a time, or for TooLarge nothing).
  std::chrono::milliseconds limit() const { return limit_; }
  // For Broken: the bytes of the body that had come.
  std::uint64_t received() const { return received_; }

 private:
  Kind kind_;
  std::chrono::milliseconds limit_;
  std::uint64_t received_;
};

class IHttpClient {
 public:
  virtual ~IHttpClient() = default;
  virtual HttpResponse Execute(const HttpRequest& request) = 0;
};

// The libcurl client.
std::unique_ptr<IHttpClient> CreateHttpClient();

// "host:port" of an address ("http://127.0.0.1:8080/fs2" -> "127.0.0.1:8080"),
// the default port of its scheme filled in; the text itself when it has no
// "//".
std::string HttpServerAddress(const std::string& url);

// A number of seconds as people write it: "30 s", "2.5 s", "0.2 s".
std::string SecondsText(std::chrono::milliseconds ms);

}  // namespace mirels::platform
