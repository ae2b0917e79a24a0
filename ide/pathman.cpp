#include "ide/pathman.h"

#include <exception>
#include <stdexcept>

#include "core/datetime.h"
#include "core/reflectlist.h"
#include "core/text.h"
#include "ide/backupfolders.h"
#include "ide/hostaccess.h"
#include "platform/registry.h"

namespace mirels {

MIRELS_DEFINE_CLASS(tPathList, "PathManU", TObject) {
  using L = tPathList;
  c.fieldWithProperty("FPaths", "Paths", &L::FPaths, NoSetter);
  c.fieldWithProperty("FRegKey", "RegKey", &L::FRegKey);
  c.fieldWithProperty("Fname", "name", &L::Fname);
  c.fieldWithProperty("FPathText", "PathText", &L::FPathText, &L::SetPathText);
  c.fieldWithProperty("FoldPathText", "oldPathText", &L::FoldPathText);
  c.fieldWithProperty("FLastSaved", "LastSaved", &L::FLastSaved, nullptr, "TDateTime");
  c.field("FOwner", &L::Owner).setObject = nullptr;  // set by the store only
  c.fieldWithProperty("Floaded", "loaded", &L::Floaded, nullptr, "TDateTime");
  c.fieldWithProperty("FLastSaveFN", "LastSaveFN", &L::FLastSaveFN);
  c.fieldWithProperty("FChanged", "Changed", &L::FChanged);
  c.fieldWithProperty("FisWC", "isWC", &L::FisWC);
  c.fieldWithProperty("FRegPair", "RegPair", &L::FRegPair);
  c.property("LoadedStr", &L::LoadedStr);
}

MIRELS_DEFINE_CLASS(tpathman, "PathManU", TObject) {
  using P = tpathman;
  // A list that joins the store through its table belongs to the store.
  auto adopt = [](P& store, tPathList& list) { list.Owner = &store; };
  reflect::OwnedList(c, "FPaths", &P::FPaths, MemberKind::Field, Visibility::Private, adopt);
  reflect::OwnedList(c, "Paths", &P::FPaths, MemberKind::Property, Visibility::Published, adopt);
  c.fieldWithProperty("FRegRoot", "RegRoot", &P::FRegRoot);
  c.fieldWithProperty("FRootBackupFolder", "RootBackupFolder", &P::FRootBackupFolder);
  c.fieldWithProperty("FAutoBackup", "AutoBackup", &P::FAutoBackup);
  c.fieldWithProperty("FLastBackupFolder", "LastBackupFolder", &P::FLastBackupFolder);
  c.fieldWithProperty("FRegRootWC", "RegRootWC", &P::FRegRootWC);
  c.fieldWithProperty("FRegRootTMS", "RegRootTMS", &P::FRegRootTMS);
}

// ---------------------------------------------------------------------------
// tPathList

tPathList::tPathList() : FPaths(new TStringList()) {
  // Only ';' separates entries: spaces belong to the paths.
  FPaths->SetDelimiter(';');
  FPaths->SetStrictDelimiter(true);
}

tPathList::~tPathList() { delete FPaths; }

void tPathList::SetPathText(std::string Value) {
  FoldPathText = std::move(FPathText);
  FPathText = std::move(Value);
  FPaths->SetDelimitedText(FPathText);
}

std::string tPathList::GetPathText() const { return FPaths->DelimitedText(); }

bool tPathList::SavetoReg() {
  try {
    if (FRegKey.empty())
      // The key did not open at reading time; writing into the root of the
      // hive instead would be wrong, so this is a failed write.
      throw std::runtime_error("The registry key of the list \"" + Fname + "\" was not found");
    std::string text = FPathText;
    // The product paths were appended at reading; storing them in
    // "LibraryPaths" would add them once more at every reading.
    if (FisWC && !FProductText.empty() && text.size() >= FProductText.size() &&
        text.compare(text.size() - FProductText.size(), FProductText.size(), FProductText) == 0)
      text.resize(text.size() - FProductText.size());
    // Never created: a key that has gone since the reading makes the write fail.
    auto key = idehost::OpenKey(FRegKey, false, Owner ? &Owner->registry() : nullptr);
    if (!key) throw std::runtime_error("Registry key not found: " + FRegKey);
    // An empty list whose value did not exist stays without one.
    if (!(FValueMissing && text.empty() && !key->ValueExists(FRegPair))) key->WriteString(FRegPair, text);
    FLastSaved = Now();
    quern().Send("Wrote to reg " + FRegKey + ">" + FRegPair, Variant(text), xNormal);
    if (Owner) Owner->NotifyChanges();
    return true;
  } catch (const std::exception& e) {
    std::string message = std::string("SavetoREg failed: ") + e.what();
    if (Owner)
      Owner->ShowMessage(message);
    else
      quern().error("SavetoReg", Variant(message), xError);
    return false;
  }
}

void tPathList::CopytoClipboard(bool asList) const {
  if (!Owner) return;
  if (!asList) {
    Owner->CopyToClipboard(FPathText);
    return;
  }
  std::string text;
  for (const std::string& entry : *FPaths) text += entry + "\r\n";
  Owner->CopyToClipboard(text);
}

std::string tPathList::LoadedStr() const {
  if (IsSameDay(Floaded, Now())) return "today " + FormatDateTime("h:n", Floaded);
  return FormatDateTime("dddd d mmm \"at\" h:n", Floaded);
}

// ---------------------------------------------------------------------------
// tpathman

tpathman::tpathman(platform::Registry* registry) : registry_(registry) {
  FRootBackupFolder = backupfolders::BesideExecutable("Backups");
  backupfolders::ForceDirectories(FRootBackupFolder);
}

tpathman::~tpathman() = default;

platform::Registry& tpathman::registry() const { return registry_ ? *registry_ : platform::CurrentUserRegistry(); }

void tpathman::ShowMessage(const std::string& text) const {
  if (showMessage_)
    showMessage_(text);
  else
    // Without a user interface the failure still must not pass unseen.
    quern().error("message", Variant(text), xError);
}

namespace {

// A value of a key that may be missing: empty text then.
std::string readString(const idehost::RegKey* key, std::string_view value) {
  return key ? key->ReadString(value) : std::string();
}

std::vector<std::string> subKeys(const std::string& path, platform::Registry* registry) {
  auto key = idehost::OpenKeyReadOnly(path, registry);
  return key ? key->SubKeyNames() : std::vector<std::string>{};
}

}  // namespace

void tpathman::GetFromReg() {
  FPaths.clear();
  for (const std::string& name : subKeys(FRegRoot, registry_)) {
    auto list = std::make_unique<tPathList>();
    list->Owner = this;
    auto key = idehost::OpenKeyReadOnly(FRegRoot + "\\" + name, registry_);
    list->FRegKey = key ? key->Path() : std::string();
    list->FRegPair = "Search Path";
    list->Fname = name;
    list->SetPathText(readString(key.get(), "Search Path"));
    list->FValueMissing = !key || !key->ValueExists("Search Path");
    list->Floaded = Now();
    FPaths.push_back(std::move(list));
  }
  GetFromRegWC();
  if (FAutoBackup) BackupAll(true, "");
}

void tpathman::GetFromRegWC() {
  try {
    auto list = std::make_unique<tPathList>();
    list->Owner = this;
    auto wc = idehost::OpenKeyReadOnly(FRegRootWC, registry_);
    list->FRegKey = wc ? wc->Path() : std::string();
    list->FRegPair = "LibraryPaths";
    list->Fname = "WEBCORE";
    std::string text = readString(wc.get(), "LibraryPaths");
    list->FValueMissing = !wc || !wc->ValueExists("LibraryPaths");
    wc.reset();

    TStringList products;
    for (std::string& p : subKeys(FRegRootTMS, registry_)) products.Add(std::move(p));
    quern().Send("TMS products", &products);
    std::string added;
    for (const std::string& product : products) {
      try {
        auto key = idehost::OpenKeyReadOnly(FRegRootTMS + "\\" + product, registry_);
        std::string web = readString(key.get(), "WebLibPath");
        if (!web.empty()) {
          quern().Send("Added Webcore paths for ", Variant(product), xNormal);
          added += ";" + web;
        }
      } catch (const std::exception&) {
        quern().Send("Nothing for", Variant(product), xNormal);
      }
    }
    list->FProductText = added;
    list->SetPathText(text + added);
    list->Floaded = Now();
    list->FisWC = true;
    FPaths.push_back(std::move(list));
  } catch (const std::exception& e) {
    quern().error("GetFromRecWC", Variant(std::string(e.what())), xError);
  }
}

bool tpathman::SaveAllToReg() {
  platform::RegistryBatch batch(registry());  // every list in one replace of the hive
  // Every list is written whatever the others did; the result tells whether
  // all of them were.
  bool all = true;
  for (auto& list : FPaths)
    if (!list->SavetoReg()) all = false;
  return all;
}

tPathList* tpathman::FindByName(const std::string& aname) const {
  for (const auto& list : FPaths)
    if (SameText(list->Fname, aname)) return list.get();
  return nullptr;
}

int tpathman::ChangedCount() const {
  int n = 0;
  for (const auto& list : FPaths)
    if (list->FChanged) ++n;
  return n;
}

}  // namespace mirels
