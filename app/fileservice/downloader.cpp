#include "app/fileservice/downloader.h"

#include <filesystem>
#include <fstream>

#include "foundation/core/text.h"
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

tDL::tDL(std::shared_ptr<fileservice::IHttpClient> http) {
  if (http) {
    // Shared with the caller: wrap it so the downloader still owns its client.
    struct Shared : fileservice::IHttpClient {
      std::shared_ptr<fileservice::IHttpClient> c;
      fileservice::HttpResponse Execute(const fileservice::HttpRequest& r) override { return c->Execute(r); }
    };
    auto s = std::make_unique<Shared>();
    s->c = std::move(http);
    hdown = std::move(s);
  } else {
    hdown = fileservice::CreateHttpClient();
  }
  timeouts.connect = std::chrono::milliseconds(2000);
  timeouts.response = std::chrono::milliseconds(2000);
  timeouts.send = std::chrono::milliseconds(2000);
}

tDL::~tDL() = default;

int tDL::dl(const std::string& aurl, const std::string& localfn) {
  int result = -1;
  std::string local = NativeSeparators(localfn);
  try {
    quern().Send(Variant("Downloading from... " + aurl + " to " + local), xNormal);
    fileservice::HttpRequest req;
    req.url = aurl;
    req.timeouts = timeouts;
    fileservice::HttpResponse resp = hdown->Execute(req);
    if (resp.status == 200) {
      if (!local.empty()) {
        fs::path target(local);
        if (target.has_parent_path()) fs::create_directories(target.parent_path());
        fs::path tmp = target;
        tmp += ".part";
        {
          std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
          if (!out) throw std::runtime_error("Cannot create file \"" + tmp.string() + "\"");
          out.write(resp.body.data(), static_cast<std::streamsize>(resp.body.size()));
          out.close();
          if (!out) {
            std::error_code ec;
            fs::remove(tmp, ec);
            throw std::runtime_error("Cannot write file \"" + tmp.string() + "\"");
          }
        }
        fs::rename(tmp, target);
        quern().Send("Downloaded " + aurl, Variant(local), xNormal);
        flastfile = local;
      }
      result = 200;
    } else {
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
