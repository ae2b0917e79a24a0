/*
 * Turns an icon address or a picture file on disk into one txIcon per key, fetching the file into
 * a local cache folder first when it is absent. An address enters through getIcon, which derives
 * the cache path, calls DownloadIcon if needed and hands the file to AddIcon; a folder scan calls
 * AddIcon directly. AddIcon derives the key and fills the bitmap container, the image lists or the
 * Lottie bytes, as the enable flags say. The icon map and the key order list change together,
 * which the member tables and GetIconNames rely on. Short dashed names resolve against the root,
 * so SetRoot has to come before them.
 */
#include "app/fileservice/icons.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "core/reflectlist.h"
#include "core/text.h"
#include "core/utf8path.h"
#include "foundation/fileutil/pathutils.h"
#include "platform/folders.h"

namespace mirels {

namespace fs = std::filesystem;

// The format comes from the content alone and the extension plays no part: PNG bytes in a file
// named "a.bmp" give "png". An empty file matches nothing and raises.
TIconPicture LoadIconPicture(const std::string& afn) {
  TIconPicture p;
  p.file = afn;
  txIconsDL::LoadBytesFromFile(p.bytes, afn);
  const std::string& b = p.bytes;
  auto starts = [&](std::string_view magic) {
    return b.size() >= magic.size() && b.compare(0, magic.size(), magic) == 0;
  };
  // Two signatures are given with explicit lengths. The icon one begins with a zero byte, so a
  // view built from the plain literal would be empty and match every file. "BM" is only two
  // letters, so the file must also exceed 26 bytes. SVG has no fixed start, since a prolog or
  // comment may come first; it is therefore tried last, by searching the first 4096 bytes.
  if (starts(std::string_view("\x89PNG\r\n\x1a\n", 8)))
    p.format = "png";
  else if (starts("BM") && b.size() > 26)
    p.format = "bmp";
  else if (starts("\xFF\xD8\xFF"))
    p.format = "jpg";
  else if (starts(std::string_view("\0\0\1\0", 4)) && b.size() > 6)
    p.format = "ico";
  else if (b.substr(0, 4096).find("<svg") != std::string::npos)
    p.format = "svg";
  else
    throw std::runtime_error("\"" + afn + "\" holds no picture");
  return p;
}

MIRELS_DEFINE_CLASS(TIconBitmapContainer, "x.icons.dl", TObject) {}

// The picture is loaded before anything is stored, so a raise leaves the container as it was. The
// returned reference holds only until the next Add, which may move the items to new memory.
TIconBitmapContainer::Item& TIconBitmapContainer::Add(const std::string& name, const std::string& afn) {
  Item item{name, LoadIconPicture(afn)};
  items_.push_back(std::move(item));
  return items_.back();
}

// Names are not checked for duplicates on Add; the earliest item of a name wins here. The pointer
// is invalidated by a later Add, just as the reference from Add is.
const TIconBitmapContainer::Item* TIconBitmapContainer::Find(const std::string& name) const {
  for (const auto& i : items_)
    if (i.name == name) return &i;
  return nullptr;
}

MIRELS_DEFINE_CLASS(TIconImageList, "x.icons.dl", TObject) {
  c.fieldProperty("Width", &TIconImageList::Width);
  c.fieldProperty("Height", &TIconImageList::Height);
}

int TIconImageList::Add(const std::string& afn) {
  // The load runs before push_back, so a file that holds no picture raises without using up an
  // index. The first picture gets index 0.
  images_.push_back(LoadIconPicture(afn));
  return Count() - 1;
}

MIRELS_DEFINE_CLASS(txIcon, "x.icons.dl", TObject) {
  c.fieldProperty("url", &txIcon::Furl);
  c.fieldProperty("fn", &txIcon::Ffn);
  c.fieldProperty("bn", &txIcon::Fbn);
  c.fieldProperty("DidDownload", &txIcon::FDidDownload);
  c.fieldProperty("DataObject", &txIcon::FDataObject);
  c.fieldProperty("DataString", &txIcon::FDataString);
  c.fieldProperty("cxSmall", &txIcon::FcxSmall);
  c.fieldProperty("cxMedium", &txIcon::FcxMedium);
  c.fieldProperty("cxLarge", &txIcon::FcxLarge);
  c.fieldProperty("isLottie", &txIcon::FisLottie);
  c.fieldProperty("SVG", &txIcon::FSVG);
  c.fieldProperty("imgList", &txIcon::FimgList);
  c.fieldProperty("width", &txIcon::Fwidth);
  c.fieldProperty("height", &txIcon::Fheight);
  // The bytes as the byte array they are: a dump names it as one, the
  // persistence engine writes it as null, the serializer item by item.
  c.custom(reflect::ListMember(
      "Lottie", MemberKind::Property, Visibility::Published, "TBytes",
      reflect::ValueItems<txIcon>(
          [](const txIcon& i) { return static_cast<std::int64_t>(i.FLottie.size()); },
          [](const txIcon& i, std::int64_t n) {
            // The step through unsigned char keeps bytes from 128 up positive: where char is
            // signed, 0x89 would otherwise read as -119 instead of 137. A negative n turns into a
            // huge size_t, so at() raises for it as well as for an index past the end.
            return Variant(static_cast<int>(static_cast<unsigned char>(i.FLottie.at(static_cast<std::size_t>(n)))));
          },
          TypeKind::Integer, "Byte", [](txIcon& i) { i.FLottie.clear(); },
          [](txIcon& i, const Variant& v) { i.FLottie.push_back(static_cast<char>(v.toInt64())); }),
      TypeKind::DynArray));
}

// The store's dictionaries as the member tables show them.
struct IconsAccess {
  // The icons by key, in the order they were added; entries added through
  // the table keep the first icon of a key, as AddIcon does.
  static std::shared_ptr<ListAdapter> Icons() {
    // The index counts along order_, and the key found there is looked up in Ficons, because the
    // map by itself would give alphabetical order. Clearing has to empty both; it also destroys
    // the icons, so txIcon pointers handed out earlier become invalid.
    auto a = reflect::ObjectItems<txIconsDL, txIcon>(
        [](const txIconsDL& s) { return static_cast<std::int64_t>(s.order_.size()); },
        [](const txIconsDL& s, std::int64_t i) { return s.Ficons.at(s.order_.at(static_cast<std::size_t>(i))).get(); },
        [](txIconsDL& s) {
          s.Ficons.clear();
          s.order_.clear();
        });
    a->itemKey = [](const void* o, std::int64_t i) {
      return static_cast<const txIconsDL*>(o)->order_.at(static_cast<std::size_t>(i));
    };
    a->addKeyed = [](void* o, const std::string& key, TObject* item) {
      auto& s = *static_cast<txIconsDL*>(o);
      auto* icon = dynamic_cast<txIcon*>(item);
      // On false the store has taken nothing and the item still belongs to the caller. On true the
      // unique_ptr owns it, so the caller must not delete it.
      if (!icon || s.Ficons.count(key)) return false;
      s.Ficons.emplace(key, std::unique_ptr<txIcon>(icon));
      s.order_.push_back(key);
      return true;
    };
    return a;
  }

  // The Lottie bytes by key. Nothing fills it; its entries are byte arrays,
  // not objects, so the table offers their keys and no object and cannot
  // add to it.
  static std::shared_ptr<ListAdapter> Lotties() {
    auto a = std::make_shared<ListAdapter>();
    a->count = [](const void* o) {
      return static_cast<std::int64_t>(static_cast<const txIconsDL*>(o)->FLotties.size());
    };
    a->itemObject = [](const void*, std::int64_t) -> TObject* { return nullptr; };
    a->itemKey = [](const void* o, std::int64_t i) {
      const auto& m = static_cast<const txIconsDL*>(o)->FLotties;
      // The check comes first because stepping a map iterator past the end is undefined. The
      // position follows the map's sorted keys, not the order of insertion.
      if (i < 0 || static_cast<std::size_t>(i) >= m.size()) throw std::out_of_range("Lotties");
      return std::next(m.begin(), static_cast<std::ptrdiff_t>(i))->first;
    };
    a->itemKind = TypeKind::DynArray;
    a->itemTypeName = "TBytes";
    a->owning = true;
    return a;
  }
};

MIRELS_DEFINE_CLASS(txIconsDL, "x.icons.dl", TObject) {
  using reflect::OwnedObject;
  // The store owns its containers and lists: they are read, never set.
  OwnedObject(c, "bc", &txIconsDL::Fbc, MemberKind::Property, Visibility::Published);
  c.fieldProperty("localFolder", &txIconsDL::FlocalFolder);
  c.fieldProperty("EnableDownload", &txIconsDL::FEnableDownload);
  c.fieldProperty("useLocal", &txIconsDL::FuseLocal);
  c.custom(reflect::ListMember("icons", MemberKind::Property, Visibility::Published, "TDictionary<string,txIcon>",
                               IconsAccess::Icons()));
  OwnedObject(c, "cxMedium", &txIconsDL::FcxMedium, MemberKind::Property, Visibility::Published);
  OwnedObject(c, "cxSmall", &txIconsDL::FcxSmall, MemberKind::Property, Visibility::Published);
  OwnedObject(c, "cxLarge", &txIconsDL::FcxLarge, MemberKind::Property, Visibility::Published);
  c.fieldProperty("EnableBC", &txIconsDL::FEnableBC);
  c.fieldProperty("EnableCX", &txIconsDL::FEnableCX);
  c.fieldProperty("cxLargeSize", &txIconsDL::FcxLargeSize);
  c.fieldProperty("cxSmallSize", &txIconsDL::FcxSmallSize);
  c.fieldProperty("cxMediumSize", &txIconsDL::FcxMediumSize);
  c.fieldProperty("EnableLottie", &txIconsDL::FEnableLottie);
  c.custom(reflect::ListMember("Lotties", MemberKind::Property, Visibility::Published, "TDictionary<string,TBytes>",
                               IconsAccess::Lotties()));
  // These three have a getter only: SetRoot computes them from one address, and changing one by
  // itself would leave them disagreeing.
  c.property("RootURL", &txIconsDL::RootURL);
  c.property("RootHost", &txIconsDL::RootHost);
  c.property("RootPath", &txIconsDL::RootPath);
  c.fieldProperty("EnableFMXImgList", &txIconsDL::FEnableFMXImgList);
}

namespace {

std::string ReplaceFirstText(const std::string& s, std::string_view from, std::string_view to) {
  // An empty search text changes nothing. urltofn can pass one, since Authority answers empty when
  // no host follows the "//".
  if (from.empty()) return s;
  std::size_t p = FindText(s, from);
  if (p == std::string::npos) return s;
  return s.substr(0, p) + std::string(to) + s.substr(p + from.size());
}

std::string ReplaceAll(std::string s, char from, char to) {
  for (char& c : s)
    if (c == from) c = to;
  return s;
}

// The authority of an address ("Host:8080"), empty without "//".
std::string Authority(const std::string& url) {
  std::size_t p = url.find("//");
  if (p == std::string::npos) return {};
  std::size_t start = p + 2;
  std::size_t end = url.find_first_of("/?#", start);
  std::string a = url.substr(start, end == std::string::npos ? std::string::npos : end - start);
  // User information before the host is dropped. The last "@" is taken, so "//user@Host:8080/a"
  // gives "Host:8080" even if the user part contains another "@".
  if (std::size_t at = a.rfind('@'); at != std::string::npos) a.erase(0, at + 1);
  return a;
}

// The host folder's name: the host in lower case, a port joined with "_"
// (a colon cannot be part of a Windows file name).
std::string HostFolder(const std::string& url) { return ReplaceAll(LowerCase(Authority(url)), ':', '_'); }

// With "//" the path starts at the first slash after the host, and it is empty when there is none;
// without "//" the text is a path from its beginning. Query and fragment are cut off:
// "//Host/img/a.png?v=2" gives "/img/a.png".
std::string PathOf(const std::string& url) {
  std::size_t p = url.find("//");
  std::size_t start = p == std::string::npos ? 0 : url.find('/', p + 2);
  if (start == std::string::npos) return {};
  std::size_t end = url.find_first_of("?#", start);
  return url.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// The cache folder joined with parts written with "\" (and "/"), with single
// separators. Refuses a part that would climb out of the folder or name a
// drive or a stream.
std::string JoinBelow(const std::string& folder, const std::string& rest) {
  fs::path out(folder);
  std::size_t start = 0;
  // The bound is <= so that the final part, which ends at rest.size(), also sets start past the
  // end and stops the loop. Empty parts are skipped, which is why callers may join pieces with
  // doubled or leading separators.
  while (start <= rest.size()) {
    std::size_t end = rest.find_first_of("\\/", start);
    if (end == std::string::npos) end = rest.size();
    std::string part = rest.substr(start, end - start);
    if (!part.empty()) {
      std::string t = part;
      while (!t.empty() && (t.back() == '.' || t.back() == ' ')) t.pop_back();
      // The test runs on a copy without trailing dots and blanks, which Windows ignores at the end
      // of a name. Thus ".", ".." and ".. " all shrink to nothing and are refused, while "a."
      // passes and is appended unchanged.
      if (t.empty() || part.find(':') != std::string::npos || part.find('\0') != std::string::npos)
        throw std::invalid_argument("Icon name \"" + rest + "\" leaves the icon cache");
      out /= part;
    }
    start = end + 1;
  }
  return Utf8FromPath(out);
}

}  // namespace

// The cache folder, downloader and bitmap container must exist before LoadOmbraIcons, because
// getIcon uses all of them. The image lists are made later, on the first icon that needs them.
// With aLoadOmbra that can happen here, at the default sizes, before a caller has had a chance to
// set others.
txIconsDL::txIconsDL(bool aLoadOmbra, std::shared_ptr<platform::IHttpClient> http) {
  FlocalFolder = Utf8FromPath(platform::BesideApp("xicons"));
  FEnableCX = true;
  FEnableBC = true;
  dl = std::make_unique<tDL>(std::move(http));
  Fbc = std::make_unique<TIconBitmapContainer>();
  if (aLoadOmbra) LoadOmbraIcons();
}

txIconsDL::~txIconsDL() = default;

// Decides how an address is resolved: urltofn and DownloadIcon treat text without either scheme as
// a short dashed name below the root.
bool txIconsDL::isURL(const std::string& s) { return ContainsText(s, "http://") || ContainsText(s, "https://"); }

// Answers the extension in lower case with its dot: "Save.PNG" gives ".png". A dot ahead of the
// last separator belongs to a folder, so "v1.2/readme" gives an empty string.
std::string txIconsDL::ext(const std::string& afn) {
  std::size_t sep = afn.find_last_of("\\/:");
  std::size_t dot = afn.rfind('.');
  if (dot == std::string::npos || (sep != std::string::npos && dot < sep)) return {};
  return LowerCase(afn.substr(dot));
}

// Judges by the name only and opens nothing; ".jpeg", ".ico" and ".svg" answer false.
bool txIconsDL::isBitmap(const std::string& afn) {
  std::string e = ext(afn);
  return e == ".bmp" || e == ".png" || e == ".jpg";
}

// "host/img/save.png" becomes "host-img-save-png", with or without a scheme in front. The mapping
// loses information, since slash, dot and an original dash all end up as a dash.
std::string txIconsDL::Urltobn(const std::string& aurl) {
  std::string s = ReplaceFirstText(aurl, "http://", "");
  s = ReplaceFirstText(s, "https://", "");
  for (char& c : s)
    if (c == '/' || c == '.') c = '-';
  return s;
}

std::string txIconsDL::bntoURL(const std::string& abn) const {
  std::string s = abn;
  // The last dash stands for the extension's dot and the others for slashes: "img-save-png"
  // becomes "img/save.png" below the root. A dash within a file's own name therefore reads as a
  // folder step.
  std::size_t last = s.rfind('-');
  if (last != std::string::npos) s[last] = '.';
  s = ReplaceAll(s, '-', '/');
  if (!FRootURL.empty() && FRootURL.back() == '/') return FRootURL + s;
  return FRootURL + "/" + s;
}

std::string txIconsDL::urltofn(const std::string& aurl) const {
  std::string rest;
  std::string host;
  if (isURL(aurl)) {
    host = HostFolder(aurl);
    std::string authority = Authority(aurl);
    rest = ReplaceFirstText(aurl, "http://", "");
    rest = ReplaceFirstText(rest, "https://", "");
    rest = ReplaceAll(rest, '/', '\\');
    // The authority goes because the folder name already carries the host, in HostFolder's form. A
    // port left in place would also bring a colon, which JoinBelow refuses.
    rest = ReplaceFirstText(rest, authority, "");
    return JoinBelow(FlocalFolder, host + "\\" + rest);
  }
  rest = aurl;
  // Reads a short name as bntoURL does, so that the cache path mirrors the address: "img-save-png"
  // lands in "img\save.png" under the root's host and path folders.
  std::size_t last = rest.rfind('-');
  if (last != std::string::npos) rest[last] = '.';
  rest = ReplaceAll(ReplaceAll(rest, '/', '\\'), '-', '\\');
  return JoinBelow(FlocalFolder, FRootHost + "\\" + FRootPath + "\\" + rest);
}

// A local key takes the parent folder and the file name: "icons/tools/save.png" gives
// "tools-save-png". Equal file names in differently named folders stay apart, but two folders both
// called "tools" share a key, and AddIcon then answers the icon added first.
std::string txIconsDL::fntobn(const std::string& afn, bool isLocal) const {
  std::string s;
  if (isLocal) {
    fs::path p = PathFromUtf8(afn);
    // The path's own parser knows every separator of the system ('/' and '\\' on Windows).
    s = Utf8FromPath(p.parent_path().filename()) + "-" + Utf8FromPath(p.filename());
  } else {
    s = ReplaceFirstText(afn, FlocalFolder, "");
  }
  for (char& c : s)
    if (c == '\\' || c == '/' || c == '.') c = '-';
  return s;
}

// Host and path are taken from the finished FRootURL, so it is assigned first. A root
// "//Host:8080/img/set" gives the host folder "host_8080" and the path "\img\set". Icons already
// stored keep their keys and files.
void txIconsDL::SetRoot(bool isX, const std::string& aroot) {
  FRootURL = isX ? xpi(aroot) : aroot;
  FRootHost = HostFolder(FRootURL);
  FRootPath = ReplaceAll(PathOf(FRootURL), '/', '\\');
}

txIcon* txIconsDL::Find(const std::string& key) const {
  auto it = Ficons.find(key);
  return it == Ficons.end() ? nullptr : it->second.get();
}

// Answers null on failure and logs the reason; standard exceptions do not reach the caller. The
// store owns the icon it returns.
txIcon* txIconsDL::getIcon(const std::string& aurl) {
  try {
    if (txIcon* known = Find(Urltobn(aurl))) return known;
    std::string fn = urltofn(aurl);
    bool downloaded = false;
    std::error_code ec;
    // A file already in the cache is used as it is, without asking the server. With the error code
    // overload, a path that cannot be examined counts as absent instead of raising.
    if (!fs::exists(fn, ec)) {
      if (DownloadIcon(aurl).empty()) return nullptr;
      downloaded = true;
    }
    txIcon* icon = AddIcon(fn, false);
    if (icon) {
      icon->Furl = aurl;
      icon->FDidDownload = downloaded;
      return icon;
    }
    quern().error("Geticon", Variant(aurl), xError);
    return nullptr;
  } catch (const std::exception& e) {
    quern().error("GetIcon " + aurl, Variant(std::string(e.what())), xError);
    return nullptr;
  }
}

std::string txIconsDL::DownloadIcon(const std::string& aurl) {
  try {
    // The path is worked out before any request, so an address that JoinBelow refuses is never
    // fetched. Any status but 200, such as 404, is logged and answered with an empty string, which
    // getIcon takes as failure.
    std::string result = urltofn(aurl);
    std::string address = isURL(aurl) ? aurl : bntoURL(aurl);
    if (dl->dl(address, result) != 200) {
      quern().error("DownloadIcon", Variant(address), xError);
      return {};
    }
    return result;
  } catch (const std::exception& e) {
    quern().error("DownloadIcon Exception", Variant(std::string(e.what())), xError);
    return {};
  }
}

txIcon* txIconsDL::AddIcon(const std::string& afn, bool isLocal) {
  try {
    std::string key = fntobn(afn, isLocal);
    // A known key answers at once without reading the file, so the icon's Ffn may name a different
    // path than afn.
    if (txIcon* known = Find(key)) return known;
    auto owned = std::make_unique<txIcon>();
    // The plain pointer is taken before the move, which leaves owned empty; the map holds the icon
    // from then on.
    txIcon* icon = owned.get();
    icon->Ffn = afn;
    Ficons[key] = std::move(owned);
    order_.push_back(key);
    std::string e = ext(afn);
    if (FEnableLottie && e == ".json") {
      LoadBytesFromFile(icon->FLottie, afn);
      icon->FisLottie = true;
    } else {
      if (FEnableBC) {
        Fbc->Add(key, afn);
        icon->Fbn = key;
      }
      if (FEnableCX) {
        quern().Send("doing cx", Variant(afn), xNormal);
        CreateCXLists();
        // A picture the lists cannot load is only logged here and the icon is still returned. The
        // container's Add stands outside this block, so its failure ends in the outer handler and
        // answers null.
        try {
          icon->FcxSmall = FcxSmall->Add(afn);
          icon->FcxMedium = FcxMedium->Add(afn);
          icon->FcxLarge = FcxLarge->Add(afn);
        } catch (const std::exception& ex) {
          quern().error("Exceptoin cxlists", Variant(std::string(ex.what())), xError);
        }
      }
    }
    // Chosen by extension, and independent of the container and list flags: the drawing's source
    // text stays available even when both are off.
    if (e == ".svg") {
      std::string text;
      LoadBytesFromFile(text, afn);
      icon->FSVG = text;
    }
    quern().Send(Variant("Icon"), icon, xNormal);
    return icon;
  } catch (const std::exception& ex) {
    quern().error("Addicon", Variant(std::string(ex.what())), xError);
    return nullptr;
  }
}

void txIconsDL::CreateCXLists() {
  auto make = [this](std::unique_ptr<TIconImageList>& list, std::int32_t size, std::int32_t dflt, const char* name) {
    // An existing list is never rebuilt, so a size takes effect only if set before the first icon
    // that creates the lists. A size of 0 selects the default, and 24 gives a 24 by 24 list.
    if (list) return;
    std::int32_t s = size == 0 ? dflt : size;
    list = std::make_unique<TIconImageList>(s, s);
    quern().Send(Variant(std::string(name)), list.get(), xNormal);
  };
  make(FcxSmall, FcxSmallSize, 16, "Created cxSmall");
  make(FcxMedium, FcxMediumSize, 16, "Created cxMedium");
  make(FcxLarge, FcxLargeSize, 128, "Created cxLarge");
}

int txIconsDL::AddIcons(const std::string& afolder) {
  std::string folder = afolder;
  // A name that is no folder as given is tried beside the application.
  if (!isFolder(folder)) folder = Utf8FromPath(platform::BesideApp(afolder));
  TFileSearcher s;
  s.Setdirname(folder);
  s.SetExt(".png,.svg,.bmp,.json");
  s.SetRecurse(true);
  s.Search();
  int count = 0;
  if (TStringList* found = s.FoundFiles())
    for (int i = 0; i < found->Count(); ++i)
      if (AddIcon(found->Strings(i), true)) ++count;
  return count;
}

void txIconsDL::LoadOmbraIcons() {
  // getIcon logs a failure and answers null, so one missing picture does not stop the rest.
  for (const char* name :
       {"mirelwhite.svg", "mirelred.svg", "mirelgreen.svg", "mirelyellow.svg", "mirelpurple.svg", "mirelwhite.png",
        "mirelred.png", "mirelgreen.png", "mirelyellow.png", "mirelpurple.png", "mirelgreen.ico"})
    getIcon(xpi(name));
}

txIcon* txIconsDL::getIconX(const std::string& axURL) { return getIcon(xpi(axURL)); }

std::string txIconsDL::geticonXfn(const std::string& aurl) {
  txIcon* i = getIconX(aurl);
  return i ? i->Ffn : std::string();
}

std::unique_ptr<TStringList> txIconsDL::GetIconNames(bool aurl) const {
  auto l = std::make_unique<TStringList>();
  for (const auto& key : order_) {
    // Used without a null test, because each key in order_ has its entry in Ficons. Icons that
    // came from a folder scan have no address and give an empty line, which keeps positions in
    // step with order_.
    const txIcon* i = Find(key);
    l->Add(aurl ? i->Furl : key + " - " + i->Fbn);
  }
  return l;
}

void txIconsDL::LoadBytesFromFile(std::string& b, const std::string& afn) {
  // Binary mode keeps line-end conversion from altering picture bytes. The previous content of b
  // is replaced, and an empty file gives empty bytes without an error.
  std::ifstream in(afn, std::ios::binary);
  if (!in) throw std::runtime_error("Cannot open file \"" + afn + "\"");
  b.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (in.bad()) throw std::runtime_error("Cannot read file \"" + afn + "\"");
}

}  // namespace mirels
