// The libcurl client behind platform/http.h (both the posix and the Windows
// build use it). It reaches libcurl through the table of platform/curl_api.h,
// which the posix build fills when the first call is made.

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>

#include "core/text.h"
#include "core/utf8path.h"
#include "platform/curl_api.h"
#include "platform/http.h"

namespace mirels::platform {

void HttpRequest::SetHeader(const std::string& name, const std::string& value) {
  for (auto& h : headers)
    if (SameText(h.first, name)) {
      h.second = value;
      return;
    }
  headers.emplace_back(name, value);
}

const std::string* HttpRequest::Header(const std::string& name) const {
  for (const auto& h : headers)
    if (SameText(h.first, name)) return &h.second;
  return nullptr;
}

const std::string* HttpResponse::Header(const std::string& name) const {
  for (const auto& h : headers)
    if (SameText(h.first, name)) return &h.second;
  return nullptr;
}

std::string HttpServerAddress(const std::string& url) {
  std::size_t start = url.find("//");
  if (start == std::string::npos) return url;
  std::string scheme = url.substr(0, start);
  start += 2;
  std::size_t end = url.find_first_of("/?#", start);
  std::string host = url.substr(start, end == std::string::npos ? std::string::npos : end - start);
  if (auto at = host.rfind('@'); at != std::string::npos) host = host.substr(at + 1);
  std::size_t close = host.starts_with("[") ? host.find(']') : std::string::npos;
  bool hasPort = close != std::string::npos ? host.find(':', close) != std::string::npos
                                            : host.find(':') != std::string::npos;
  if (!hasPort) host += SameText(scheme, "https:") ? ":443" : ":80";
  return host;
}

std::string SecondsText(std::chrono::milliseconds ms) {
  long long v = ms.count();
  std::string out = std::to_string(v / 1000);
  if (long long frac = v % 1000; frac != 0) {
    std::string f = std::to_string(1000 + frac).substr(1);
    while (f.back() == '0') f.pop_back();
    out += "." + f;
  }
  return out + " s";
}

namespace {

// A body kept in memory is received into one text whose room is set aside
// once, before its first byte: at the length the server declared, or, when it
// declared none, at the bound. Setting room aside costs only address space;
// memory is taken as pages are written. So the text never moves while it
// grows: a body holds what arrived and no more (a growing string would hold
// its old and its new buffer at once when it moves, up to twice the bound for
// a body that never ends), and it is never copied.
class BodyBuffer {
 public:
  void Declare(std::uint64_t bytes) { declared_ = bytes; }
  void Bound(std::uint64_t bytes) { bound_ = bytes; }

  void Append(std::string& body, const char* data, std::size_t n) {
    if (body.size() + n > body.capacity()) {
      std::uint64_t room = declared_ >= body.size() + n ? declared_ : bound_;
      if (room >= body.size() + n) body.reserve(static_cast<std::size_t>(room));
    }
    body.append(data, n);
  }

  // A short body does not keep the room set aside for a long one (copying it
  // costs next to nothing).
  static void Settle(std::string& body) {
    constexpr std::size_t kShort = std::size_t{1} << 20;
    if (body.size() <= kShort && body.capacity() > 2 * body.size() + 4096) body.shrink_to_fit();
  }

 private:
  std::uint64_t declared_ = 0;
  std::uint64_t bound_ = 0;  // 0: none, the text grows as strings do
};

// What the callbacks of one transfer share.
struct Transfer {
  CURL* curl = nullptr;
  const HttpRequest* request = nullptr;
  HttpResponse* response = nullptr;
  BodyBuffer memory;
  std::ofstream file;
  bool fileOpened = false;
  bool tooLarge = false;
  bool fileFailed = false;
};

bool ToFile(Transfer& t) {
  if (t.request->bodyFile.empty()) return false;
  long status = 0;
  Curl().easy_getinfo(t.curl, CURLINFO_RESPONSE_CODE, &status);
  return status >= 200 && status < 300;
}

// The body file and its missing folders are made only once a successful
// answer starts, so a refused call leaves nothing on disk.
void OpenBodyFile(Transfer& t) {
  std::error_code ec;
  std::filesystem::path folder = t.request->bodyFile.parent_path();
  if (!folder.empty()) std::filesystem::create_directories(folder, ec);
  t.file.open(t.request->bodyFile, std::ios::binary | std::ios::trunc);
  t.fileOpened = true;
}

std::size_t OnBody(char* data, std::size_t size, std::size_t n, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  std::size_t bytes = size * n;
  std::uint64_t max = t.request->limits.maxBody;
  if (max > 0 && t.response->bodyBytes + bytes > max) {
    t.tooLarge = true;
    return 0;  // ends the transfer
  }
  t.response->bodyBytes += bytes;
  if (ToFile(t)) {
    if (!t.fileOpened) OpenBodyFile(t);
    if (t.file) t.file.write(data, static_cast<std::streamsize>(bytes));
    if (!t.file) {
      t.fileFailed = true;
      return 0;
    }
  } else {
    t.memory.Append(t.response->body, data, bytes);
  }
  return bytes;
}

std::size_t OnHeader(char* data, std::size_t size, std::size_t n, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  HttpResponse* r = t.response;
  std::string_view line(data, size * n);
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
  if (line.starts_with("HTTP/")) {
    // A new status line (after a 100 Continue, say) starts the headers again.
    r->headers.clear();
    r->reason.clear();
    t.memory.Declare(0);
    auto sp = line.find(' ');
    if (sp != std::string_view::npos) {
      auto sp2 = line.find(' ', sp + 1);
      if (sp2 != std::string_view::npos) r->reason = std::string(line.substr(sp2 + 1));
    }
  } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
    std::string name = Trim(line.substr(0, colon));
    std::string value = Trim(line.substr(colon + 1));
    // A declared length over the bound is refused before any of it is read;
    // one within it sizes the body's text.
    std::uint64_t max = t.request->limits.maxBody;
    if (max > 0 && SameText(name, "Content-Length")) {
      std::uint64_t declared = 0;
      bool digits = !value.empty();
      for (char c : value) {
        if (c < '0' || c > '9')
          digits = false;
        else if (declared <= max)
          declared = declared * 10 + static_cast<unsigned>(c - '0');
      }
      if (digits && declared > max) {
        t.tooLarge = true;
        return 0;
      }
      if (digits) t.memory.Declare(declared);
    }
    r->headers.emplace_back(std::move(name), std::move(value));
  }
  return size * n;
}

// Runs one easy handle through a multi handle; `phaseOver` is set when more
// than `limit` passed after the connection was made.
CURLcode PerformWithPhaseLimit(CURL* c, std::chrono::milliseconds limit, bool& phaseOver) {
  const CurlApi& api = Curl();
  std::unique_ptr<CURLM, CURLMcode (*)(CURLM*)> m(api.multi_init(), api.multi_cleanup);
  if (!m) return CURLE_OUT_OF_MEMORY;
  api.multi_add_handle(m.get(), c);
  using clock = std::chrono::steady_clock;
  std::optional<clock::time_point> connectedAt;
  CURLcode result = CURLE_OK;
  for (;;) {
    int running = 0;
    if (api.multi_perform(m.get(), &running) != CURLM_OK) {
      result = CURLE_FAILED_INIT;
      break;
    }
    if (running == 0) {
      int left = 0;
      while (CURLMsg* msg = api.multi_info_read(m.get(), &left))
        if (msg->msg == CURLMSG_DONE) result = msg->data.result;
      break;
    }
    if (!connectedAt) {
      curl_off_t connect = 0;
      if (api.easy_getinfo(c, CURLINFO_CONNECT_TIME_T, &connect) == CURLE_OK && connect > 0) connectedAt = clock::now();
    } else if (clock::now() - *connectedAt > limit) {
      phaseOver = true;
      result = CURLE_OPERATION_TIMEDOUT;
      break;
    }
    api.multi_poll(m.get(), nullptr, 0, 20, nullptr);
  }
  api.multi_remove_handle(m.get(), c);
  return result;
}

class CurlClient : public IHttpClient {
 public:
  HttpResponse Execute(const HttpRequest& req) override {
    const CurlApi& api = Curl();
    std::unique_ptr<CURL, void (*)(CURL*)> h(api.easy_init(), api.easy_cleanup);
    if (!h) throw EHttpError("HTTP client could not be created");
    CURL* c = h.get();
    HttpResponse resp;
    Transfer t;
    t.curl = c;
    t.request = &req;
    t.response = &resp;
    t.memory.Bound(req.limits.maxBody);
    curl_slist* list = nullptr;
    for (const auto& [name, value] : req.headers) {
      // "Name;" is curl's way to send a header with an empty value.
      std::string line = value.empty() ? name + ";" : name + ": " + value;
      list = api.slist_append(list, line.c_str());
    }
    // No "Expect: 100-continue" round trip for larger bodies.
    list = api.slist_append(list, "Expect:");
    std::unique_ptr<curl_slist, void (*)(curl_slist*)> headers(list, api.slist_free_all);

    api.easy_setopt(c, CURLOPT_URL, req.url.c_str());
    api.easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    api.easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    api.easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    api.easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    api.easy_setopt(c, CURLOPT_WRITEFUNCTION, &OnBody);
    api.easy_setopt(c, CURLOPT_WRITEDATA, &t);
    api.easy_setopt(c, CURLOPT_HEADERFUNCTION, &OnHeader);
    api.easy_setopt(c, CURLOPT_HEADERDATA, &t);
    if (req.method == "GET") {
      api.easy_setopt(c, CURLOPT_HTTPGET, 1L);
    } else {
      if (req.method == "POST")
        api.easy_setopt(c, CURLOPT_POST, 1L);
      else
        api.easy_setopt(c, CURLOPT_CUSTOMREQUEST, req.method.c_str());
      api.easy_setopt(c, CURLOPT_POSTFIELDS, req.body.data());
      api.easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(req.body.size()));
    }
    const HttpLimits& limits = req.limits;
    if (limits.connect.count() > 0)
      api.easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connect.count()));
    if (limits.total.count() > 0) api.easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(limits.total.count()));
    // The phases have their own clocks: curl bounds connecting and the whole
    // call; sending the body and waiting for the answer are bounded here,
    // from the moment the connection stands, by driving the transfer through
    // a multi handle.
    auto phase = limits.response;
    if (phase.count() > 0 && !req.body.empty()) phase += limits.send;
    bool phaseOver = false;
    CURLcode rc = phase.count() > 0 ? PerformWithPhaseLimit(c, phase, phaseOver) : api.easy_perform(c);
    if (t.fileOpened) t.file.close();
    if (rc != CURLE_OK) {
      std::string where = " (" + req.url + ")";
      if (t.tooLarge)
        throw EHttpError(EHttpError::Kind::TooLarge,
                         "The answer is larger than " + std::to_string(limits.maxBody) + " bytes" + where);
      if (t.fileFailed)
        throw EHttpError(EHttpError::Kind::File, "Cannot write file \"" + Utf8FromPath(req.bodyFile) + "\"" + where);
      if (rc == CURLE_OPERATION_TIMEDOUT) {
        curl_off_t connect = 0;
        api.easy_getinfo(c, CURLINFO_CONNECT_TIME_T, &connect);
        std::string text = std::string(api.easy_strerror(rc)) + where;
        if (connect == 0 && !phaseOver)
          throw EHttpError(EHttpError::Kind::ConnectTimeout, text,
                           limits.connect.count() > 0 ? limits.connect : limits.total);
        throw EHttpError(EHttpError::Kind::Timeout, text, phaseOver ? phase : limits.total);
      }
      if (rc == CURLE_COULDNT_CONNECT) {
        long error = 0;
        api.easy_getinfo(c, CURLINFO_OS_ERRNO, &error);
        constexpr long kWinsockRefused = 10061;  // WSAECONNREFUSED
        if (error == ECONNREFUSED || error == kWinsockRefused)
          throw EHttpError(EHttpError::Kind::Refused, "Connection refused" + where);
      }
      if (rc == CURLE_PARTIAL_FILE || rc == CURLE_RECV_ERROR || rc == CURLE_GOT_NOTHING)
        throw EHttpError(
            EHttpError::Kind::Broken,
            "The connection ended after " + std::to_string(resp.bodyBytes) + " bytes of the answer" + where, {},
            resp.bodyBytes);
      throw EHttpError(EHttpError::Kind::Failed, std::string(api.easy_strerror(rc)) + where);
    }
    if (t.fileOpened && !t.file)
      throw EHttpError(EHttpError::Kind::File, "Cannot write file \"" + Utf8FromPath(req.bodyFile) + "\"");
    BodyBuffer::Settle(resp.body);
    long status = 0;
    api.easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    resp.status = static_cast<int>(status);
    // A successful answer with an empty body still leaves its (empty) file.
    if (!req.bodyFile.empty() && !t.fileOpened && resp.status >= 200 && resp.status < 300) {
      OpenBodyFile(t);
      t.file.close();
      if (!t.file) throw EHttpError(EHttpError::Kind::File, "Cannot write file \"" + Utf8FromPath(req.bodyFile) + "\"");
    }
    return resp;
  }
};

}  // namespace

const CurlApi& Curl() {
  static CurlApi api;
  static std::string failure;
  static std::once_flag once;
  std::call_once(once, [] {
    const std::string library = *CurlLibraryName() ? std::string(" ") + CurlLibraryName() : std::string();
    std::string why;
    if (!LoadCurlApi("", api, why)) {
      failure = "The HTTP client library" + library + " could not be loaded: " + why;
      return;
    }
    if (CURLcode rc = api.global_init(CURL_GLOBAL_DEFAULT); rc != CURLE_OK)
      failure = "The HTTP client library" + library + " could not be initialised: " + api.easy_strerror(rc);
  });
  if (!failure.empty()) throw EHttpError(failure);
  return api;
}

std::unique_ptr<IHttpClient> CreateHttpClient() { return std::make_unique<CurlClient>(); }

}  // namespace mirels::platform
