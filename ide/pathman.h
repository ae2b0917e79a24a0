// The path store: the library search-path lists of one IDE version as they
// stand in the current user's registry (one list per target platform, plus
// the TMS WEB Core list), with their write-back, dated backup folders and
// text files.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/object.h"
#include "core/stringlist.h"

namespace mirels {

namespace platform {
class Registry;
}

class tpathman;

// Shows a message to the user; the shell implements it with a message box.
using TShowMessage = std::function<void(const std::string& text)>;
// Puts a text on the clipboard; the shell implements it.
using TSetClipboard = std::function<void(const std::string& text)>;

class tPathList : public TObject {
  MIRELS_CLASS(tPathList)
 public:
  tPathList();
  ~tPathList() override;
  tPathList(const tPathList&) = delete;
  tPathList& operator=(const tPathList&) = delete;

  const std::string& name() const { return Fname; }
  const TStringList& Paths() const { return *FPaths; }
  // The raw text, as read from the registry or loaded from a file.
  const std::string& PathText() const { return FPathText; }
  // Keeps the previous text in oldPathText and splits the new one at ';'.
  void SetPathText(std::string Value);
  // The entries joined with ';' again (not the stored raw text).
  std::string GetPathText() const;

  // Writes PathText to the value RegPair of the key RegKey, keeping the
  // value's type (an expandable string stays expandable); on failure shows
  // "SavetoREg failed: " with the reason and returns false.
  bool SavetoReg();
  // The entries each followed by CR LF when asList, else the raw text, handed
  // to the store's clipboard.
  void CopytoClipboard(bool asList) const;
  // "today 9:5", or "Monday 14 Dec at 16:30" on another day.
  std::string LoadedStr() const;

  // Writes the list to the file afn: one entry per line when asList, else
  // the raw text. True when the file exists afterwards.
  bool SaveToFile(const std::string& afn, bool asList);
  // Writes this list alone into a new backup folder; the file's full name,
  // or empty text when the write failed.
  std::string SaveToFile(bool asList);
  // Replaces the text by the content of the file afn; false when there is
  // no such file.
  bool LoadFromFile(const std::string& afn);

  TStringList* FPaths = nullptr;
  std::string FRegKey;
  std::string Fname;
  std::string FPathText;
  std::string FoldPathText;
  double FLastSaved = 0;
  tpathman* Owner = nullptr;
  double Floaded = 0;
  std::string FLastSaveFN;
  bool FChanged = false;
  bool FisWC = false;
  std::string FRegPair;
  // TMS WEB Core list only: the product paths that the reading appended to
  // "LibraryPaths". They belong to the product keys, so the write-back
  // leaves them out.
  std::string FProductText;
  // The value did not exist at reading: an empty list is not written as a
  // new empty value, so an unchanged list leaves the hive as it was.
  bool FValueMissing = false;
};

class tpathman : public TObject {
  MIRELS_CLASS(tpathman)
 public:
  // Without a registry the platform's current-user registry is used.
  explicit tpathman(platform::Registry* registry = nullptr);
  ~tpathman() override;
  tpathman(const tpathman&) = delete;
  tpathman& operator=(const tpathman&) = delete;

  const std::vector<std::unique_ptr<tPathList>>& Paths() const { return FPaths; }

  void GetFromReg();
  void GetFromRegWC();
  // Writes every list back; true only when every list was written.
  bool SaveAllToReg();
  tPathList* FindByName(const std::string& aname) const;
  int ChangedCount() const;
  void NotifyChanges() {}

  std::string GetBackupDir(bool MarkAUto);
  std::string GetBackupfn(const std::string& adir, const std::string& aname) const;
  std::string BackupAll(bool markAuto, const std::string& afolder);
  std::string SaveAll(bool AsList, const std::string& afolder);
  bool LoadFromFolder(const std::string& aFolder);

  // Where SavetoReg shows its failures.
  void SetShowMessage(TShowMessage sink) { showMessage_ = std::move(sink); }
  void ShowMessage(const std::string& text) const;
  void SetClipboard(TSetClipboard sink) { clipboard_ = std::move(sink); }
  void CopyToClipboard(const std::string& text) const {
    if (clipboard_) clipboard_(text);
  }
  // The hive the store reads and writes.
  platform::Registry& registry() const;

  // The folder DelphiPaths beside the executable.
  static std::string DefaultSaveFolder();

  std::vector<std::unique_ptr<tPathList>> FPaths;
  std::string FRegRoot = "Software\\Embarcadero\\BDS\\23.0\\Library";
  std::string FRootBackupFolder;
  bool FAutoBackup = true;
  std::string FLastBackupFolder;
  std::string FRegRootWC = "Software\\tmssoftware\\TMS WEB Core";
  std::string FRegRootTMS = "Software\\tmssoftware";

 private:
  platform::Registry* registry_ = nullptr;
  TShowMessage showMessage_;
  TSetClipboard clipboard_;
};

}  // namespace mirels
