// The file saver of item records and the JSON layer's global settings.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/json/xjops.h"

namespace mirels {

// Stores item records as JSON files or as sections of an INI file.
class tXJSaverVCL : public txjSaver {
  MIRELS_CLASS(tXJSaverVCL)
 public:
  tXJSaverVCL();  // folder := the executable's folder

  const std::string& folder() const { return Ffolder; }
  void setfolder(const std::string& v);  // creates the folder and its parents

  int SaveItemToFile(tXJItem* aitem, const std::string& afn, const std::string& aname) override;
  int LoadMeta(const std::string& afn) override;
  int SaveAllToFiles() override;
  int SaveAllToSingleFile(const std::string& afn) override;
  int SavetoDB(tXJItem* aitem, const std::string& aname) override;
  std::string LoadItemFromFile(const std::string& afn, const std::string& aname) override;

  std::string CheckPath(const std::string& afn, const std::string& aExt = ".json");
  std::string GetFN(const std::string& aname, const std::string& aExt = {}, const std::string& afolder = {});
  std::unique_ptr<TStringList> INIGetNames(const std::string& afn);
  std::string INIReadJson(const std::string& afn, const std::string& aname);
  bool INIWriteItem(const std::string& afn, tXJItem* aitem);

 private:
  std::string Ffolder;
};

// Mirrors the JSON layer's switches; `log` also switches the class loggers
// of the engine's classes.
class tXJGlobalSettings : public TObject {
  MIRELS_CLASS(tXJGlobalSettings)
 public:
  tXJGlobalSettings();
  bool log() const { return Flog; }
  bool logonlyExcluded() const { return FlogonlyExcluded; }
  bool logEvents() const { return FlogEvents; }
  bool ExComps() const { return FExComps; }
  void setlog(bool v);
  void setlogonlyexcluded(bool v);
  void setlogevents(bool v);
  void setExComps(bool v);

 private:
  bool Flog = false;
  bool FlogonlyExcluded = false;
  bool FlogEvents = false;
  bool FExComps = false;
};

// The class names whose loggers `setlog` switches, in order.
extern const char* const kXJsonLoggerClasses[6];

// The logging layer installs this to set a class logger's `enable` setting;
// until then `setlog` changes only the switches of this layer.
void SetXJsonLoggerSwitch(std::function<void(std::string_view className, bool enable)> fn);

// The settings module's start: a settings object, then logging off.
void XJsonSettingsStart();
void SetXjGlobals(std::unique_ptr<tXJGlobalSettings> settings);

}  // namespace mirels
