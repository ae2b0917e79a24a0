// Applying path templates to an installation, and exporting and importing
// its library lists as INI text.
#include <filesystem>

#include "core/inifile.h"
#include "core/stringlist.h"
#include "ide/idetext.h"
#include "ide/installations.h"
#include "ide/logging.h"
#include "ide/pathtemplate.h"

namespace mirels {

using namespace idetext;

int TDelphiInstallation::ApplyTemplatePaths(const TLibraryPaths& source, TLibraryPaths& target) {
  int added = 0;
  for (const auto& entry : source.Items()) {
    if (target.Add(entry->Path(), entry->PathType(), true) == -1) continue;
    LoggingU::Log("Template path \"%s (%s)\" has been added.",
                  {Variant(entry->Path()), Variant(TLibraryPath::PathTypeToString(entry->PathType()))});
    ++added;
  }
  return added;
}

int TDelphiInstallation::Apply(const TLibraryPathTemplate& t) {
  const std::pair<TDelphiLibrary, std::vector<const TLibraryPaths*>> feeds[] = {
      {dlAndroid32, {t.Common(), t.CommonFMX(), t.Android32()}},
      {dlIOS32, {t.Common(), t.CommonFMX(), t.IOS32()}},
      {dlIOS64, {t.Common(), t.CommonFMX(), t.IOS64()}},
      {dlIOSimulator, {t.Common(), t.CommonFMX(), t.IOSSimulator()}},
      {dlOSX32, {t.Common(), t.CommonFMX(), t.OSX32()}},
      {dlWin32, {t.Common(), t.CommonFMX(), t.CommonVCL(), t.Win32()}},
      {dlWin64, {t.Common(), t.CommonFMX(), t.CommonVCL(), t.Win64()}},
      {dlLinux64, {t.Common(), t.CommonFMX(), t.Linux64()}},
  };
  int total = 0;
  for (const auto& [library, sources] : feeds)
    for (const TLibraryPaths* source : sources) total += ApplyTemplatePaths(*source, *Library(library));
  LoggingU::Log("Template applied %d path(s)", {Variant(total)});
  return total;
}

int TDelphiInstallation::Apply(const std::string& fileName) {
  TLibraryPathTemplate t;
  t.Load(fileName, ProductVersion());
  return Apply(t);
}

// The new export is written beside the old one and renamed over it (by the
// INI file's own writing), so a failed write leaves the earlier export
// instead of no file at all.
void TDelphiInstallation::ExportLibrary(const std::string& fileName) const {
  TMemIniFile doc(fileName);
  doc.Clear();
  for (int i = 0; i < kDelphiLibraryCount; ++i) {
    auto library = static_cast<TDelphiLibrary>(i);
    std::vector<std::pair<std::string, std::string>> keys;
    keys.reserve(static_cast<size_t>(Library(library)->Count()));
    for (const auto& entry : Library(library)->Items())
      keys.emplace_back(entry->Path() + ";" + TLibraryPath::PathTypeToString(entry->PathType()), "");
    doc.WriteStrings(GetLibraryPlatformName(library), keys);
  }
  doc.UpdateFile();
}

// Sections are read by display name ("iOS32") and, where it differs, by the
// platform name that the export writes ("iosdevice32"), so that every list
// of an export comes back.
void TDelphiInstallation::ImportLibrary(const std::string& fileName) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(fileName, ec)) return;
  TMemIniFile doc(fileName);
  TStringList keys;
  for (int i = 0; i < kDelphiLibraryCount; ++i) {
    auto library = static_cast<TDelphiLibrary>(i);
    std::vector<std::string> sections = {GetLibraryName(library)};
    if (!SameText(GetLibraryPlatformName(library), GetLibraryName(library)))
      sections.push_back(GetLibraryPlatformName(library));
    for (const std::string& section : sections) {
      doc.ReadSection(section, keys);
      for (const std::string& key : keys) {
        size_t semi = key.find(';');
        if (semi == std::string::npos)
          AddPath(key, library, dlpNone);
        else
          AddPath(key.substr(0, semi), library, TLibraryPath::PathTypeFromString(key.substr(semi + 1)));
      }
    }
  }
}

}  // namespace mirels
