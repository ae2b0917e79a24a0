// File records, file lists, path text helpers and the file search.
#include "foundation/fileutil/pathutils.h"

#include <exception>

#include "core/datetime.h"
#include "core/reflectlist.h"
#include "core/text.h"
#include "foundation/fileutil/fsinternal.h"

namespace mirels {

using ioutils::FileSystemRules;
using ioutils::TDirectory;
using ioutils::TPath;
using ioutils::TSearchRec;

namespace {

double NowLocal() { return Now(); }

// Copies a declared field as a published property of another name.
template <typename C>
void Publish(ClassBuilder<C>& c, const char* property, const char* field) {
  for (const MemberInfo& f : c.info().fields)
    if (f.name == field) {
      MemberInfo m = f;
      m.name = property;
      m.kind = MemberKind::Property;
      m.visibility = Visibility::Published;
      c.custom(std::move(m));
      return;
    }
}

std::string FolderPartWithSeparator(const std::string& full, const TPath& p) {
  for (std::size_t i = full.size(); i > 0; --i)
    if (p.IsDirSep(full[i - 1])) return full.substr(0, i);
  return {};
}

}  // namespace

// ---------------------------------------------------------------------------
// tfileinfo

MIRELS_DEFINE_CLASS(tfileinfo, "libpathtypes", TPersistent) {
  c.field("fdir", &tfileinfo::fdir);
  c.field("FWriteTime", &tfileinfo::FWriteTime, Visibility::Private, "TDateTime");
  c.field("FSize", &tfileinfo::FSize);
  c.field("Fattr", &tfileinfo::Fattr);
  c.field("fFullFN", &tfileinfo::fFullFN);
  c.field("Ffn", &tfileinfo::Ffn);
  c.field("faccesstime", &tfileinfo::faccesstime, Visibility::Private, "TDateTime");
  c.field("fcreatetime", &tfileinfo::fcreatetime, Visibility::Private, "TDateTime");
  c.field("fExists", &tfileinfo::fExists);
  c.field("fChecktime", &tfileinfo::fChecktime, Visibility::Private, "TDateTime");
  Publish(c, "FullFN", "fFullFN");
  Publish(c, "fn", "Ffn");
  Publish(c, "dir", "fdir");
  Publish(c, "WriteTime", "FWriteTime");
  Publish(c, "AccessTime", "faccesstime");
  Publish(c, "CreateTime", "fcreatetime");
  Publish(c, "Size", "FSize");
  Publish(c, "attr", "Fattr");
  Publish(c, "Exists", "fExists");
  Publish(c, "Checktime", "fChecktime");
}

tfileinfo::tfileinfo() {
  FWriteTime = NowLocal() - 100;
  faccesstime = NowLocal() - 100;
  fcreatetime = NowLocal() - 100;
  fChecktime = NowLocal() - 100;
}

void tfileinfo::GetInfo(const std::string& aFullFN) {
  const TPath p = TPath::Native();
  try {
    fFullFN = aFullFN;
    fExists = false;
    fChecktime = NowLocal();
    Ffn = p.DoGetFileName(fFullFN, false);
    fdir = FolderPartWithSeparator(aFullFN, p);
    FWriteTime = faccesstime = fcreatetime = NowLocal() - 100;
    fExists = ioutils::TFile(p.rules()).Exists(aFullFN);
    platform::EntryStatus st;
    if (fExists && !ioutils::internal::Disk().status(aFullFN, true, st)) {
      int err = 0;
      Ffn = p.DoGetFileName(fFullFN, false);
      fdir = FolderPartWithSeparator(aFullFN, p);
      Fattr = ioutils::internal::NativeAttributeBits(aFullFN, true, &err);
      FSize = st.size;
      auto t = TDirectory(p.rules()).GetDateTimeInfo(aFullFN, false);
      FWriteTime = t.lastWrite;
      faccesstime = t.lastAccess;
      fcreatetime = t.creation;
    }
  } catch (const std::exception& e) {
    quern().Send("Get file info exception " + std::string(e.what()), Variant(aFullFN), xNormal);
    fExists = false;
  }
}

void tfileinfo::GetInfo(const std::string& aFullFN, const std::string& adir, const TSearchRec& rec) {
  const TPath p = TPath::Native();
  fFullFN = aFullFN;
  fChecktime = NowLocal();
  try {
    fExists = ioutils::TFile(p.rules()).Exists(aFullFN);
    Ffn = p.DoGetFileName(fFullFN, false);
    fdir = FolderPartWithSeparator(aFullFN, p);
    FWriteTime = faccesstime = fcreatetime = NowLocal() - 100;
    if (fExists) {
      Ffn = rec.Name;
      fdir = adir;
      FSize = rec.Size;
      Fattr = rec.Attr;
      auto t = TDirectory(p.rules()).GetDateTimeInfo(aFullFN, false);
      FWriteTime = t.lastWrite;
      faccesstime = t.lastAccess;
      fcreatetime = t.creation;
    }
  } catch (const std::exception& e) {
    quern().Send(Variant(std::string(e.what())), xNormal);
  }
}

void tfileinfo::copyfrom(const tfileinfo& a) {
  fFullFN = a.fFullFN;
  Ffn = a.Ffn;
  fExists = a.fExists;
  Fattr = a.Fattr;
  FWriteTime = a.FWriteTime;
  faccesstime = a.faccesstime;
  fcreatetime = a.fcreatetime;
  fChecktime = a.fChecktime;
  FSize = a.FSize;
  fdir = a.fdir;
}

// ---------------------------------------------------------------------------
// File lists and path helpers.

std::unique_ptr<TStringList> FileList(const std::string& mask, bool recursive, const FileSystemRules& rules) {
  auto list = std::make_unique<TStringList>();
  list->SetCaseSensitive(false);
  list->SetDuplicates(dupIgnore);
  list->SetSorted(true);
  try {
    const TPath p(rules);
    if (p.FileExistsAt(mask)) {
      list->Add(mask);
      return list;
    }
    std::string folder, pattern = mask;
    for (std::size_t i = mask.size(); i > 0; --i)
      if (p.IsDirSep(mask[i - 1])) {
        folder = mask.substr(0, i);
        pattern = mask.substr(i);
        break;
      }
    auto entries = TDirectory(rules).DoGetFileSystemEntries(
        folder, pattern, recursive ? ioutils::soAllDirectories : ioutils::soTopDirectoryOnly, nullptr);
    for (const auto& e : entries)
      if (!p.DirExistsAt(e)) list->Add(e);
  } catch (const std::exception&) {
    // The list as far as it was filled.
  }
  return list;
}

// Positions count characters (code points of the UTF-8 text) from 1. A hit
// that starts inside a character is no hit.
int PosLast(std::string_view text, std::string_view sub) {
  if (sub.empty()) return 0;
  int last = 0;
  int index = 0;        // characters before `pos`
  std::size_t pos = 0;  // start of a character
  for (;;) {
    std::size_t hit = text.find(sub, pos);
    if (hit == std::string_view::npos) return last;
    while (pos < hit) {
      NextCodePoint(text, pos);
      ++index;
    }
    if (pos != hit) continue;  // the hit began inside the character just passed
    last = index + 1;
    // On one character after it, so that overlapping hits count.
    NextCodePoint(text, pos);
    ++index;
  }
}

std::string rEXT(std::string_view path, const FileSystemRules& rules) {
  std::size_t start = 0;
  for (std::size_t i = path.size(); i > 0; --i) {
    char c = path[i - 1];
    if (c == rules.DirectorySeparatorChar || (rules.isWindows() && c == ':')) {
      start = i;
      break;
    }
  }
  std::string name(path.substr(start));
  std::size_t dot = name.rfind('.');
  if (dot == std::string::npos) return name;
  std::string ext = name.substr(dot);
  std::size_t at = FindText(name, ext);
  if (at != std::string::npos) name.erase(at, ext.size());
  return name;
}

std::string delR(std::string_view path, const FileSystemRules& rules) {
  if (!path.empty() && path.back() == rules.DirectorySeparatorChar) path.remove_suffix(1);
  return std::string(path);
}

std::string GetFolderLastBit(std::string_view path, const FileSystemRules& rules) {
  if (path.empty()) return {};
  std::string p = delR(path, rules);
  std::size_t last = p.rfind(rules.DirectorySeparatorChar);
  if (last == std::string::npos) return std::string(path);
  return p.substr(last + 1);
}

bool isFolder(std::string_view path, const FileSystemRules& rules) {
  try {
    auto n = TPath(rules).LocalPath(path);
    return n && ioutils::internal::Disk().isDirectory(*n, false);
  } catch (const std::exception&) {
    return false;
  }
}

// ---------------------------------------------------------------------------
// TFileSearcher

MIRELS_DEFINE_CLASS(TFileSearcher, "libpathutils", TPersistent) {
  MemberInfo ev;
  ev.name = "FonFound";
  ev.kind = MemberKind::Field;
  ev.typeKind = TypeKind::Method;
  ev.typeName = "TNotifyEvent";
  c.custom(ev);
  c.field("frecurse", &TFileSearcher::frecurse);
  c.field("fExt", &TFileSearcher::fExt);
  c.field("fdirname", &TFileSearcher::fdirname);
  c.field("ffoundfiles", &TFileSearcher::ffoundfiles);
  c.field("extList", &TFileSearcher::extList);
  c.field("fnotimes", &TFileSearcher::fnotimes);
  c.field("fGetObjects", &TFileSearcher::fGetObjects);
  c.custom(reflect::ListMember(
      "ffoundlist", MemberKind::Field, Visibility::Private, "taObjectList<tfileinfo>",
      reflect::ObjectItems<TFileSearcher, tfileinfo>(
          [](const TFileSearcher& s) -> std::int64_t {
            return s.ffoundlist ? static_cast<std::int64_t>(s.ffoundlist->size()) : 0;
          },
          [](const TFileSearcher& s, std::int64_t i) { return (*s.ffoundlist)[static_cast<std::size_t>(i)].get(); })));
  c.field("fAddtoSL", &TFileSearcher::fAddtoSL);
  c.field("fexStart", &TFileSearcher::fexStart);
  c.field("fexext", &TFileSearcher::fexext);
  c.field("FexNames", &TFileSearcher::FexNames);
  Publish(c, "onFound", "FonFound");
  Publish(c, "Recurse", "frecurse");
  Publish(c, "Ext", "fExt");
  Publish(c, "dirname", "fdirname");
  Publish(c, "FoundFiles", "ffoundfiles");
  Publish(c, "NoTimes", "fnotimes");
  Publish(c, "GetObjects", "fGetObjects");
  Publish(c, "foundList", "ffoundlist");
  Publish(c, "AddtoSL", "fAddtoSL");
  Publish(c, "exStart", "fexStart");
  Publish(c, "exExt", "fexext");
  Publish(c, "exNames", "FexNames");
}

namespace {
TStringList* ExclusionList() {
  auto* l = new TStringList();
  l->SetCaseSensitive(false);
  l->SetDuplicates(dupIgnore);
  l->SetSorted(true);
  return l;
}
}  // namespace

TFileSearcher::TFileSearcher() {
  fexStart = ExclusionList();
  fexStart->Add("_");
  fexext = ExclusionList();
  FexNames = ExclusionList();
  FexNames->Add("thumbs.db");
}

TFileSearcher::~TFileSearcher() {
  delete ffoundfiles;
  delete extList;
  delete ffoundlist;
  delete fexStart;
  delete fexext;
  delete FexNames;
}

int TFileSearcher::Search() {
  if (!ffoundfiles) ffoundfiles = new TStringList();
  ffoundfiles->Clear();
  if (fGetObjects) {
    if (!ffoundlist) ffoundlist = new std::vector<std::unique_ptr<tfileinfo>>();
    ffoundlist->clear();
  }
  const char sep = FileSystemRules::Native().DirectorySeparatorChar;
  if (fdirname.empty() || fdirname.back() != sep) fdirname += sep;
  if (!extList) extList = new TStringList();
  extList->Clear();
  extList->SetCaseSensitive(false);
  extList->SetDelimiter(',');
  extList->SetStrictDelimiter(true);
  if (!fExt.empty()) extList->SetDelimitedText(fExt);
  walking_.clear();
  SearchR(fdirname);
  return ffoundfiles->Count();
}

void TFileSearcher::SearchR(const std::string& dirIn) {
  const TPath p = TPath::Native();
  const char sep = p.rules().DirectorySeparatorChar;
  if (!ffoundfiles) ffoundfiles = new TStringList();
  if (fGetObjects && !ffoundlist) ffoundlist = new std::vector<std::unique_ptr<tfileinfo>>();
  if (!extList) extList = new TStringList();
  std::string dir = dirIn;
  if (dir.empty() || dir.back() != sep) dir += sep;
  // A folder reached again through a link is not searched a second time
  // within one descent: a link loop ends here.
  platform::EntryStatus self;
  if (ioutils::internal::Disk().status(dir, true, self)) return;
  std::pair<std::uint64_t, std::uint64_t> id{self.device, self.node};
  for (const auto& w : walking_)
    if (w == id) return;
  std::vector<TSearchRec> entries;
  TDirectory(p.rules()).WalkThroughDirectory(
      dir, "*.*",
      [&](const std::string&, const TSearchRec& rec) {
        entries.push_back(rec);
        return true;
      },
      nullptr, false);
  walking_.push_back(id);
  for (const TSearchRec& rec : entries) {
    std::size_t firstLen = 0;
    NextCodePoint(rec.Name, firstLen);  // the first character, however many bytes it takes
    if (fexStart->IndexOf(rec.Name.substr(0, firstLen)) >= 0) continue;
    if (rec.Attr & ioutils::kAttrDirectory) {
      if (rec.Name != "." && rec.Name != ".." && frecurse) SearchR(dir + rec.Name + sep);
      continue;
    }
    std::size_t dot = rec.Name.rfind('.');
    std::string ext = dot == std::string::npos ? std::string() : rec.Name.substr(dot);
    if (extList->Count() > 0 && extList->IndexOf(ext) < 0) continue;
    if (FexNames->IndexOf(rec.Name) >= 0) continue;
    std::string full = dir + rec.Name;
    if (fGetObjects) {
      auto info = std::make_unique<tfileinfo>();
      info->GetInfo(full, dir, rec);
      if (fAddtoSL)
        ffoundfiles->AddObject(full, info.get());
      else
        ffoundfiles->Add(full);
      ffoundlist->push_back(std::move(info));
    } else {
      ffoundfiles->Add(full);
    }
  }
  walking_.pop_back();
}

}  // namespace mirels
