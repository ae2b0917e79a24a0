/*
 * Registers the members of the file service's classes under text names, splits a file's path into
 * levels, and translates between server addresses and folders. Text of "url=path" lines goes into
 * the path map's string list, and UpdatePathMap hangs a parsed item on each line that lacks one.
 * toPath and toURL read those items, not the lines, so a change to the lines has to be followed by
 * UpdatePathMap, as Load does. FsTypesStart must run before PathMap has a map to return.
 */
#include "app/fileservice/fs_types.h"

#include <filesystem>
#include <fstream>

#include "core/text.h"

namespace mirels {

namespace {
// Returns the member it was given, so the call can be wrapped around a registration in one
// statement.
MemberInfo& Local(MemberInfo& m) {
  m.attrs.notInRecords = true;
  return m;
}
}  // namespace

MIRELS_DEFINE_CLASS(TbsFile, "x.fs.types", TAO) {
  AOClass(c);
  c.field("FFullFN", &TbsFile::FFullFN);
  c.field("fExists", &TbsFile::fExists);
  Local(c.field("fChecktime", &TbsFile::fChecktime, Visibility::Private, "TDateTime"));
  Local(c.field("FWriteTime", &TbsFile::FWriteTime, Visibility::Private, "TDateTime"));
  Local(c.field("fcreatetime", &TbsFile::fcreatetime, Visibility::Private, "TDateTime"));
  Local(c.field("faccesstime", &TbsFile::faccesstime, Visibility::Private, "TDateTime"));
  c.field("FSize", &TbsFile::FSize);
  c.field("Fattr", &TbsFile::Fattr);
  c.field("FIsDir", &TbsFile::FIsDir);
  c.field("fonclient", &TbsFile::fonclient);
  c.field("fDownloaded", &TbsFile::fDownloaded);
  c.field("FError", &TbsFile::FError);
  c.field("Fdlskipped", &TbsFile::Fdlskipped);
  c.field("FWriteTimeS", &TbsFile::FWriteTimeS);
  c.field("FAccessTimeS", &TbsFile::FAccessTimeS);
  c.field("FCreateTimeS", &TbsFile::FCreateTimeS);
  c.field("FCheckTimeS", &TbsFile::FCheckTimeS);
  c.field("FsvWriteTime", &TbsFile::FsvWriteTime, Visibility::Private, "TDateTime");
  c.field("FsvAccessTime", &TbsFile::FsvAccessTime, Visibility::Private, "TDateTime");
  c.field("FsvCreateTime", &TbsFile::FsvCreateTime, Visibility::Private, "TDateTime");
  c.field("FsvCheckTime", &TbsFile::FsvCheckTime, Visibility::Private, "TDateTime");
  c.field("Furl", &TbsFile::Furl);
  c.field("Fext", &TbsFile::Fext);
  c.field("FParent", &TbsFile::FParent);
  c.field("fJustFN", &TbsFile::fJustFN);
  c.field("UIObject", &TbsFile::UIObject, Visibility::Public);
  c.property("WriteTime", &TbsFile::WriteTime, nullptr, Visibility::Public, "TDateTime");
  c.property("AccessTime", &TbsFile::AccessTime, nullptr, Visibility::Public, "TDateTime");
  c.property("CreateTime", &TbsFile::CreateTime, nullptr, Visibility::Public, "TDateTime");
  c.property("Checktime", &TbsFile::Checktime, nullptr, Visibility::Public, "TDateTime");
}

// These four parse the text members; the TDateTime fields such as FWriteTime are not consulted, so
// setting those does not change what is returned here.
TDateTime TbsFile::WriteTime() const { return StrToDateTime(FWriteTimeS); }
TDateTime TbsFile::AccessTime() const { return StrToDateTime(FAccessTimeS); }
TDateTime TbsFile::CreateTime() const { return StrToDateTime(FCreateTimeS); }
TDateTime TbsFile::Checktime() const { return StrToDateTime(FCheckTimeS); }

// With FFullFN "D:\data\a\b.txt" and RemoveRoot "D:\data", the rest is "a\b.txt" and the lines are
// "a\=a" and "a\b.txt=b.txt". A list passed in is emptied and reused; a null one is created.
void TbsFile::Strip(std::unique_ptr<TStringList>& alist, const std::string& RemoveRoot) const {
  if (!alist)
    alist = std::make_unique<TStringList>();
  else
    alist->Clear();
  std::string s = FFullFN;
  if (!RemoveRoot.empty()) {
    std::size_t p = FindText(s, RemoveRoot);
    if (p != std::string::npos) s.erase(p, RemoveRoot.size());
    // Without this, the backslash left behind by the root would produce an empty first level.
    if (!s.empty() && s[0] == '\\') s.erase(0, 1);
  }
  std::string prefix;
  std::string segment;
  for (char ch : s) {
    if (ch != '\\') {
      prefix += ch;
      segment += ch;
    } else {
      prefix += ch;
      // Two backslashes in a row make an empty segment; it is kept, so the
      // lines still show every level of the text.
      alist->Add(prefix + "=" + segment);
      segment.clear();
    }
  }
  // The last line's name comes from the full path, not from the shortened text, so it survives
  // when the root is the whole path: "D:\data" with root "D:\data" gives "=data".
  std::size_t slash = FFullFN.find_last_of("\\/:");
  std::string name = slash == std::string::npos ? FFullFN : FFullFN.substr(slash + 1);
  alist->Add(prefix + "=" + name);
}

// ---------------------------------------------------------------------------

MIRELS_DEFINE_CLASS(tbsFileList, "x.fs.types", TAO) {
  AOClass(c);
  c.field("Ffiles", &tbsFileList::Ffiles);
  c.field("Froot", &tbsFileList::Froot);
  c.field("fExists", &tbsFileList::fExists);
  c.field("fChecktime", &tbsFileList::fChecktime, Visibility::Private, "TDateTime");
  c.field("Furl", &tbsFileList::Furl);
  c.property("files", &tbsFileList::files);
}

// The list object owns this container from construction to destruction; log reads it without a
// null check, so it must stay set.
tbsFileList::tbsFileList() : Ffiles(new TbsFiles()) {}
tbsFileList::~tbsFileList() { delete Ffiles; }

void tbsFileList::log() const {
  quern().Send(Variant("FileList (" + std::to_string(Ffiles->Count()) + ") " + Froot), this, xNormal);
  for (int i = 0; i < Ffiles->Count(); ++i) quern().Send(Variant(Ffiles->Items(i)->FFullFN), Ffiles->Items(i), xNormal);
}

MIRELS_DEFINE_CLASS(TBsFilePath, "x.fs.types", TAO) {
  AOClass(c);
  c.field("FFullFN", &TBsFilePath::FFullFN);
  c.field("FURL", &TBsFilePath::FURL);
  c.field("FError", &TBsFilePath::FError);
}

// ---------------------------------------------------------------------------

MIRELS_DEFINE_CLASS(tbsPathMapItem, "x.fs.types", TObject) {
  c.fieldProperty("url", &tbsPathMapItem::Furl);
  c.fieldProperty("Path", &tbsPathMapItem::FPath);
  c.fieldProperty("LocalPath", &tbsPathMapItem::FLocalPath);
}

tbsPathMapItem::tbsPathMapItem(const std::string& aURLPath) {
  if (!aURLPath.empty()) SetFromString(aURLPath);
}

// Only the first "=" separates, so "a=b=c" gives Furl "a" and FPath "b=c".
void tbsPathMapItem::SetFromString(const std::string& s) {
  std::size_t p = s.find('=');
  if (p == std::string::npos) return;
  Furl = s.substr(0, p);
  FPath = s.substr(p + 1);
}

MIRELS_DEFINE_CLASS(tbsPathMap, "x.fs.types", TObject) {
  c.property("Pathmap", &tbsPathMap::Pathmap);
  c.property("count", &tbsPathMap::count);
  c.fieldProperty("fn", &tbsPathMap::Ffn, Visibility::Public);
}

// The list owns the items attached to its lines, so a pointer obtained from pm must not be kept
// across a Load, which clears the list.
tbsPathMap::tbsPathMap() : fPathmap(std::make_unique<TStringList>(true)) {}
tbsPathMap::~tbsPathMap() = default;

// Gives null for a line that has no item yet, which is why toPath and toURL test the result.
tbsPathMapItem* tbsPathMap::pm(int aIndex) const { return dynamic_cast<tbsPathMapItem*>(fPathmap->Objects(aIndex)); }

// Lines that already have an item are left alone, so the item does not follow a later edit of its
// line's text.
void tbsPathMap::UpdatePathMap() {
  for (int i = 0; i < fPathmap->Count(); ++i)
    if (!fPathmap->Objects(i)) fPathmap->SetObjects(i, new tbsPathMapItem(fPathmap->Strings(i)));
}

namespace {
// An empty search text returns the input unchanged, so a map line with an empty side has no effect
// in that direction. Only the first occurrence found is replaced.
std::string ReplaceFirstText(const std::string& s, const std::string& from, const std::string& to) {
  if (from.empty()) return s;
  std::size_t p = FindText(s, from);
  if (p == std::string::npos) return s;
  return s.substr(0, p) + to + s.substr(p + from.size());
}
}  // namespace

// With the line "/files=D:\data", "/files/sub/a.txt" becomes "D:\data/sub/a.txt" and then
// "D:\data\sub\a.txt". Each line works on the result of the one before and the loop does not stop
// at a match, so the order of the lines matters.
std::string tbsPathMap::toPath(const std::string& aURL) const {
  std::string s = aURL;
  for (int i = 0; i < count(); ++i)
    if (auto* it = pm(i)) s = ReplaceFirstText(s, it->Furl, it->FPath);
  // Slashes are turned last, because the Furl texts must be matched while the address still has
  // its forward slashes.
  return StringReplace(s, "/", "\\", rfReplaceAll);
}

// The reverse of toPath, with the same line order: "D:\data\sub\a.txt" becomes "/files\sub\a.txt"
// and then "/files/sub/a.txt".
std::string tbsPathMap::toURL(const std::string& aPath) const {
  std::string s = aPath;
  for (int i = 0; i < count(); ++i)
    if (auto* it = pm(i)) s = ReplaceFirstText(s, it->FPath, it->Furl);
  return StringReplace(s, "\\", "/", rfReplaceAll);
}

// The first name given sticks in Ffn, even if the load then fails; later arguments are ignored
// while it is set. The result is false for an empty name or one that is not a regular file.
bool tbsPathMap::Load(const std::string& afn) {
  try {
    if (Ffn.empty()) Ffn = afn;
    if (Ffn.empty() || !std::filesystem::is_regular_file(Ffn)) return false;
    std::ifstream in(Ffn, std::ios::binary);
    std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // Catches a file that could not be opened, before Clear, so the map already held is kept.
    if (!in.good() && !in.eof()) return false;
    fPathmap->Clear();
    fPathmap->SetText(text);
    UpdatePathMap();
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// Picks the file name as Load does. A failure ends in a "pathmapsaveerror" log entry and is not
// raised to the caller.
void tbsPathMap::save(const std::string& afn) {
  if (Ffn.empty()) Ffn = afn;
  quern().Send("Pathmapsave", Variant(Ffn), xNormal);
  try {
    std::ofstream out(Ffn, std::ios::binary | std::ios::trunc);
    out << fPathmap->Text();
    // Closing flushes the buffered text, so a write error that appears only then is still seen by
    // the test that follows.
    out.close();
    if (!out) throw std::runtime_error("Cannot write " + Ffn);
  } catch (const std::exception& e) {
    quern().Send("pathmapsaveerror", Variant(std::string(e.what())), xNormal);
  }
}

namespace {
// Returns a reference to the pointer itself, so that FsTypesStart can assign through it.
tbsPathMap*& GlobalPathMap() {
  static tbsPathMap* p = nullptr;
  return p;
}
}  // namespace

void FsTypesStart() {
  RegisterClass<TbsFile>();
  RegisterClass<tbsFileList>();
  // A repeated start keeps the existing map, so pointers already handed out by PathMap stay valid.
  if (!GlobalPathMap()) GlobalPathMap() = new tbsPathMap();
}

tbsPathMap* PathMap() { return GlobalPathMap(); }

}  // namespace mirels
