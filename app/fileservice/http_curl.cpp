/*
 * Carries out one blocking HTTP request per Execute call with libcurl. Execute builds a new easy
 * handle from the request, the callbacks fill the response as data arrives, and the status code is
 * read once the transfer is over. When a response timeout is set, the transfer is driven by a loop
 * with its own clock; otherwise curl runs it alone. Transport failures become EHttpError, while a
 * status such as 404 is returned as a normal response.
 */
#include <curl/curl.h>

#include <chrono>
#include <mutex>
#include <optional>

#include "app/fileservice/http.h"
#include "foundation/core/text.h"

namespace mirels::fileservice {

// A replaced header keeps its place in the order; a new one goes to the end.
void HttpRequest::SetHeader(const std::string& name, const std::string& value) {
  for (auto& h : headers)
    if (SameText(h.first, name)) {
      h.second = value;
      return;
    }
  headers.emplace_back(name, value);
}

// The pointer leads into the headers vector, so adding a header may invalidate it. Null means
// absent; a header with an empty value gives a pointer to an empty string.
const std::string* HttpRequest::Header(const std::string& name) const {
  for (const auto& h : headers)
    if (SameText(h.first, name)) return &h.second;
  return nullptr;
}

// For a repeated header such as Set-Cookie this gives the first one; the others are reached
// through headers.
const std::string* HttpResponse::Header(const std::string& name) const {
  for (const auto& h : headers)
    if (SameText(h.first, name)) return &h.second;
  return nullptr;
}

namespace {

// call_once makes simultaneous first requests on several threads wait for a single initialisation.
void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// curl delivers the body in pieces, so each is appended. Returning a count other than the one
// received would make curl abort the transfer.
std::size_t OnBody(char* data, std::size_t size, std::size_t n, void* user) {
  static_cast<std::string*>(user)->append(data, size * n);
  return size * n;
}

std::size_t OnHeader(char* data, std::size_t size, std::size_t n, void* user) {
  auto* r = static_cast<HttpResponse*>(user);
  std::string_view line(data, size * n);
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
  if (line.starts_with("HTTP/")) {
    // A new status line (after a 100 Continue, say) starts the headers again.
    r->headers.clear();
    r->reason.clear();
    auto sp = line.find(' ');
    if (sp != std::string_view::npos) {
      // "HTTP/1.1 404 Not Found" gives "Not Found", the text after the second space; without a
      // second space the reason stays empty.
      auto sp2 = line.find(' ', sp + 1);
      if (sp2 != std::string_view::npos) r->reason = std::string(line.substr(sp2 + 1));
    }
  } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
    // Splitting at the first colon keeps later ones in the value. The blank line that ends the
    // headers has no colon and adds nothing.
    r->headers.emplace_back(Trim(line.substr(0, colon)), Trim(line.substr(colon + 1)));
  }
  return size * n;
}

// Runs one easy handle; the transfer ends with CURLE_OPERATION_TIMEDOUT when
// more than `limit` passes after the connection was made.
CURLcode PerformWithPhaseLimit(CURL* c, std::chrono::milliseconds limit) {
  std::unique_ptr<CURLM, decltype(&curl_multi_cleanup)> m(curl_multi_init(), &curl_multi_cleanup);
  if (!m) return CURLE_OUT_OF_MEMORY;
  curl_multi_add_handle(m.get(), c);
  using clock = std::chrono::steady_clock;
  // Stays unset until curl reports a connect time, so time spent connecting does not count against
  // the limit.
  std::optional<clock::time_point> connectedAt;
  CURLcode result = CURLE_OK;
  for (;;) {
    int running = 0;
    if (curl_multi_perform(m.get(), &running) != CURLM_OK) {
      result = CURLE_FAILED_INIT;
      break;
    }
    if (running == 0) {
      int left = 0;
      // The transfer's own outcome arrives as a message; running reaching 0 says only that it
      // ended, not that it succeeded.
      while (CURLMsg* msg = curl_multi_info_read(m.get(), &left))
        if (msg->msg == CURLMSG_DONE) result = msg->data.result;
      break;
    }
    if (!connectedAt) {
      curl_off_t connect = 0;
      if (curl_easy_getinfo(c, CURLINFO_CONNECT_TIME_T, &connect) == CURLE_OK && connect > 0) connectedAt = clock::now();
    } else if (clock::now() - *connectedAt > limit) {
      result = CURLE_OPERATION_TIMEDOUT;
      break;
    }
    // Waits at most 20 ms, so the limit is still checked when no data arrives, without spinning.
    curl_multi_poll(m.get(), nullptr, 0, 20, nullptr);
  }
  // The easy handle must leave the multi handle before either is cleaned up.
  curl_multi_remove_handle(m.get(), c);
  return result;
}

class CurlClient : public IHttpClient {
 public:
  HttpResponse Execute(const HttpRequest& req) override {
    GlobalInit();
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> h(curl_easy_init(), &curl_easy_cleanup);
    if (!h) throw EHttpError("HTTP client could not be created");
    CURL* c = h.get();
    HttpResponse resp;
    curl_slist* list = nullptr;
    for (const auto& [name, value] : req.headers) {
      // "Name;" is curl's way to send a header with an empty value.
      std::string line = value.empty() ? name + ";" : name + ": " + value;
      list = curl_slist_append(list, line.c_str());
    }
    // No "Expect: 100-continue" round trip for larger bodies.
    list = curl_slist_append(list, "Expect:");
    // curl keeps this pointer without copying the list, so its owner has to live until the
    // transfer is over; it also frees the list when Execute throws.
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(list, &curl_slist_free_all);

    curl_easy_setopt(c, CURLOPT_URL, req.url.c_str());
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    // A URL with another scheme, such as ftp, fails in curl and so raises EHttpError.
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &OnBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &resp.body);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &OnHeader);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &resp);
    if (req.method == "GET") {
      curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    } else {
      if (req.method == "POST") curl_easy_setopt(c, CURLOPT_POST, 1L);
      else curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, req.method.c_str());
      // curl does not copy the body, so req.body must stay unchanged during the transfer. The
      // explicit size lets it contain zero bytes.
      curl_easy_setopt(c, CURLOPT_POSTFIELDS, req.body.data());
      curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(req.body.size()));
    }
    if (req.timeouts.connect.count() > 0)
      curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(req.timeouts.connect.count()));
    // The phases have their own clocks: curl bounds connecting; sending the
    // body and waiting for the answer are bounded here, from the moment the
    // connection stands, by driving the transfer through a multi handle.
    auto phase = req.timeouts.response;
    // With response 30000 ms and send 60000 ms, a request with a body gets 90000 ms after
    // connecting, and one without gets 30000 ms.
    if (phase.count() > 0 && !req.body.empty()) phase += req.timeouts.send;
    CURLcode rc = phase.count() > 0 ? PerformWithPhaseLimit(c, phase) : curl_easy_perform(c);
    if (rc != CURLE_OK) throw EHttpError(std::string(curl_easy_strerror(rc)) + " (" + req.url + ")");
    // curl writes a long through this pointer, so the value is fetched into one and then narrowed.
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    resp.status = static_cast<int>(status);
    return resp;
  }
};

}  // namespace

std::unique_ptr<IHttpClient> CreateHttpClient() { return std::make_unique<CurlClient>(); }

}  // namespace mirels::fileservice
