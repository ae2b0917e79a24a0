/*
 * Keeps one switch setting per class name and moves the settings to and from a JSON file. Three
 * containers work together under m_: store_ owns the settings, dic finds them by name, and
 * Fclasses is the list the serializer sees through LogCfgAccess. Load fills Fclasses from the file
 * and then rebuilds dic from it; Save goes the other way.
 */
#include "foundation/log/logcfg.h"

#include <filesystem>

#include "core/reflectlist.h"
#include "core/utf8path.h"
#include "foundation/json/jserial.h"
#include "platform/folders.h"

namespace mirels {

struct LogCfgAccess {
  // The settings by class, under the object's lock.
  static std::shared_ptr<ListAdapter> Classes() {
    return reflect::ObjectItems<tLogCFG, tLogClassCFG>(
        [](const tLogCFG& c) {
          std::lock_guard<std::mutex> lock(c.m_);
          return static_cast<std::int64_t>(c.Fclasses.size());
        },
        [](const tLogCFG& c, std::int64_t i) {
          std::lock_guard<std::mutex> lock(c.m_);
          return c.Fclasses.at(static_cast<std::size_t>(i));
        },
        [](tLogCFG& c) {
          std::lock_guard<std::mutex> lock(c.m_);
          c.Fclasses.clear();
        },
        [](tLogCFG& c, std::unique_ptr<tLogClassCFG> cfg) {
          std::lock_guard<std::mutex> lock(c.m_);
          // A setting read from the file is owned by store_, while Fclasses gets the plain
          // pointer; clearing the list therefore destroys no setting.
          tLogClassCFG* raw = cfg.get();
          c.store_.push_back(std::move(cfg));
          c.Fclasses.push_back(raw);
        },
        /*owning=*/false);
  }
};

MIRELS_DEFINE_CLASS(tLogClassCFG, "liblogtest", TObject) {
  c.property("enable", &tLogClassCFG::enable, &tLogClassCFG::setEnable);
  c.property("OwnerClass", &tLogClassCFG::OwnerClass, &tLogClassCFG::setOwnerClass);
  c.property("OwnerClassLC", &tLogClassCFG::GetOwnerClassLC);
  c.property("AutoCreated", &tLogClassCFG::AutoCreated);
}

MIRELS_DEFINE_CLASS(tLogCFG, "liblogtest", TObject) {
  c.property("server", &tLogCFG::server, &tLogCFG::setServer);
  c.property("profile", &tLogCFG::profile, &tLogCFG::setProfile);
  c.property("Enabled", &tLogCFG::Enabled, &tLogCFG::setEnabled);
  c.property("WatchesEnabled", &tLogCFG::WatchesEnabled, &tLogCFG::setWatchesEnabled);
  c.property("port", &tLogCFG::port, &tLogCFG::setPort);
  c.custom(reflect::ListMember("classes", MemberKind::Property, Visibility::Published, "TList<tLogClassCFG>",
                               LogCfgAccess::Classes()));
  c.property("loaded", &tLogCFG::loaded);
  {
    // Never called; kept so the file's shape matches the settings object.
    c.custom(HandlerMember("onAfterSend", "TNotifyEvent"));
  }
}

std::string tLogClassCFG::OwnerClass() const {
  std::lock_guard<std::mutex> lock(m_);
  return fOwnerClass;
}

void tLogClassCFG::setOwnerClass(std::string v) {
  std::lock_guard<std::mutex> lock(m_);
  fOwnerClass = std::move(v);
}

std::string tLogClassCFG::GetOwnerClassLC() const {
  std::string s = OwnerClass();
  // Changes ASCII letters only: 'A' is 65 and becomes 97, 'a'. The bytes of other characters stay
  // as they are.
  for (char& ch : s)
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch + 32);
  return s;
}

tLogCFG::tLogCFG() {
  std::filesystem::path dir = platform::BesideApp("quern");
  Ffolder = Utf8FromPath(dir);
  Ffn = Utf8FromPath(dir / "quern.json");
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
}

std::string tLogCFG::server() const {
  std::lock_guard<std::mutex> lock(m_);
  return Fserver;
}
void tLogCFG::setServer(std::string v) {
  std::lock_guard<std::mutex> lock(m_);
  Fserver = std::move(v);
}
std::string tLogCFG::profile() const {
  std::lock_guard<std::mutex> lock(m_);
  return Fprofile;
}
void tLogCFG::setProfile(std::string v) {
  std::lock_guard<std::mutex> lock(m_);
  Fprofile = std::move(v);
}

std::vector<tLogClassCFG*> tLogCFG::classes() const {
  std::lock_guard<std::mutex> lock(m_);
  return Fclasses;
}

bool tLogCFG::Load() {
  Floaded.store(false);
  std::error_code ec;
  if (!std::filesystem::exists(Ffn, ec)) return false;
  try {
    TJSerial serial;
    serial.Loadobject(this, Ffn);
    // Taken only after Loadobject has returned: the list accessors above lock m_ themselves, and
    // it is not recursive.
    std::lock_guard<std::mutex> lock(m_);
    // Settings handed out by GetClass before this point stay alive in store_, but from here dic
    // holds just those in Fclasses.
    dic.clear();
    for (tLogClassCFG* c : Fclasses) {
      c->setAutoCreated(false);
      std::string name = c->OwnerClass();
      // The second entry with the same name throws; the catch below turns that into a false
      // result, and loaded() stays false.
      if (!dic.emplace(name, c).second) throw std::runtime_error("Duplicates not allowed: \"" + name + "\"");
    }
  } catch (const std::exception&) {
    return false;
  }
  Floaded.store(true);
  return true;
}

bool tLogCFG::Save() {
  {
    std::lock_guard<std::mutex> lock(m_);
    Fclasses.clear();
    // dic is ordered by name, so the list is too, and it includes the settings GetClass made on
    // the spot. The block ends before SaveObject because the list accessors need the lock.
    for (auto& [_, c] : dic) Fclasses.push_back(c);
  }
  return GSZ().SaveObject(this, Ffn);
}

tLogClassCFG* tLogCFG::GetClass(const std::string& aClass) {
  // Lookup and creation sit under one lock, so two threads asking for a new name get the same
  // setting.
  std::lock_guard<std::mutex> lock(m_);
  auto it = dic.find(aClass);
  if (it != dic.end()) return it->second;
  auto cfg = std::make_unique<tLogClassCFG>();
  cfg->setOwnerClass(aClass);
  tLogClassCFG* raw = cfg.get();
  store_.push_back(std::move(cfg));
  dic.emplace(aClass, raw);
  return raw;
}

std::size_t tLogCFG::Count() const {
  std::lock_guard<std::mutex> lock(m_);
  return dic.size();
}

}  // namespace mirels
