#include "app/fileservice/downloader.h"

#include <filesystem>
#include <fstream>

#include "core/text.h"
#include "core/utf8path.h"
#include "platform/settings.h"

namespace mirels {

namespace fs = std::filesystem;

std::string xpi(const std::string& name) {
  std::string host = platform::CurrentSettings().iconServer;
  std::string base = StartsText("http://", host) || StartsText("https://", host) ? host : "https://" + host;
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base + "/icons/" + name;
}

std::string NativeSeparators(std::string s) {
  for (char& c : s)
    if (c == '\\' || c == '/') c = static_cast<char>(fs::path::preferred_separator);
  return s;
}

MIRELS_DEFINE_CLASS(tDL, "libdl", TObject) { c.fieldProperty("lastfile", &tDL::flastfile); }

tDL::tDL(std::shared_ptr<platform::IHttpClient> http) {
  if (http) {
    // Shared with the caller: wrap it so the downloader still owns its client.
    struct Shared : platform::IHttpClient {
      std::shared_ptr<platform::IHttpClient> c;
      platform::HttpResponse Execute(const platform::HttpRequest& r) override { return c->Execute(r); }
    };
    auto s = std::make_unique<Shared>();
    s->c = std::move(http);
    hdown = std::move(s);
  } else {
    hdown = platform::CreateHttpClient();
  }
  // About two seconds for each phase of a download; the answer's size is
  // bounded as every other call's is.
  limits.connect = std::chrono::milliseconds(2000);
  limits.response = std::chrono::milliseconds(2000);
  limits.send = std::chrono::milliseconds(2000);
  try {
    limits.maxBody = platform::CurrentSettings().maxResponseBytes;
  } catch (const std::exception&) {
    limits.maxBody = platform::Settings().maxResponseBytes;
  }
}

tDL::~tDL() = default;

int tDL::dl(const std::string& aurl, const std::string& localfn) {
  int result = -1;
  std::string local = NativeSeparators(localfn);
  try {
    quern().Send(Variant("Downloading from... " + aurl + " to " + local), xNormal);
    platform::HttpRequest req;
    req.url = aurl;
    req.limits = limits;
    // The body streams into a file beside the target, renamed into place
    // once complete: a large icon is never held in memory, and a failed
    // download never leaves half a file under the target's name.
    fs::path target = PathFromUtf8(local);
    fs::path tmp = target;
    tmp += ".part";
    if (!local.empty()) req.bodyFile = tmp;
    platform::HttpResponse resp;
    try {
      resp = hdown->Execute(req);
    } catch (...) {
      std::error_code ec;
      if (!local.empty()) fs::remove(tmp, ec);
      throw;
    }
    if (resp.status == 200) {
      if (!local.empty()) {
        try {
          fs::rename(tmp, target);
        } catch (...) {
          std::error_code ec;
          fs::remove(tmp, ec);
          throw;
        }
        quern().Send("Downloaded " + aurl, Variant(local), xNormal);
        flastfile = local;
      }
      result = 200;
    } else {
      std::error_code ec;
      if (!local.empty()) fs::remove(tmp, ec);  // another 2xx answer: nothing is kept
      result = resp.status;
      quern().error(aurl + " - " + resp.reason, Variant(resp.status), xError);
    }
  } catch (const std::exception& e) {
    result = -2;
    quern().error(Variant(std::string(e.what())), xError);
  }
  return result;
}

namespace {
tDL*& GlobalDL() {
  static tDL* p = nullptr;
  return p;
}
}  // namespace

void LibdlStart() {
  if (!GlobalDL()) GlobalDL() = new tDL();
}
tDL* dl() { return GlobalDL(); }

}  // namespace mirels
