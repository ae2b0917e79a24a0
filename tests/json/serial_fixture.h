// Small classes with member tables for the serializer tests.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/guid.h"
#include "core/object.h"

namespace mirels::sertest {

enum TColor { clRed, clGreen, clBlue };
inline const EnumInfo kColorInfo{"TColor", {"clRed", "clGreen", "clBlue"}};

class TItem : public TObject {
  MIRELS_CLASS(TItem)
 public:
  TItem() = default;
  explicit TItem(std::string n) : Name(std::move(n)) {}
  std::string Name;
  std::int32_t Size = 0;
};

// A generic object list by its class name; owns its items.
class TItemList : public TObject {
  MIRELS_CLASS(TItemList)
 public:
  TItemList() = default;
  std::vector<std::unique_ptr<TItem>> items;
  TItem* Add(std::string n) {
    items.push_back(std::make_unique<TItem>(std::move(n)));
    return items.back().get();
  }
};

class TBase : public TObject {
  MIRELS_CLASS(TBase)
 public:
  TBase() = default;
  std::string Name;
  std::int32_t RefCount = 7;
};

struct TRec {
  MIRELS_RECORD(TRec)
  std::int32_t a = 0;
  std::string m;  // left out by the default field exclusions
  std::string s;
};

// An array record: written and read as its array.
struct TXArrayInt {
  MIRELS_RECORD(TXArrayInt)
  std::vector<std::int32_t> fArray;
};

class TThing : public TBase {
  MIRELS_CLASS(TThing)
 public:
  TThing() = default;
  ~TThing() override {
    delete Owned;
    delete OwnedList;
  }
  std::int32_t Count = 0;
  std::int64_t Big = 0;
  TColor Color = clRed;
  bool Flag = false;
  double When = 0;
  double Ratio = 0;
  std::string Hidden;
  std::string Renamed;
  std::string ReadOnly = "ro";
  std::string Broken;
  unsigned Colors = 0;  // a set of TColor
  TGUID Id;
  TRec Rec;
  TXArrayInt Arr;
  TThing* Next = nullptr;                     // not owned
  TThing* Other = nullptr;                    // not owned
  TItem* Owned = nullptr;                     // owned
  TItemList* OwnedList = nullptr;             // owned
  std::vector<std::unique_ptr<TItem>> Items;  // a list held by value
  std::vector<std::string> Tags;              // a dynamic array
};

}  // namespace mirels::sertest
