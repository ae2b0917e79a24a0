// Identity of the installed versions, the list of them, and the platform
// table.
#include "ide/installations.h"

#include <charconv>
#include <stdexcept>

#include "core/reflectlist.h"
#include "ide/hostaccess.h"
#include "ide/idetext.h"
#include "ide/logging.h"

namespace mirels {

using namespace idetext;

namespace {

// Three spellings of one platform. GetLibraryName and LibraryNames give out the first, the second
// replaces $(Platform) and heads the sections of an export, and GetLibraryRegistryName gives out
// the third. They can differ in more than case: "iOS32", "iosdevice32", "iOSDevice32".
struct LibraryRow {
  const char* displayName;
  const char* platformName;
  const char* registryName;
};

// The enumeration value is the index, so the rows must stand in the order of TDelphiLibrary:
// dlIOS32 is 2 and takes the third row. A missing row would still compile and leave null pointers
// at the end, from which no std::string may be built.
constexpr LibraryRow kLibraries[kDelphiLibraryCount] = {
    {"Android32", "android32", "Android32"},
    {"Android64", "android64", "Android64"},
    {"iOS32", "iosdevice32", "iOSDevice32"},
    {"iOS64", "iosdevice64", "iOSDevice64"},
    {"iOSSimulator", "iossimulator", "iOSSimulator"},
    {"OSX32", "osx32", "OSX32"},
    {"OSX64", "osx64", "OSX64"},
    {"OSXARM64", "osxarm64", "OSXARM64"},
    {"Win32", "win32", "Win32"},
    {"Win64", "win64", "Win64"},
    {"Linux64", "linux64", "Linux64"},
};

// TDelphiLibrary has a fixed int type, so a cast can bring in any number; this check must come
// before kLibraries is indexed. 0 to 10 pass, -1 and 11 do not.
bool inRange(TDelphiLibrary library) { return library >= 0 && library < kDelphiLibraryCount; }

// The runtime's text-to-integer conversion with a default: leading blanks,
// an optional sign, decimal digits, nothing after them.
std::int32_t toIntDef(std::string_view text, std::int32_t def) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  // std::from_chars skips no blanks itself, so they go first. Only spaces are dropped; a leading
  // tab makes the text invalid.
  text.remove_prefix(i);
  // std::from_chars takes a minus sign but refuses a plus sign.
  if (!text.empty() && text[0] == '+') text.remove_prefix(1);
  if (text.empty()) return def;
  std::int32_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Both tests are needed: ec reports text without digits or a number too large for 32 bits, while
  // the end pointer reveals trailing text. "37.0" parses as 37 but stops at the dot, so the
  // default is returned.
  if (ec != std::errc() || end != text.data() + text.size()) return def;
  return value;
}

}  // namespace

const EnumInfo& TDelphiLibraryInfo() {
  // Names go by position, so they follow the order of the enumeration just as kLibraries does. The
  // static local is built on the first call, so it does not depend on the initialization order of
  // other source files.
  static const EnumInfo info{"TDelphiLibrary",
                             {"dlAndroid32", "dlAndroid64", "dlIOS32", "dlIOS64", "dlIOSimulator", "dlOSX32", "dlOSX64",
                              "dlOSXARM64", "dlWin32", "dlWin64", "dlLinux64"}};
  return info;
}

// ---------------------------------------------------------------------------
// TDelphiInstallation: identity

TDelphiInstallation::TDelphiInstallation(std::string registryKey) : FRegistryKey(std::move(registryKey)) {
  // The tables and lists start out empty and nothing is read from the registry here; Load and
  // LoadLibraries do that later.
  FEnvironmentVariables = std::make_unique<TEnvironmentVariables>();
  FSystemEnvironmentVariables = std::make_unique<TEnvironmentVariables>();
  CreateLibraryPaths();
  FLibraryPathType = dlpSearch;
}

TDelphiInstallation::~TDelphiInstallation() = default;

void TDelphiInstallation::CreateLibraryPaths() {
  // The loop holds the addresses of the owning pointers, so each assignment fills the field
  // itself. A platform left out would keep a null list, which Cleanup, Deduplicate and others
  // dereference unchecked. A second call would destroy the lists and leave pointers handed out by
  // Library dangling.
  for (auto* p : {&FLibraryAndroid32, &FLibraryAndroid64, &FLibraryIOS32, &FLibraryIOS64, &FLibraryIOSSimulator,
                  &FLibraryOSX32, &FLibraryOSX64, &FLibraryOSXARM64, &FLibraryWin32, &FLibraryWin64, &FLibraryLinux64})
    *p = std::make_unique<TLibraryPaths>();
}

std::int32_t TDelphiInstallation::ProductVersion() const {
  auto key = idehost::OpenKeyReadOnly(FRegistryKey);
  if (!key) return -1;
  return toIntDef(key->ReadString("ProductVersion"), -1);
}

std::string TDelphiInstallation::ProductName() const {
  // The index is the ProductVersion number: 12 is "Delphi 2009", 14 is "Delphi 2010", 29 is
  // "Delphi Athens". The null entries at 0 and 13 hold the places of numbers without a name, so
  // later names keep their index.
  static const char* const kNames[] = {
      nullptr,         "Delphi 1",     "Delphi 2",    "Delphi 3",      "Delphi 4",          "Delphi 5",
      "Delphi 6",      "Delphi 7",     "Delphi 8",    "Delphi 2005",   "Delphi 2006",       "Delphi 2007",
      "Delphi 2009",   nullptr,        "Delphi 2010", "Delphi XE",     "Delphi XE2",        "Delphi XE3",
      "Delphi XE4",    "Delphi XE5",   "Delphi XE6",  "Delphi XE7",    "Delphi XE8",        "Delphi Seattle",
      "Delphi Berlin", "Delphi Tokyo", "Delphi Rio",  "Delphi Sydney", "Delphi Alexandria", "Delphi Athens"};
  std::int32_t v = ProductVersion();
  // The lower bound matters because ProductVersion answers -1 on failure, which then comes out as
  // "Unknown Version -1". Null entries take the same way out.
  if (v >= 0 && v < static_cast<std::int32_t>(std::size(kNames)) && kNames[v]) return kNames[v];
  return Format("Unknown Version %d", {Variant(v)});
}

std::string TDelphiInstallation::RootPath() const {
  auto key = idehost::OpenKeyReadOnly(FRegistryKey);
  // An unreadable key gives an empty path, from which GetStudioVersion in turn derives 0.
  if (!key) return {};
  return IncludeTrailingBackslash(key->ReadString("RootDir"));
}

bool TDelphiInstallation::Installed() const {
  auto key = idehost::OpenKeyReadOnly(FRegistryKey);
  if (!key) return false;
  std::string app = key->ReadString("App");
  // The subkey alone does not count as installed: "App" must be filled in and its file must exist
  // at the time of the call.
  return !app.empty() && idehost::FileExists(app);
}

std::string TDelphiInstallation::GetBinPath() const {
  auto key = idehost::OpenKeyReadOnly(FRegistryKey);
  if (!key) return {};
  std::string app = key->ReadString("App");
  size_t slash = app.rfind('\\');
  // Cuts behind the last backslash: "C:\X\bin\app.exe" becomes "C:\X\bin\". A value without a
  // backslash has no folder part, so nothing of it is used.
  return IncludeTrailingBackslash(slash == std::string::npos ? std::string() : app.substr(0, slash + 1));
}

// The version comes from the last folder of the root path, not from ProductVersion:
// "C:\Studio\23.0\" gives "23.0", then "23", then 23. A folder name that is not a number gives 0.
std::int32_t TDelphiInstallation::GetStudioVersion() const {
  // The trailing backslash has to go first, otherwise the search below would find it and leave an
  // empty last part.
  std::string root = ExcludeTrailingBackslash(RootPath());
  size_t slash = root.rfind('\\');
  std::string last = slash == std::string::npos ? root : root.substr(slash + 1);
  size_t dot = last.rfind('.');
  // toIntDef refuses text after the digits, so the part from the last dot on is removed.
  if (dot != std::string::npos) last.erase(dot);
  return toIntDef(last, 0);
}

std::string TDelphiInstallation::GetShellFolderPath(int csidl) { return idehost::SpecialFolder(csidl); }

std::string TDelphiInstallation::GetDocumentFolder() { return IncludeTrailingBackslash(GetShellFolderPath(5)); }

std::string TDelphiInstallation::GetPublicDocumentFolder() { return IncludeTrailingBackslash(GetShellFolderPath(46)); }

namespace {
// `documents` must already end in a backslash, since the text is appended directly. "D:\Docs\", 23
// and "Bpl" give "D:\Docs\Embarcadero\Studio\23.0\Bpl"; a blank subfolder gives the version
// folder. The result has no trailing backslash in either case.
std::string bdsFolder(const std::string& documents, std::int32_t version, std::string_view subFolder) {
  std::string out = documents + "Embarcadero\\Studio\\" + std::to_string(version) + ".0\\";
  if (!IsBlank(subFolder)) out += std::string(subFolder) + "\\";
  return ExcludeTrailingBackslash(out);
}
}  // namespace

std::string TDelphiInstallation::GetBDSUserFolder(std::string_view subFolder) const {
  return bdsFolder(GetDocumentFolder(), GetStudioVersion(), subFolder);
}

std::string TDelphiInstallation::GetBDSPublicFolder(std::string_view subFolder) const {
  return bdsFolder(GetPublicDocumentFolder(), GetStudioVersion(), subFolder);
}

// ---------------------------------------------------------------------------
// Platform table

std::string TDelphiInstallation::GetLibraryName(TDelphiLibrary library) {
  // Out of range, only this name stays readable, for example "Unknown Library (11)"; the platform
  // and registry names are then empty.
  if (!inRange(library)) return "Unknown Library (" + std::to_string(static_cast<int>(library)) + ")";
  return kLibraries[library].displayName;
}

std::string TDelphiInstallation::GetLibraryPlatformName(TDelphiLibrary library) {
  return inRange(library) ? kLibraries[library].platformName : "";
}

std::string TDelphiInstallation::GetLibraryRegistryName(TDelphiLibrary library) {
  return inRange(library) ? kLibraries[library].registryName : "";
}

// The installation keeps ownership, so the pointer must not be deleted or outlive it. The list can
// be changed even through a const installation. A new platform needs a case here as well as a row
// in kLibraries, a list in CreateLibraryPaths and a name in TDelphiLibraryInfo.
TLibraryPaths* TDelphiInstallation::Library(TDelphiLibrary library) const {
  switch (library) {
    case dlAndroid32:
      return FLibraryAndroid32.get();
    case dlAndroid64:
      return FLibraryAndroid64.get();
    case dlIOS32:
      return FLibraryIOS32.get();
    case dlIOS64:
      return FLibraryIOS64.get();
    case dlIOSimulator:
      return FLibraryIOSSimulator.get();
    case dlOSX32:
      return FLibraryOSX32.get();
    case dlOSX64:
      return FLibraryOSX64.get();
    case dlOSXARM64:
      return FLibraryOSXARM64.get();
    case dlWin32:
      return FLibraryWin32.get();
    case dlWin64:
      return FLibraryWin64.get();
    case dlLinux64:
      return FLibraryLinux64.get();
  }
  return nullptr;
}

// The position of a name in the result equals its TDelphiLibrary value.
std::vector<std::string> TInstallationList::LibraryNames() {
  std::vector<std::string> out;
  for (const LibraryRow& row : kLibraries) out.emplace_back(row.displayName);
  return out;
}

// ---------------------------------------------------------------------------
// TInstallationList

void TInstallationList::Load() { GetDelphiInstallations(); }

void TInstallationList::GetDelphiInstallations() {
  auto root = idehost::OpenKeyReadOnly(kBDSKey);
  if (!root) return;
  std::vector<std::string> names = root->SubKeyNames();
  // The names are already copied into a vector, so the parent key can be released before the
  // subkeys are opened.
  root.reset();
  for (const std::string& name : names) {
    // The full path, such as "SOFTWARE\Embarcadero\BDS\23.0", becomes the installation's
    // FRegistryKey, which its identity methods open anew on each call. The handle below only tests
    // that the subkey opens; one that does not is skipped. Entries whose program is missing are
    // added too.
    std::string key = std::string(kBDSKey) + "\\" + name;
    if (auto k = idehost::OpenKeyReadOnly(key))
      FDelphiInstallationList.push_back(std::make_unique<TDelphiInstallation>(key));
  }
}

int TInstallationList::InstalledCount() const {
  int n = 0;
  // Each Installed call reads the registry and tests a file, so the result can differ from Count
  // and change between calls.
  for (const auto& i : FDelphiInstallationList)
    if (i->Installed()) ++n;
  return n;
}

TDelphiInstallation* TInstallationList::GetInstallation(int index) const {
  // The negative test must precede the cast to size_t, which would turn -1 into a huge index. The
  // index runs over all versions found, installed or not.
  if (index < 0 || index >= Count())
    throw std::out_of_range("Argument out of range: installation index " + std::to_string(index));
  return FDelphiInstallationList[static_cast<size_t>(index)].get();
}

// Ignores case and returns the first match in list order, still owned by the list. Each comparison
// reads the version from the registry again.
TDelphiInstallation* TInstallationList::FindInstallation(std::string_view productName) const {
  for (const auto& i : FDelphiInstallationList)
    if (SameText(i->ProductName(), productName)) return i.get();
  return nullptr;
}

bool TInstallationList::IsProcessRunning(std::string_view name) { return idehost::ProcessCount(name) > 0; }

int TInstallationList::ProcessCount(std::string_view name) { return idehost::ProcessCount(name); }

bool TInstallationList::IsDelphiRunning() const {
  // The test goes by program name alone, so it does not tell which of the installations is
  // running.
  bool running = IsProcessRunning("bds.exe");
  LoggingU::Debug("IsDelphiRunning", running ? "True" : "False");
  return running;
}

int TInstallationList::DelphiRunCount() const { return ProcessCount("bds.exe"); }

// ---------------------------------------------------------------------------
// Member tables

MIRELS_DEFINE_CLASS(TDelphiInstallation, "InstallationsU", TObject) {
  using I = TDelphiInstallation;
  // Names and member pointers are paired by hand. A pointer to a different member of the same type
  // would compile and show the wrong data under that name.
  c.field("FRegistryKey", &I::FRegistryKey);
  // The owning pointers are listed as private although the C++ fields are public, which they are
  // only for this table.
  reflect::OwnedObject(c, "FEnvironmentVariables", &I::FEnvironmentVariables, MemberKind::Field, Visibility::Private);
  reflect::OwnedObject(c, "FSystemEnvironmentVariables", &I::FSystemEnvironmentVariables, MemberKind::Field,
                       Visibility::Private);
  reflect::OwnedObject(c, "FLibraryAndroid32", &I::FLibraryAndroid32, MemberKind::Field, Visibility::Private);
  reflect::OwnedObject(c, "FLibraryAndroid64", &I::FLibraryAndroid64, MemberKind::Field, Visibility::Private);
  reflect::OwnedObject(c, "FLibraryIOS32", &I::FLibraryIOS32, MemberKind::Field, Visibility::Private);
  reflect::OwnedObject(c, "FLibraryIOS64", &I::FLibraryIOS64, MemberKind::Field, Visibility::Private);
  reflect::OwnedObject(c, "FLibraryIOSSimulator", &I::FLibraryIOSSimulator, MemberKind::Field, Visibility::Private);
  reflect::OwnedObject(c, "FLibraryOSX32", &I::FLibraryOSX32, MemberKind::Field, Visibility::Private);
  reflect::OwnedObject(c, "FLibraryOSX64", &I::FLibraryOSX64, MemberKind::Field, Visibility::Private);
  reflect::OwnedObject(c, "FLibraryOSXARM64", &I::FLibraryOSXARM64, MemberKind::Field, Visibility::Private);
  reflect::OwnedObject(c, "FLibraryWin32", &I::FLibraryWin32, MemberKind::Field, Visibility::Private);
  reflect::OwnedObject(c, "FLibraryWin64", &I::FLibraryWin64, MemberKind::Field, Visibility::Private);
  reflect::OwnedObject(c, "FLibraryLinux64", &I::FLibraryLinux64, MemberKind::Field, Visibility::Private);
  Enum(c.field("FLibraryPathType", &I::FLibraryPathType), TLibraryPathTypeInfo());

  // These four have no setter: they are computed from the registry on each read.
  c.property("Installed", &I::Installed);
  c.property("ProductVersion", &I::ProductVersion);
  c.property("ProductName", &I::ProductName);
  c.property("RootPath", &I::RootPath);

  // The null setter makes the property read-only; the argument is written out because the
  // visibility follows it.
  c.property("EnvironmentVariables", &I::EnvironmentVariables, nullptr, Visibility::Public);
  c.property("SystemEnvironmentVariables", &I::SystemEnvironmentVariables, nullptr, Visibility::Public);
  // The library texts below depend on this value: they read and replace only the entries of the
  // current kind, so set it before using them.
  Enum(c.property("LibraryPathType", &I::LibraryPathType, &I::SetLibraryPathType, Visibility::Public),
       TLibraryPathTypeInfo());
  c.property("LibraryWin32", &I::LibraryWin32, &I::SetLibraryWin32, Visibility::Public);
  c.property("LibraryWin64", &I::LibraryWin64, &I::SetLibraryWin64, Visibility::Public);
  c.property("LibraryOSX32", &I::LibraryOSX32, &I::SetLibraryOSX32, Visibility::Public);
  c.property("LibraryOSX64", &I::LibraryOSX64, &I::SetLibraryOSX64, Visibility::Public);
  c.property("LibraryOSXARM64", &I::LibraryOSXARM64, &I::SetLibraryOSXARM64, Visibility::Public);
  c.property("LibraryAndroid32", &I::LibraryAndroid32, &I::SetLibraryAndroid32, Visibility::Public);
  c.property("LibraryAndroid64", &I::LibraryAndroid64, &I::SetLibraryAndroid64, Visibility::Public);
  c.property("LibraryIOS32", &I::LibraryIOS32, &I::SetLibraryIOS32, Visibility::Public);
  c.property("LibraryIOS64", &I::LibraryIOS64, &I::SetLibraryIOS64, Visibility::Public);
  c.property("LibraryIOSSimulator", &I::LibraryIOSSimulator, &I::SetLibraryIOSSimulator, Visibility::Public);
  c.property("LibraryLinux64", &I::LibraryLinux64, &I::SetLibraryLinux64, Visibility::Public);
}

MIRELS_DEFINE_CLASS(TInstallationList, "InstallationsU", TObject) {
  reflect::OwnedList(c, "FDelphiInstallationList", &TInstallationList::FDelphiInstallationList, MemberKind::Field,
                     Visibility::Private);
  // The same vector as the private field above, listed a second time as a published property;
  // there is no second copy to keep in step.
  reflect::OwnedList(c, "DelphiInstallationList", &TInstallationList::FDelphiInstallationList, MemberKind::Property,
                     Visibility::Published);
}

}  // namespace mirels
