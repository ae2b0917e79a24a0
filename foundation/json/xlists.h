// Small list and reflection helpers of the JSON layer: a generic list that
// mirrors its elements into a collection, the name=value text list that the
// serializer refills through its Add, and a helper that lists property names
// and dotted property paths of an object.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/object.h"
#include "core/stringlist.h"

namespace mirels {

// One element of a list's mirror collection.
class TXCollectionItem : public TObject {
  MIRELS_CLASS(TXCollectionItem)
 public:
  TXCollectionItem() = default;
  Variant Value;
};

// The collection that mirrors a list's elements; owns its items.
class TXCollection : public TObject {
  MIRELS_CLASS(TXCollection)
 public:
  TXCollection() = default;
  int Count() const { return static_cast<int>(items_.size()); }
  TXCollectionItem* Items(int i) const { return items_.at(static_cast<std::size_t>(i)).get(); }
  TXCollectionItem* Add() {
    items_.push_back(std::make_unique<TXCollectionItem>());
    return items_.back().get();
  }
  void Clear() { items_.clear(); }

 private:
  std::vector<std::unique_ptr<TXCollectionItem>> items_;
};

// The list's range error, as the runtime's generic list raises it.
class EArgumentOutOfRangeException : public std::out_of_range {
 public:
  EArgumentOutOfRangeException() : std::out_of_range("Argument out of range") {}
};

// A generic list with a mirror collection `xItems`.
template <typename T>
class TXList : public TObject {
 public:
  int Count() const { return static_cast<int>(items_.size()); }
  const T& Items(int i) const {
    check(i);
    return items_[static_cast<std::size_t>(i)];
  }
  void SetItems(int i, T v) {
    check(i);
    items_[static_cast<std::size_t>(i)] = std::move(v);
  }
  void Clear() { items_.clear(); }
  void Delete(int i) {
    check(i);
    items_.erase(items_.begin() + i);
  }
  // Every read refills the collection, one item per element, in list order.
  TXCollection* xItems() {
    if (!coll_) coll_ = std::make_unique<TXCollection>();
    coll_->Clear();
    for (const T& e : items_) coll_->Add()->Value = Variant(e);
    return coll_.get();
  }

 protected:
  void check(int i) const {
    if (i < 0 || i >= Count()) throw EArgumentOutOfRangeException();
  }
  std::vector<T> items_;
  std::unique_ptr<TXCollection> coll_;
};

// A list of name=value texts.
class TXListString : public TXList<std::string> {
  MIRELS_CLASS(TXListString)
 public:
  TXListString() = default;

  std::string cs(const std::string& s) const;
  std::string GN(const std::string& item) const;
  std::string gv(const std::string& item) const;
  int Indexof(const std::string& s) const;
  int Indexofname(const std::string& name) const;
  std::string getvaluefromname(const std::string& name) const;
  void setvaluefromname(const std::string& name, const std::string& value);
  std::string GetNameFromIndex(int index) const;
  void SetNameFromIndex(int index, const std::string& name);
  int Add(const std::string& s);
  int AddIf(const std::string& s);
  int Addvalue(const std::string& name, const std::string& value);
  void ParseText(const std::string& text, const std::string& delimiter);
  std::string Text() const;
  void SetText(const std::string& text) { ParseText(text, Delimiter); }
  // The owned string list, refilled from Text on every read.
  TStringList* StringList();
  void SetStringList(const TStringList* list);
  // Ranks two texts compared as variants: 0 equal, 1 greater, -1 otherwise.
  static int CompareStr(const std::string& a, const std::string& b);

  bool casesensitive = false;
  std::string Delimiter = "\r\n";
  char DelimNameValue = '=';
  bool Sorted = false;
  TDuplicates Duplicates = dupAccept;

 private:
  std::unique_ptr<TStringList> sl_;
};

// Property names and dotted paths of objects, and a property's value as text.
class TaRTTI : public TPersistent {
  MIRELS_CLASS(TaRTTI)
 public:
  TaRTTI() = default;
  // Names of every property with reflection data (published and public),
  // the class's own first; nullptr for no object or the shared instance.
  std::unique_ptr<TStringList> GetProps(const TObject* o) const;
  // Dotted paths of the published readable properties; never nullptr.
  std::unique_ptr<TStringList> GetPropsR(const TObject* o) const;
  // The property's current value as text; empty for an unknown name.
  std::string GetPropVal(const TObject* o, const std::string& name) const;

 private:
  void DoType(const ClassInfo* type, const std::string& prefix, TStringList& out,
              std::vector<const ClassInfo*>& path) const;
};

TaRTTI& aRTTI();

}  // namespace mirels
