// The file side of the path store: dated backup folders, the lists saved as
// text files, and their reloading from a folder.
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "core/datetime.h"
#include "core/text.h"
#include "ide/backupfolders.h"
#include "ide/pathman.h"

namespace mirels {

namespace fs = std::filesystem;

namespace {

const char kSep = static_cast<char>(fs::path::preferred_separator);

fs::path LocalPath(const std::string& utf8) { return fs::path(std::u8string(utf8.begin(), utf8.end())); }

bool FolderExists(const std::string& p) {
  std::error_code ec;
  return fs::is_directory(LocalPath(p), ec);
}

bool FileExists(const std::string& p) {
  std::error_code ec;
  return fs::is_regular_file(LocalPath(p), ec);
}

// A folder joined to a name with exactly one separator, however the folder
// ends.
std::string JoinOne(const std::string& dir, const std::string& name) {
  std::string d = dir;
  while (!d.empty() && (d.back() == '/' || d.back() == kSep)) d.pop_back();
  return d + kSep + name;
}

// A list name comes from a registry key name, which may hold characters that
// are separators or not allowed in a file name here. They become "_", so the
// file always stays inside its folder.
std::string SafeFileName(const std::string& name) {
  std::string out;
  out.reserve(name.size());
  for (char ch : name) {
    unsigned char c = static_cast<unsigned char>(ch);
    bool bad = c < 0x20 || ch == '/' || ch == '\\' || ch == ':' || ch == '*' || ch == '?' || ch == '"' || ch == '<' ||
               ch == '>' || ch == '|';
    out += bad ? '_' : ch;
  }
  return out;
}

}  // namespace

std::string tpathman::DefaultSaveFolder() { return backupfolders::BesideExecutable("DelphiPaths"); }

std::string tpathman::GetBackupDir(bool MarkAUto) {
  std::string name = FormatDateTime("dddd d mmm h-n", Now());
  if (MarkAUto) name = "AUTO " + name;
  std::string base = JoinOne(FRootBackupFolder, SafeFileName(name));
  std::string candidate = base;
  for (int n = 1; FolderExists(candidate);) candidate = base + "_" + std::to_string(++n);
  backupfolders::ForceDirectories(candidate);
  return candidate;
}

std::string tpathman::GetBackupfn(const std::string& adir, const std::string& aname) const {
  std::string base = JoinOne(adir, SafeFileName(aname));
  std::string candidate = base + ".txt";
  for (int n = 1; FileExists(candidate);) candidate = base + "_" + std::to_string(++n) + ".txt";
  return candidate;
}

std::string tpathman::BackupAll(bool markAuto, const std::string& afolder) {
  std::string folder = afolder.empty() ? GetBackupDir(markAuto) : afolder;
  for (auto& list : FPaths) list->SaveToFile(GetBackupfn(folder, list->Fname), true);
  FLastBackupFolder = folder;
  return folder;
}

std::string tpathman::SaveAll(bool AsList, const std::string& afolder) {
  std::string folder = afolder.empty() ? DefaultSaveFolder() : afolder;
  backupfolders::ForceDirectories(folder);
  quern().Send("Saveing to ", Variant(folder), xNormal);
  for (auto& list : FPaths) list->SaveToFile(GetBackupfn(folder, list->Fname), AsList);
  return folder;
}

bool tpathman::LoadFromFolder(const std::string& aFolder) {
  std::string folder = aFolder.empty() ? DefaultSaveFolder() : aFolder;
  std::string mask = JoinOne(folder, "*.txt");
  quern().Send("Loading", Variant(mask), xNormal);
  TStringList files;
  for (std::string& f : backupfolders::FileList(mask)) files.Add(std::move(f));
  quern().Send("Files", &files);
  bool any = false;
  for (const std::string& file : files) {
    std::string name = backupfolders::NameWithoutExt(file);
    if (tPathList* list = FindByName(name)) {
      if (list->LoadFromFile(file)) any = true;
      quern().Send("Loaded " + list->Fname, list->FPaths);
    } else {
      quern().Send("Could not find ", Variant(name), xNormal);
    }
  }
  return any;
}

bool tPathList::SaveToFile(const std::string& afn, bool asList) {
  try {
    std::string bytes;
    if (asList) {
      // One buffer of the right size, each entry appended in place.
      std::size_t size = 0;
      for (const std::string& entry : *FPaths) size += entry.size() + 2;
      std::string text;
      text.reserve(size);
      unsigned char high = 0;
      for (const std::string& entry : *FPaths) {
        for (char c : entry) high |= static_cast<unsigned char>(c);
        text += entry;
        text += "\r\n";
      }
      // Backups are in the ANSI code page; a path that it cannot hold is
      // written as UTF-8 with its mark instead of losing characters. ASCII
      // is the same bytes in both.
      if (high < 0x80)
        bytes = std::move(text);
      else
        bytes = FitsAnsi(text) ? Encoding::ANSI().Encode(text) : Encoding::UTF8().Encode(text);
    } else {
      bytes = FPathText;  // UTF-8 without a mark
    }
    {
      std::ofstream out(LocalPath(afn), std::ios::binary | std::ios::trunc);
      if (!out) return false;
      out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
      out.close();
      if (!out) return false;
    }
    if (!FileExists(afn)) return false;
    FLastSaveFN = afn;
    return true;
  } catch (...) {
    return false;
  }
}

std::string tPathList::SaveToFile(bool asList) {
  if (!Owner) return {};
  std::string fn = Owner->GetBackupfn(Owner->GetBackupDir(false), Fname);
  return SaveToFile(fn, asList) ? fn : std::string();
}

bool tPathList::LoadFromFile(const std::string& afn) {
  if (!FileExists(afn)) return false;
  std::ifstream in(LocalPath(afn), std::ios::binary);
  if (!in) return false;  // gone or unreadable between the test and the open
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A mark selects its encoding. Without one, text that is valid UTF-8 (what
  // this program writes) is read as UTF-8 and anything else as ANSI, so every
  // file reads back as it was written.
  std::string text;
  if (Encoding::FromBom(bytes))
    text = Encoding::Decode(bytes);
  else if (IsValidUtf8(bytes))
    text = bytes;
  else
    text = AnsiToUtf8(bytes);
  SetPathText(std::move(text));
  return true;
}

}  // namespace mirels
