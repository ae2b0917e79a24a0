#include "app/shell/start/shell_start.h"

#include <filesystem>
#include <stdexcept>

#include "core/object.h"
#include "foundation/json/xjops.h"
#include "foundation/log/loginfo.h"
#include "platform/settings.h"

namespace mirels::shell {

namespace {

ILogger& quern() { return MainLogger(); }

void Dump(const std::string& name, const TObject* object) {
  if (object) quern().Send(Variant(name), object, xNormal);
}

// What a step needs was not created because an earlier step failed.
class ENotCreated : public std::runtime_error {
 public:
  explicit ENotCreated(const std::string& what)
      : std::runtime_error("The " + what + " was not made: start-up stopped before it") {}
};

// The file server as the settings name it ("127.0.0.1:8080").
std::string FileServerName() {
  try {
    return platform::CurrentSettings().fileServer;
  } catch (const std::exception&) {
    return "(unreadable settings)";
  }
}

// The settings whose values were refused, one per line after a line break
// each (their defaults are in use, which may be why an exchange failed).
std::string RefusedSettings() {
  std::string out;
  try {
    for (const std::string& w : platform::CurrentSettings().warnings) out += "\n" + w;
  } catch (const std::exception&) {
    // A malformed settings file: the failure names the file already.
  }
  return out;
}

// Runs one exchange with the file server; a failure says what was being done
// and with which server: "<action> from the file server <host> failed: <why>",
// then the settings that were refused.
template <class F>
auto WithFileServer(const std::string& action, F&& body) -> decltype(body()) {
  try {
    return body();
  } catch (const std::exception& e) {
    throw std::runtime_error(action + " the file server " + FileServerName() + " failed: " + e.what() +
                             RefusedSettings());
  }
}

}  // namespace

SystemFacts ReadSystemFacts(tLogInfo& info) {
  SystemFacts f;
  f.eIP = info.DeviceIP();
  f.eOther = info.DeviceIPs();
  f.ePC = info.DeviceName();
  f.eMac = info.DeviceMAC();
  const int screens = info.DeviceScreenCount();
  f.eScreen = std::to_string(screens) + (screens == 1 ? " screen" : " screens") + ", primary " +
              info.DeviceScreenSize() + " at scale " + info.DeviceScale();
  return f;
}

std::string FileServerBase() { return "http://" + platform::CurrentSettings().fileServer + "/fs2"; }

ShellStart::ShellStart(std::string appDir)
    : appDir_(std::move(appDir)),
      downloadFolder_(BesideExecutable(appDir_, "dl\\DelphiPaths")),
      serverFolder_("d:\\dev\\delphi\\Paths") {
  // The settings' values that were refused, at the start of the window.
  try {
    for (const std::string& w : platform::CurrentSettings().warnings) quern().warn("Settings", Variant(w), xWarn);
  } catch (const std::exception&) {
    // A malformed settings file is reported by the steps that need it.
  }
}

ShellStart::~ShellStart() = default;

void ShellStart::CreateCFG() { CFG = TAO::New<tMirel64CFG>(); }

void ShellStart::SaveCFG() {
  if (!CFG) throw ENotCreated("configuration object");
  CFG->Save();  // reports its own failure; start-up goes on
}

void ShellStart::CreateIcons() {
  Icons = std::make_unique<txIconsDL>();
  Icons->SetRoot(true, "mirels");
}

void ShellStart::loadFS() {
  fs = txDataService::Create<txFS>(FileServerBase());
  WithFileServer("Reading the path map from", [&] { fs->GetPathMap(); });
  tbsPathMap* map = fs->PathMap();
  Dump("Pathmap", map);
  if (!map || map->count() == 0)
    throw std::runtime_error("The file server " + FileServerName() + " sent an empty path map");
  fs->SetActiveRoot(map->pm(0));
  const std::string cfgFile = "Dev\\Mirels\\cfg.json";
  const std::string text = WithFileServer("Reading the configuration " + cfgFile + " from",
                                          [&] { return fs->DownloadText(cfgFile, true); });
  quern().Send("Downloaded CFG", Variant(text), xNormal);
  if (!CFG) throw ENotCreated("configuration object");
  xjtoObject(text, CFG.get(), true);
  Dump("To object", CFG.get());
}

void ShellStart::Button3Click() {
  if (!fs) throw ENotCreated("file-server client");
  WithFileServer("Reading the path map from", [&] { fs->GetPathMap(); });
  Dump("Pathmap", fs->PathMap());
}

DownloadReport ShellStart::CHeckOnline() {
  if (!fs) throw ENotCreated("file-server client");
  DownloadReport report;
  report.server = FileServerName();
  report.serverFolder = serverFolder_;
  report.folder = downloadFolder_;
  RegisterClass<TbsFile>();
  std::filesystem::create_directories(downloadFolder_);
  auto list = WithFileServer("Listing the path lists of " + serverFolder_ + " on",
                             [&] { return fs->GetItems(serverFolder_, "*.txt", false, true, false); });
  TbsFiles* files = list ? list->files() : nullptr;
  const int n = files ? files->Count() : 0;
  report.listed = n;
  quern().Send("FIles count", Variant(n), xNormal);
  for (int i = 0; i < n; ++i) {
    TbsFile* entry = files->Items(i);
    quern().Send("Downloading", Variant(entry->fJustFN), xNormal);
    const std::string name = entry->fJustFN.empty() ? "(a file without a name)" : entry->fJustFN;
    std::string local;
    try {
      // A server-given name never leaves the download folder.
      local = SafeLocalPath(downloadFolder_, entry->fJustFN);
    } catch (const std::exception& e) {
      quern().error("Download", Variant(std::string(e.what())), xError);
      report.failed.push_back(name);
      continue;
    }
    // The client logs its own failure.
    if (fs->Download(entry, local, false, true))
      report.downloaded.push_back(name);
    else
      report.failed.push_back(name);
  }
  return report;
}

LaterSteps ShellStart::Steps(std::function<void()> loadWB, std::function<void()> loadSystem) {
  LaterSteps s;
  s.CreateCFG = [this] { CreateCFG(); };
  s.SaveCFG = [this] { SaveCFG(); };
  s.CreateIcons = [this] { CreateIcons(); };
  s.loadFS = [this] { loadFS(); };
  s.loadWB = std::move(loadWB);
  s.loadSystem = std::move(loadSystem);
  s.CHeckOnline = [this] { return CHeckOnline(); };
  return s;
}

std::string ShellStart::WelcomeURL() const { return CFG ? CFG->FurlWelcome : DefaultWelcomeURL(); }

}  // namespace mirels::shell
