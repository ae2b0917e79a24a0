// The icon store: maps icon addresses to cache files and dictionary keys,
// downloads what is missing and keeps every loaded icon file, by key, in a
// display-free bitmap container and three image lists. The shell binds these
// to its toolkit's images; nothing here draws.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/fileservice/downloader.h"
#include "core/object.h"
#include "core/stringlist.h"

namespace mirels {

// A loaded picture file: its bytes and the format they were recognised as
// ("png", "bmp", "jpg", "ico", "svg").
struct TIconPicture {
  std::string file;
  std::string format;
  std::string bytes;
};

// Recognises a picture by its content; raises std::runtime_error when the
// file cannot be read or holds no picture this store knows.
TIconPicture LoadIconPicture(const std::string& afn);

// The bitmap container: one named picture per icon.
class TIconBitmapContainer : public TObject {
  MIRELS_CLASS(TIconBitmapContainer)
 public:
  struct Item {
    std::string name;
    TIconPicture picture;
  };
  // Adds an item named `name` and loads its picture (raises when the file
  // holds no picture; the item is then not kept).
  Item& Add(const std::string& name, const std::string& afn);
  const Item* Find(const std::string& name) const;
  int Count() const { return static_cast<int>(items_.size()); }
  const Item& Items(int i) const { return items_.at(static_cast<std::size_t>(i)); }

 private:
  std::vector<Item> items_;
};

// An image list of one size: pictures to be drawn at width x height.
class TIconImageList : public TObject {
  MIRELS_CLASS(TIconImageList)
 public:
  TIconImageList(std::int32_t w, std::int32_t h) : Width(w), Height(h) {}
  // Loads the picture, "resized" to the list's size when drawn; answers its index.
  int Add(const std::string& afn);
  int Count() const { return static_cast<int>(images_.size()); }
  const TIconPicture& Image(int i) const { return images_.at(static_cast<std::size_t>(i)); }
  std::int32_t Width;
  std::int32_t Height;

 private:
  std::vector<TIconPicture> images_;
};

class txIcon : public TObject {
  MIRELS_CLASS(txIcon)
 public:
  std::string Furl;
  std::string Ffn;
  std::string Fbn;
  bool FDidDownload = false;
  TObject* FDataObject = nullptr;
  std::string FDataString;
  std::int32_t FcxSmall = 0;
  std::int32_t FcxMedium = 0;
  std::int32_t FcxLarge = 0;
  bool FisLottie = false;
  std::string FSVG;
  std::int32_t FimgList = 0;
  std::int32_t Fwidth = 0;
  std::int32_t Fheight = 0;
  std::string FLottie;  // bytes
};

class txIconsDL : public TObject {
  MIRELS_CLASS(txIconsDL)
 public:
  explicit txIconsDL(bool aLoadOmbra = false, std::shared_ptr<platform::IHttpClient> http = nullptr);
  ~txIconsDL() override;

  // Name rules.
  static bool isURL(const std::string& s);
  static std::string ext(const std::string& afn);
  static bool isBitmap(const std::string& afn);
  static std::string Urltobn(const std::string& aurl);
  std::string bntoURL(const std::string& abn) const;
  // Raises std::invalid_argument for an address whose file would fall
  // outside the cache folder ("..", drive letters, stream names).
  std::string urltofn(const std::string& aurl) const;
  std::string fntobn(const std::string& afn, bool isLocal) const;

  void SetRoot(bool isX, const std::string& aroot);
  txIcon* getIcon(const std::string& aurl);
  std::string DownloadIcon(const std::string& aurl);
  txIcon* AddIcon(const std::string& afn, bool isLocal);
  void CreateCXLists();
  // Answers the number of icons the folder gave (found or already known).
  int AddIcons(const std::string& afolder);
  void LoadOmbraIcons();
  txIcon* getIconX(const std::string& axURL);
  std::string geticonXfn(const std::string& aurl);
  std::unique_ptr<TStringList> GetIconNames(bool aurl) const;
  static void LoadBytesFromFile(std::string& b, const std::string& afn);
  void bcCHanged(TObject*) {}

  const std::string& RootURL() const { return FRootURL; }
  const std::string& RootHost() const { return FRootHost; }
  const std::string& RootPath() const { return FRootPath; }
  txIcon* Find(const std::string& key) const;
  int IconCount() const { return static_cast<int>(order_.size()); }

  std::unique_ptr<TIconBitmapContainer> Fbc;
  std::string FlocalFolder;
  bool FEnableDownload = false;
  bool FuseLocal = false;
  std::unique_ptr<tDL> dl;
  std::unique_ptr<TIconImageList> FcxMedium, FcxSmall, FcxLarge;
  bool FEnableBC = false;
  bool FEnableCX = false;
  std::int32_t FcxLargeSize = 0, FcxSmallSize = 0, FcxMediumSize = 0;
  bool FEnableLottie = false;
  std::map<std::string, std::string> FLotties;
  std::string FRootURL, FRootHost, FRootPath;
  bool FEnableFMXImgList = false;

 private:
  friend struct IconsAccess;
  std::map<std::string, std::unique_ptr<txIcon>> Ficons;
  std::vector<std::string> order_;  // keys in the order they were added
};

}  // namespace mirels
