// Fetching one address into one local file, and forming icon addresses.
#pragma once

#include <memory>
#include <string>

#include "core/object.h"
#include "platform/http.h"

namespace mirels {

// The icon server's address of an icon: "https://" + the icon host (the
// setting IconServer) + "/icons/" + name. A setting that already names its
// scheme ("http://host:port") is taken as it is, so a plain-HTTP icon server
// can be configured.
std::string xpi(const std::string& name);

// A local path text with the separators of this system ("\" and "/" both
// separate levels in the texts the icon code builds).
std::string NativeSeparators(std::string s);

class tDL : public TObject {
  MIRELS_CLASS(tDL)
 public:
  explicit tDL(std::shared_ptr<platform::IHttpClient> http = nullptr);
  ~tDL() override;

  // GET aurl; status 200 saves the bytes to localfn (when not empty, creating
  // its folders) and answers 200; another status is answered and nothing is
  // written; a failure (no connection, time-out, writing) answers -2. Never raises.
  int dl(const std::string& aurl, const std::string& localfn);

  const std::string& lastfile() const { return flastfile; }

  std::string flastfile;
  std::unique_ptr<platform::IHttpClient> hdown;
  platform::HttpLimits limits;  // 2000 ms connect, send and response; the answer size setting
};

// The process-wide downloader of the module start (unused by the program).
void LibdlStart();
tDL* dl();

}  // namespace mirels
