/*
 * Fills lists of library paths, common ones and ones per platform, from the sections of an ini
 * file. Load first checks that the file accepts the product version, then reads two sections into
 * each list it handles: the general one, which replaces the content, and the one for that version,
 * which adds to it. LoadSection splits each line into a path and a kind. The class table at the
 * end exposes the lists by name.
 */
#include "ide/pathtemplate.h"

#include <filesystem>

#include "core/inifile.h"
#include "core/reflectlist.h"
#include "core/stringlist.h"
#include "ide/idetext.h"

namespace mirels {

using namespace idetext;

// Creates the lists up front, because Load dereferences their pointers without a test.
TLibraryPathTemplate::TLibraryPathTemplate() {
  for (auto* p : {&FCommon, &FCommonFMX, &FCommonVCL, &FWin32, &FWin64, &FOSX32, &FOSX64, &FOSXARM64, &FIOS32, &FIOS64,
                  &FAndroid32, &FIOSSimulator, &FLinux64, &FAndroid64})
    *p = std::make_unique<TLibraryPaths>();
}

TLibraryPathTemplate::~TLibraryPathTemplate() = default;

bool TLibraryPathTemplate::ValidateProductVersion(const std::string& fileName, int productVersion) const {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(fileName, ec)) return false;
  TMemIniFile ini(fileName);
  // A version without an entry counts as accepted, since the default is "True"; it takes an entry
  // with another value to exclude it.
  return SameText(ini.ReadString("profile", std::to_string(productVersion), "True"), "True");
}

void TLibraryPathTemplate::Load(const std::string& fileName, int productVersion) {
  // Leaving here keeps whatever the lists held before, as clearing starts only in LoadSection.
  if (!ValidateProductVersion(fileName, productVersion)) return;
  const std::pair<const char*, TLibraryPaths*> sections[] = {
      {"common", FCommon.get()},        {"common-fmx", FCommonFMX.get()},
      {"common-vcl", FCommonVCL.get()}, {"win32", FWin32.get()},
      {"win64", FWin64.get()},          {"osx32", FOSX32.get()},
      {"osx64", FOSX64.get()},          {"ios32", FIOS32.get()},
      {"ios64", FIOS64.get()},          {"iossimulator", FIOSSimulator.get()},
      {"android32", FAndroid32.get()},  {"android64", FAndroid64.get()},
      {"linux64", FLinux64.get()},
  };
  for (const auto& [name, list] : sections) {
    // The order matters, because the first call clears the list. For version 23 "win32" is read
    // first, then "win32-23" is appended.
    LoadSection(fileName, name, *list, false);
    LoadSection(fileName, std::string(name) + "-" + std::to_string(productVersion), *list, true);
  }
}

void TLibraryPathTemplate::LoadSection(const std::string& fileName, const std::string& section, TLibraryPaths& list,
                                       bool append) {
  if (!append) list.Clear(dlpAll);
  std::error_code ec;
  if (std::filesystem::is_regular_file(fileName, ec)) {
    TMemIniFile ini(fileName);
    TStringList lines;
    ini.ReadSectionValues(section, lines);
    for (const std::string& line : lines) {
      std::string path, kind;
      size_t semi = line.find(';');
      size_t eq = line.find('=');
      // A semicolon takes precedence over an equals sign: "a=b;c" gives path "a=b" and kind "c",
      // while "a=b" alone gives path "a" and kind "b". Equals signs are dropped from a kind that
      // follows a semicolon, so "a;c=" also gives "c".
      if (semi != std::string::npos) {
        path = line.substr(0, semi);
        kind = line.substr(semi + 1);
        std::erase(kind, '=');
      } else if (eq == std::string::npos) {
        path = line;
      } else {
        path = line.substr(0, eq);
        kind = line.substr(eq + 1);
      }
      list.Add(path, kind.empty() ? dlpNone : TLibraryPath::PathTypeFromString(kind), false);
    }
  }
  // Runs after each section, so appended entries are sorted in with the general ones.
  list.Sort();
}

MIRELS_DEFINE_CLASS(TLibraryPathTemplate, "LibraryPathsU", TObject) {
  using T = TLibraryPathTemplate;
  const std::pair<const char*, std::unique_ptr<TLibraryPaths> T::*> fields[] = {
      {"FCommon", &T::FCommon},   {"FCommonFMX", &T::FCommonFMX}, {"FCommonVCL", &T::FCommonVCL},
      {"FWin32", &T::FWin32},     {"FWin64", &T::FWin64},         {"FOSX32", &T::FOSX32},
      {"FOSX64", &T::FOSX64},     {"FOSXARM64", &T::FOSXARM64},   {"FIOS32", &T::FIOS32},
      {"FIOS64", &T::FIOS64},     {"FAndroid32", &T::FAndroid32}, {"FIOSSimulator", &T::FIOSSimulator},
      {"FLinux64", &T::FLinux64}, {"FAndroid64", &T::FAndroid64},
  };
  for (const auto& [name, ptr] : fields) reflect::OwnedObject(c, name, ptr, MemberKind::Field, Visibility::Private);
  c.property("Common", &T::Common, nullptr, Visibility::Public);
  c.property("CommonFMX", &T::CommonFMX, nullptr, Visibility::Public);
  c.property("CommonVCL", &T::CommonVCL, nullptr, Visibility::Public);
  c.property("Win32", &T::Win32, nullptr, Visibility::Public);
  c.property("Win64", &T::Win64, nullptr, Visibility::Public);
  c.property("OSX32", &T::OSX32, nullptr, Visibility::Public);
  c.property("OSX64", &T::OSX64, nullptr, Visibility::Public);
  c.property("OSXARM64", &T::OSXARM64, nullptr, Visibility::Public);
  c.property("IOS32", &T::IOS32, nullptr, Visibility::Public);
  c.property("IOS64", &T::IOS64, nullptr, Visibility::Public);
  c.property("IOSSimulator", &T::IOSSimulator, nullptr, Visibility::Public);
  c.property("Android32", &T::Android32, nullptr, Visibility::Public);
  c.property("Android64", &T::Android64, nullptr, Visibility::Public);
  c.property("Linux64", &T::Linux64, nullptr, Visibility::Public);
}

}  // namespace mirels
