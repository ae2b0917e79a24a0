#include "app/shell/start/shell_start.h"

#include <filesystem>
#include <stdexcept>

#include "foundation/core/object.h"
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
  explicit ENotCreated(const std::string& what) : std::runtime_error("Not created: " + what) {}
};

}  // namespace

SystemFacts ReadSystemFacts(tLogInfo& info) {
  SystemFacts f;
  f.eIP = info.DeviceIP();
  f.eOther = info.DeviceIPs();
  f.ePC = info.DeviceName();
  f.eMac = info.DeviceMAC();
  return f;
}

std::string FileServerBase() { return "http://" + platform::CurrentSettings().fileServer + "/fs2"; }

ShellStart::ShellStart(std::string appDir)
    : appDir_(std::move(appDir)),
      downloadFolder_(BesideExecutable(appDir_, "dl\\DelphiPaths")),
      serverFolder_("d:\\dev\\delphi\\Paths") {}

ShellStart::~ShellStart() = default;

void ShellStart::CreateCFG() { CFG = TAO::New<tMirel64CFG>(); }

void ShellStart::SaveCFG() {
  if (!CFG) throw ENotCreated("CFG");
  CFG->Save();  // reports its own failure; start-up goes on
}

void ShellStart::CreateIcons() {
  Icons = std::make_unique<txIconsDL>();
  Icons->SetRoot(true, "mirels");
}

void ShellStart::loadFS() {
  fs = txDataService::Create<txFS>(FileServerBase());
  fs->GetPathMap();
  tbsPathMap* map = fs->PathMap();
  Dump("Pathmap", map);
  if (!map || map->count() == 0) throw std::runtime_error("The file server's path map is empty");
  fs->SetActiveRoot(map->pm(0));
  const std::string text = fs->DownloadText("Dev\\Mirels\\cfg.json", true);
  quern().Send("Downloaded CFG", Variant(text), xNormal);
  if (!CFG) throw ENotCreated("CFG");
  xjtoObject(text, CFG.get(), true);
  Dump("To object", CFG.get());
}

void ShellStart::Button3Click() {
  if (!fs) throw ENotCreated("fs");
  fs->GetPathMap();
  Dump("Pathmap", fs->PathMap());
}

void ShellStart::CHeckOnline() {
  if (!fs) throw ENotCreated("fs");
  RegisterClass<TbsFile>();
  std::filesystem::create_directories(downloadFolder_);
  auto list = fs->GetItems(serverFolder_, "*.txt", false, true, false);
  TbsFiles* files = list ? list->files() : nullptr;
  const int n = files ? files->Count() : 0;
  quern().Send("FIles count", Variant(n), xNormal);
  for (int i = 0; i < n; ++i) {
    TbsFile* entry = files->Items(i);
    quern().Send("Downloading", Variant(entry->fJustFN), xNormal);
    std::string local;
    try {
      // A server-given name never leaves the download folder.
      local = SafeLocalPath(downloadFolder_, entry->fJustFN);
    } catch (const std::exception& e) {
      quern().error("Download", Variant(std::string(e.what())), xError);
      continue;
    }
    fs->Download(entry, local, false, true);  // logs its own failure
  }
}

LaterSteps ShellStart::Steps(std::function<void()> loadWB, std::function<void()> loadSystem) {
  LaterSteps s;
  s.CreateCFG = [this] { CreateCFG(); };
  s.SaveCFG = [this] { SaveCFG(); };
  s.CreateIcons = [this] { CreateIcons(); };
  s.loadFS = [this] { loadFS(); };
  s.loadWB = std::move(loadWB);
  s.loadSystem = std::move(loadSystem);
  s.CHeckOnline = [this] { CHeckOnline(); };
  return s;
}

std::string ShellStart::WelcomeURL() const { return CFG ? CFG->FurlWelcome : DefaultWelcomeURL(); }

}  // namespace mirels::shell
