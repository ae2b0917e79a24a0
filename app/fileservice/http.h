// The small HTTP client the file-service and icon code talk through: one
// request in, one response out, blocking. The program's one implementation is
// libcurl; the interface keeps curl out of every other header.
#pragma once

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace mirels::fileservice {

struct HttpTimeouts {
  std::chrono::milliseconds connect{0};   // 0: the library's default
  // Waiting for and reading the answer; 0: no bound on the transfer at all.
  std::chrono::milliseconds response{0};
  // Sending a request body.
  std::chrono::milliseconds send{0};
};

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  // Header lines in the order given; a later value of the same name (ignoring
  // case) replaces an earlier one.
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  HttpTimeouts timeouts;

  void SetHeader(const std::string& name, const std::string& value);
  const std::string* Header(const std::string& name) const;
};

struct HttpResponse {
  int status = 0;
  std::string reason;  // the status line's text, e.g. "Not Found"
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  const std::string* Header(const std::string& name) const;
};

// Raised for transport failures: no connection, a time-out, a malformed URL.
// An HTTP error status is not a transport failure.
class EHttpError : public std::runtime_error {
 public:
  explicit EHttpError(const std::string& msg) : std::runtime_error(msg) {}
};

class IHttpClient {
 public:
  virtual ~IHttpClient() = default;
  virtual HttpResponse Execute(const HttpRequest& request) = 0;
};

// The libcurl client. Follows no redirects and never runs anything it fetches.
std::unique_ptr<IHttpClient> CreateHttpClient();

}  // namespace mirels::fileservice
