/*
 * Saves and loads item records, either as a JSON file or as the "json" value of an INI section
 * named after the item. CheckPath or GetFN settles the path first, and the lower-cased extension
 * of the result picks the format. The second half keeps the JSON layer's global switches in step
 * with one process-wide settings object, whose setters write both the object's field and the
 * global variable. XJsonSettingsStart installs that object through SetXjGlobals before changing
 * it.
 */
#include "foundation/json/filesaver.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/inifile.h"
#include "core/text.h"
#include "platform/folders.h"

namespace mirels {

namespace fs = std::filesystem;

namespace {

std::string LowerExt(const std::string& name) { return LowerCase(fs::path(name).extension().string()); }

// A drive letter, a network share or an absolute path of this system.
bool IsRooted(const std::string& name) {
  // The size test comes first so that the index reads stay in range. Or-ing 0x20 folds ASCII
  // capitals: 'C' (0x43) becomes 'c' (0x63), so "C:\x" is rooted, while "C:x" is not.
  if (name.size() >= 3 && ((name[0] | 0x20) >= 'a' && (name[0] | 0x20) <= 'z') && name[1] == ':' &&
      (name[2] == '\\' || name[2] == '/'))
    return true;
  // Tested by hand because is_absolute() follows the rules of the running system, and a POSIX
  // system sees no root in two leading backslashes.
  if (name.rfind("\\\\", 0) == 0) return true;
  return fs::path(name).is_absolute();
}

std::string ReadWholeText(const std::string& fn) {
  std::ifstream f(fn, std::ios::binary);
  if (!f) throw std::runtime_error("Cannot open file \"" + fn + "\"");
  std::stringstream s;
  s << f.rdbuf();
  return Encoding::Decode(s.str(), Encoding::ANSI());
}

void WriteWholeText(const std::string& fn, const std::string& text) {
  std::ofstream f(fn, std::ios::binary | std::ios::trunc);
  if (!f) throw std::runtime_error("Cannot create file \"" + fn + "\"");
  f << text;
  if (!f) throw std::runtime_error("Cannot write file \"" + fn + "\"");
}

}  // namespace

MIRELS_DEFINE_CLASS(tXJSaverVCL, "x.json.vcl", txjSaver) {
  c.property("folder", &tXJSaverVCL::folder, &tXJSaverVCL::setfolder);
}

tXJSaverVCL::tXJSaverVCL() : Ffolder(platform::AppDir().string()) {}

void tXJSaverVCL::setfolder(const std::string& v) {
  Ffolder = v;
  // An empty folder creates nothing; GetFN then joins it to a name and gets the bare name,
  // relative to the working directory.
  if (!v.empty()) fs::create_directories(v);
}

// With the folder "/data", "list" becomes "list.json" and then "/data/list.json", while the rooted
// "/tmp/a/list" gets its extension, has "/tmp/a" created and skips the folder. The second
// parameter is unnamed and has no effect.
std::string tXJSaverVCL::CheckPath(const std::string& afn, const std::string&) {
  std::string name = afn;
  if (fs::path(name).extension().empty()) name += ".json";
  if (IsRooted(name)) {
    fs::path parent = fs::path(name).parent_path();
    if (!parent.empty()) fs::create_directories(parent);
    return name;
  }
  return GetFN(name);
}

std::string tXJSaverVCL::GetFN(const std::string& aname, const std::string& aExt, const std::string& afolder) {
  try {
    std::string folder = afolder.empty() ? Ffolder : afolder;
    std::string name = aname;
    if (!aExt.empty() && LowerCase(name).find(LowerCase(aExt)) == std::string::npos) name += aExt;
    return (fs::path(folder) / name).string();
  } catch (const std::exception& e) {
    quern().error("tXJSaverVCL.GetFN", Variant(e.what()), xError);
    return {};
  }
}

int tXJSaverVCL::SaveItemToFile(tXJItem* aitem, const std::string& afn, const std::string&) {
  try {
    std::string fn = afn.empty() ? GetFN(aitem->name, ".json") : CheckPath(afn);
    quern().Send("Saving to", Variant(fn), xNormal);
    std::string ext = LowerExt(fn);
    if (ext == ".ini")
      INIWriteItem(fn, aitem);
    else if (ext == ".json")
      WriteWholeText(fn, aitem->json);
    return 0;
  } catch (const std::exception& e) {
    quern().error("tXJSaverVCL.SaveItemToFile", Variant(e.what()), xError);
    return -1;
  }
}

// There is no catch here, so a JSON file that exists but cannot be opened raises to the caller,
// while a missing file gives an empty text. For an INI file aname picks the section; for a JSON
// file it only appears in the log.
std::string tXJSaverVCL::LoadItemFromFile(const std::string& afn, const std::string& aname) {
  std::string result;
  std::string fn = CheckPath(afn);
  quern().Send("Loading from", Variant(fn), xNormal);
  std::string ext = LowerExt(fn);
  if (ext == ".ini") {
    if (aname.empty()) {
      quern().error(Variant("Cannot load from an INI file without specified name for object"), xError);
      return {};
    }
    if (fs::exists(fn)) result = INIReadJson(fn, aname);
  } else if (ext == ".json") {
    if (fs::exists(fn)) result = ReadWholeText(fn);
  }
  quern().Send("Loaded Item " + fn + "(" + aname + ")", Variant(result), xNormal);
  return result;
}

int tXJSaverVCL::SaveAllToFiles() {
  // The empty path makes SaveItemToFile build the file name from the item's own name. An exception
  // inside it is logged there, so the loop goes on to the next item.
  for (auto& it : *items) SaveItemToFile(it.get(), {}, it->name);
  return 0;
}

int tXJSaverVCL::SaveAllToSingleFile(const std::string& afn) {
  quern().Send("Saving to single file", Variant(afn), xNormal);
  for (auto& it : *items) SaveItemToFile(it.get(), afn, it->name);
  return 0;
}

int tXJSaverVCL::SavetoDB(tXJItem*, const std::string&) { return 0; }

// Returns -1 for a missing file, otherwise the number of items added. Items are appended to those
// already held, so loading the same file twice adds them twice.
int tXJSaverVCL::LoadMeta(const std::string& afn) {
  if (!fs::exists(afn)) return -1;
  int count = 0;
  try {
    std::unique_ptr<TStringList> names = INIGetNames(afn);
    TIniFile ini(afn);
    for (int i = 0; i < names->Count(); ++i) {
      const std::string& section = (*names)[i];
      try {
        auto item = std::make_unique<tXJItem>();
        item->SetMetaJson(ini.ReadString(section, "meta", ""));
        // Taken before the move, which leaves item null; the object itself stays at the same
        // address, now owned by the list.
        tXJItem* raw = item.get();
        items->push_back(std::move(item));
        quern().Send(Variant("Meta " + raw->name), raw, xNormal);
        ++count;
      } catch (const std::exception& e) {
        quern().error("LoadItems " + section, Variant(e.what()), xError);
      }
    }
  } catch (const std::exception& e) {
    quern().error("tXJSaverVCL.LoadItems", Variant(e.what()), xError);
  }
  return count;
}

std::unique_ptr<TStringList> tXJSaverVCL::INIGetNames(const std::string& afn) {
  auto out = std::make_unique<TStringList>();
  try {
    if (fs::exists(afn)) TIniFile(afn).ReadSections(*out);
  } catch (const std::exception& e) {
    quern().error("INI", Variant(e.what()), xError);
    out->Clear();
  }
  return out;
}

std::string tXJSaverVCL::INIReadJson(const std::string& afn, const std::string& aname) {
  try {
    if (!fs::exists(afn)) return {};
    return TIniFile(afn).ReadString(aname, "json", "");
  } catch (const std::exception& e) {
    quern().error("INI", Variant(e.what()), xError);
    return {};
  }
}

bool tXJSaverVCL::INIWriteItem(const std::string& afn, tXJItem* aitem) {
  try {
    TIniFile(afn).WriteString(aitem->name, "json", aitem->json);
    return true;
  } catch (const std::exception& e) {
    quern().error("INI", Variant(e.what()), xError);
    return false;
  }
}

// ---------------------------------------------------------------------------

const char* const kXJsonLoggerClasses[6] = {"XPersistence", "XJSONWriter", "XWriter",
                                            "XReader",      "XJSONReader", "tXJOps"};

namespace {
std::function<void(std::string_view, bool)>& LoggerSwitch() {
  static std::function<void(std::string_view, bool)> fn;
  return fn;
}
std::unique_ptr<tXJGlobalSettings>& Globals() {
  static std::unique_ptr<tXJGlobalSettings> g;
  return g;
}
}  // namespace

void SetXJsonLoggerSwitch(std::function<void(std::string_view, bool)> fn) { LoggerSwitch() = std::move(fn); }

MIRELS_DEFINE_CLASS(tXJGlobalSettings, "x.json.globals", TObject) {
  c.property("log", &tXJGlobalSettings::log, &tXJGlobalSettings::setlog);
  c.property("logonlyExcluded", &tXJGlobalSettings::logonlyExcluded, &tXJGlobalSettings::setlogonlyexcluded);
  c.property("logEvents", &tXJGlobalSettings::logEvents, &tXJGlobalSettings::setlogevents);
  c.property("ExComps", &tXJGlobalSettings::ExComps, &tXJGlobalSettings::setExComps);
}

// Passing the globals through the setters copies them into the fields, and setlog also brings the
// class loggers to the current state.
tXJGlobalSettings::tXJGlobalSettings() {
  setlog(xJsonLog);
  setlogevents(xJsonLogEvents);
  setlogonlyexcluded(xJsonLogOnlyExcluded);
  setExComps(xJsonExComps);
}

void tXJGlobalSettings::setlog(bool v) {
  Flog = v;
  xJsonLog = v;
  if (auto& sw = LoggerSwitch())
    for (const char* name : kXJsonLoggerClasses) sw(name, v);
  quern().Send("GlobalSEttings.setlog", Variant(v), xNormal);
}

void tXJGlobalSettings::setlogonlyexcluded(bool v) {
  FlogonlyExcluded = v;
  xJsonLogOnlyExcluded = v;
}

void tXJGlobalSettings::setlogevents(bool v) {
  FlogEvents = v;
  xJsonLogEvents = v;
}

void tXJGlobalSettings::setExComps(bool v) {
  FExComps = v;
  xJsonExComps = v;
}

void XJsonSettingsStart() {
  SetXjGlobals(std::make_unique<tXJGlobalSettings>());
  // Runs after the install because Globals() must hold an object; the constructor has just taken
  // over xJsonLog, and this turns it off whatever it was.
  Globals()->setlog(false);
}

// Destroys the previous object, so a reference kept from xjGlobals() is invalid afterwards.
void SetXjGlobals(std::unique_ptr<tXJGlobalSettings> settings) { Globals() = std::move(settings); }

tXJGlobalSettings& xjGlobals() {
  // XJsonStart must have installed an object by the time it returns, since the next line
  // dereferences it.
  if (!Globals()) XJsonStart();
  return *Globals();
}

}  // namespace mirels
