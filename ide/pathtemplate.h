// Path templates (module LibraryPathsU): an INI file of folders for all
// platforms, groups of platforms and single platforms, with additions per
// IDE product version.
//
//   [profile]          29=False   -> the template does not apply to version 29
//   [common]           C:\lib;Search
//   [win32]            C:\vcl=Browse
//   [win32-29]         C:\only\for\29
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "core/object.h"
#include "ide/librarypaths.h"

namespace mirels {

class TLibraryPathTemplate : public TObject {
  MIRELS_CLASS(TLibraryPathTemplate)
 public:
  TLibraryPathTemplate();
  TLibraryPathTemplate(const TLibraryPathTemplate&) = delete;
  TLibraryPathTemplate& operator=(const TLibraryPathTemplate&) = delete;
  ~TLibraryPathTemplate() override;

  // Fills the lists from a template file for one product version; a missing
  // file, or a "profile" value other than "True", changes nothing.
  void Load(const std::string& fileName, int productVersion);

  TLibraryPaths* Common() const { return FCommon.get(); }
  TLibraryPaths* CommonFMX() const { return FCommonFMX.get(); }
  TLibraryPaths* CommonVCL() const { return FCommonVCL.get(); }
  TLibraryPaths* Win32() const { return FWin32.get(); }
  TLibraryPaths* Win64() const { return FWin64.get(); }
  TLibraryPaths* OSX32() const { return FOSX32.get(); }
  TLibraryPaths* OSX64() const { return FOSX64.get(); }
  TLibraryPaths* OSXARM64() const { return FOSXARM64.get(); }
  TLibraryPaths* IOS32() const { return FIOS32.get(); }
  TLibraryPaths* IOS64() const { return FIOS64.get(); }
  TLibraryPaths* IOSSimulator() const { return FIOSSimulator.get(); }
  TLibraryPaths* Android32() const { return FAndroid32.get(); }
  TLibraryPaths* Android64() const { return FAndroid64.get(); }
  TLibraryPaths* Linux64() const { return FLinux64.get(); }

  std::unique_ptr<TLibraryPaths> FCommon, FCommonFMX, FCommonVCL, FWin32, FWin64, FOSX32, FOSX64, FOSXARM64, FIOS32,
      FIOS64, FAndroid32, FIOSSimulator, FLinux64, FAndroid64;

 private:
  bool ValidateProductVersion(const std::string& fileName, int productVersion) const;
  void LoadSection(const std::string& fileName, const std::string& section, TLibraryPaths& list, bool append);
};

}  // namespace mirels
