#include "ide/pathman.h"

#include <exception>
#include <stdexcept>

#include "ide/pathman_platform.h"
#include "platform/registry.h"

namespace mirels {

MIRELS_DEFINE_CLASS(tPathList, "PathManU", TObject) {
  c.field("FPaths", &tPathList::FPaths);
  c.field("FRegKey", &tPathList::FRegKey);
  c.field("Fname", &tPathList::Fname);
  c.field("FPathText", &tPathList::FPathText);
  c.field("FoldPathText", &tPathList::FoldPathText);
  c.field("FLastSaved", &tPathList::FLastSaved, Visibility::Private, "TDateTime");
  {
    // Described by hand: the store's class refers back to this one, so its
    // description must not be asked for while this one is being built.
    MemberInfo m;
    m.name = "FOwner";
    m.kind = MemberKind::Field;
    m.visibility = Visibility::Private;
    m.typeKind = TypeKind::Class;
    m.typeName = "tpathman";
    m.getObject = [](const void* o) -> TObject* { return static_cast<const tPathList*>(o)->Owner; };
    c.custom(std::move(m));
  }
  c.field("Floaded", &tPathList::Floaded, Visibility::Private, "TDateTime");
  c.field("FLastSaveFN", &tPathList::FLastSaveFN);
  c.field("FChanged", &tPathList::FChanged);
  c.field("FisWC", &tPathList::FisWC);
  c.field("FRegPair", &tPathList::FRegPair);
  c.property("Paths", [](const tPathList& l) { return l.FPaths; });
  c.property("RegKey", [](const tPathList& l) { return l.FRegKey; },
             [](tPathList& l, std::string v) { l.FRegKey = std::move(v); });
  c.property("name", [](const tPathList& l) { return l.Fname; },
             [](tPathList& l, std::string v) { l.Fname = std::move(v); });
  c.property("PathText", [](const tPathList& l) { return l.FPathText; },
             [](tPathList& l, std::string v) { l.SetPathText(std::move(v)); });
  c.property("oldPathText", [](const tPathList& l) { return l.FoldPathText; },
             [](tPathList& l, std::string v) { l.FoldPathText = std::move(v); });
  c.property("LastSaved", [](const tPathList& l) { return l.FLastSaved; },
             [](tPathList& l, double v) { l.FLastSaved = v; }, Visibility::Published, "TDateTime");
  c.property("loaded", [](const tPathList& l) { return l.Floaded; },
             [](tPathList& l, double v) { l.Floaded = v; }, Visibility::Published, "TDateTime");
  c.property("LastSaveFN", [](const tPathList& l) { return l.FLastSaveFN; },
             [](tPathList& l, std::string v) { l.FLastSaveFN = std::move(v); });
  c.property("Changed", [](const tPathList& l) { return l.FChanged; },
             [](tPathList& l, bool v) { l.FChanged = v; });
  c.property("isWC", [](const tPathList& l) { return l.FisWC; },
             [](tPathList& l, bool v) { l.FisWC = v; });
  c.property("RegPair", [](const tPathList& l) { return l.FRegPair; },
             [](tPathList& l, std::string v) { l.FRegPair = std::move(v); });
  c.property("LoadedStr", [](const tPathList& l) { return l.LoadedStr(); });
}

namespace {

// The store's lists as an object list, for dumps.
std::shared_ptr<ListAdapter> PathListsAdapter() {
  auto a = std::make_shared<ListAdapter>();
  a->count = [](const void* o) {
    return static_cast<std::int64_t>(static_cast<const tpathman*>(o)->FPaths.size());
  };
  a->itemObject = [](const void* o, std::int64_t i) -> TObject* {
    return static_cast<const tpathman*>(o)->FPaths.at(static_cast<size_t>(i)).get();
  };
  a->clear = [](void* o) { static_cast<tpathman*>(o)->FPaths.clear(); };
  a->addObject = [](void* o, TObject* item) {
    auto* list = dynamic_cast<tPathList*>(item);
    if (!list) {
      delete item;
      return;
    }
    list->Owner = static_cast<tpathman*>(o);
    static_cast<tpathman*>(o)->FPaths.emplace_back(list);
  };
  a->itemClass = ClassOf<tPathList>();
  a->itemTypeName = "tPathList";
  a->owning = true;
  return a;
}

MemberInfo PathsMember(MemberKind kind, Visibility vis, const ClassInfo* owner) {
  MemberInfo m;
  m.name = kind == MemberKind::Field ? "FPaths" : "Paths";
  m.kind = kind;
  m.visibility = vis;
  m.typeKind = TypeKind::Class;
  m.typeName = "TObjectList<tPathList>";
  m.owner = owner;
  m.items = PathListsAdapter();
  return m;
}

}  // namespace

MIRELS_DEFINE_CLASS(tpathman, "PathManU", TObject) {
  c.custom(PathsMember(MemberKind::Field, Visibility::Private, &c.info()));
  c.field("FRegRoot", &tpathman::FRegRoot);
  c.field("FRootBackupFolder", &tpathman::FRootBackupFolder);
  c.field("FAutoBackup", &tpathman::FAutoBackup);
  c.field("FLastBackupFolder", &tpathman::FLastBackupFolder);
  c.field("FRegRootWC", &tpathman::FRegRootWC);
  c.field("FRegRootTMS", &tpathman::FRegRootTMS);
  c.custom(PathsMember(MemberKind::Property, Visibility::Published, &c.info()));
  c.property("RegRoot", [](const tpathman& p) { return p.FRegRoot; },
             [](tpathman& p, std::string v) { p.FRegRoot = std::move(v); });
  c.property("RootBackupFolder", [](const tpathman& p) { return p.FRootBackupFolder; },
             [](tpathman& p, std::string v) { p.FRootBackupFolder = std::move(v); });
  c.property("AutoBackup", [](const tpathman& p) { return p.FAutoBackup; },
             [](tpathman& p, bool v) { p.FAutoBackup = v; });
  c.property("LastBackupFolder", [](const tpathman& p) { return p.FLastBackupFolder; },
             [](tpathman& p, std::string v) { p.FLastBackupFolder = std::move(v); });
  c.property("RegRootWC", [](const tpathman& p) { return p.FRegRootWC; },
             [](tpathman& p, std::string v) { p.FRegRootWC = std::move(v); });
  c.property("RegRootTMS", [](const tpathman& p) { return p.FRegRootTMS; },
             [](tpathman& p, std::string v) { p.FRegRootTMS = std::move(v); });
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
    platform::Registry& reg = Owner ? Owner->registry() : pathman_platform::CurrentUserRegistry();
    pathman_platform::WriteString(reg, FRegKey, FRegPair, text, FValueMissing);
    FLastSaved = pathman_platform::Now();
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
  if (pathman_platform::SameDay(Floaded, pathman_platform::Now()))
    return "today " + pathman_platform::FormatDateTime("h:n", Floaded);
  return pathman_platform::FormatDateTime("dddd d mmm \"at\" h:n", Floaded);
}

// ---------------------------------------------------------------------------
// tpathman

tpathman::tpathman(platform::Registry* registry) : registry_(registry) {
  FRootBackupFolder = pathman_platform::BesideExecutable("Backups");
  pathman_platform::ForceDirectories(FRootBackupFolder);
}

tpathman::~tpathman() = default;

platform::Registry& tpathman::registry() const {
  return registry_ ? *registry_ : pathman_platform::CurrentUserRegistry();
}

void tpathman::ShowMessage(const std::string& text) const {
  if (showMessage_)
    showMessage_(text);
  else
    // Without a user interface the failure still must not pass unseen.
    quern().error("message", Variant(text), xError);
}

void tpathman::GetFromReg() {
  FPaths.clear();
  platform::Registry& reg = registry();
  std::vector<std::string> names = pathman_platform::SubKeys(reg, FRegRoot);
  for (const std::string& name : names) {
    auto list = std::make_unique<tPathList>();
    list->Owner = this;
    std::string key = FRegRoot + "\\" + name;
    list->FRegKey = pathman_platform::OpenedPath(reg, key);
    list->FRegPair = "Search Path";
    list->Fname = name;
    list->SetPathText(pathman_platform::ReadString(reg, key, "Search Path"));
    list->FValueMissing = !pathman_platform::ValueExists(reg, key, "Search Path");
    list->Floaded = pathman_platform::Now();
    FPaths.push_back(std::move(list));
  }
  GetFromRegWC();
  if (FAutoBackup) BackupAll(true, "");
}

void tpathman::GetFromRegWC() {
  try {
    platform::Registry& reg = registry();
    auto list = std::make_unique<tPathList>();
    list->Owner = this;
    list->FRegKey = pathman_platform::OpenedPath(reg, FRegRootWC);
    list->FRegPair = "LibraryPaths";
    list->Fname = "WEBCORE";
    std::string text = pathman_platform::ReadString(reg, FRegRootWC, "LibraryPaths");
    list->FValueMissing = !pathman_platform::ValueExists(reg, FRegRootWC, "LibraryPaths");

    TStringList products;
    for (std::string& p : pathman_platform::SubKeys(reg, FRegRootTMS)) products.Add(std::move(p));
    quern().Send("TMS products", &products);
    std::string added;
    for (const std::string& product : products) {
      try {
        std::string web = pathman_platform::ReadString(reg, FRegRootTMS + "\\" + product, "WebLibPath");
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
    list->Floaded = pathman_platform::Now();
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
    if (pathman_platform::SameText(list->Fname, aname)) return list.get();
  return nullptr;
}

int tpathman::ChangedCount() const {
  int n = 0;
  for (const auto& list : FPaths)
    if (list->FChanged) ++n;
  return n;
}

}  // namespace mirels
