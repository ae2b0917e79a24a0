// The persistence engine's reading side: a JSON document into an existing
// object. Tolerant by design: unknown members are skipped, null leaves a
// property as it is, read-only properties keep their values and a failure on
// one property is logged and skipped.
#include <algorithm>
#include <cmath>
#include <istream>
#include <limits>

#include "core/formatsettings.h"
#include "core/text.h"
#include "foundation/json/persistence.h"

namespace mirels {

// Fills an object from a JSON document by pulling tokens from one shared FReader, so every path
// must use up exactly the value it was called for. Read goes through ReadObject to ReadProperties,
// which matches member names to published properties; ReadProperty then picks scalar, list,
// picture, reference or nested object and recurses for the last. New objects come from
// ReadSingleObject, which the list, dictionary and array readers share. The reader's fFullName and
// fObjName carry the current path that CheckProp compares with the selection lists. Mode, lists
// and callbacks have to be set before Read, and SolveReferences comes after it.
MIRELS_DEFINE_CLASS(XReader, "x.Persistence", TObject) {}

// Events start as included here, against the default of XSelection. Only CheckProp looks at this
// switch, so it matters in modes 1 and 2 alone.
XReader::XReader(std::istream& AStream) : FReader(std::make_unique<XJSONReader>(AStream)) {
  sel_.ExcludeEvents = false;
}

XReader::~XReader() = default;

// Needs both the switch and a handler: without onlog, property failures are still skipped but
// leave no trace.
void XReader::DoLog(const std::string& s) {
  if (sel_.Log && onlog) onlog(s);
}

// Kept twice: the reader works with its own member, while the process-wide copy changes with it.
// The destructor does not put the old value back, so the pointer remains in XPersistence after
// this reader is gone.
void XReader::SetIOReference(TObject* v) {
  FIOReference = v;
  XPersistence::FIOReference = v;
}
void XReader::SetRootObject(TObject* v) {
  FRootObject = v;
  XPersistence::FRootObject = v;
}
// Goes straight to the process-wide list, so it also affects other readers. Selected consults that
// list outside modes 1 and 2.
void XReader::SetExcludeProperties(XExcludePropertyListArray v) { XPersistence::FExcludeProperties = std::move(v); }
void XReader::SetExcludeComponents(bool v) {
  FExcludeComponents = v;
  XSelection::ApplyExcludeComponents(v, [this](const std::string& m) { DoLog(m); });
}
void XReader::SetExcludeEvents(bool v) {
  sel_.ApplyExcludeEvents(v, [this](const std::string& m) { DoLog(m); });
}
void XReader::setmode(int v) {
  sel_.ApplyMode(v, [this](const std::string& m) { DoLog(m); });
}

// The wildcard prefixes are built from the lists as they stand now, so ExProps and IncProps must
// be filled before this call.
void XReader::Read(TObject* AObject) {
  if (sel_.Mode == 1 || sel_.Mode == 2) sel_.BuildWild(this, "WildIncs");
  ReadObject(AObject);
}

// The caller owns the new object. The result is null when no instance could be made; its members
// are then skipped.
TObject* XReader::Read(const ClassInfo* AClass) { return ReadSingleObject(AClass); }

// Expects an object at the top and collects the elements of the member named exactly AName; other
// members are skipped, and without a match the result is empty. Null elements are left out, so
// [{..}, null, {..}] gives two objects and positions need not match the document. The caller owns
// the objects returned.
XObjectArray XReader::ReadArray(const std::string& AName) {
  XObjectArray out;
  try {
    FReader->ReadBeginObject();
    while (FReader->HasNext()) {
      if (FReader->ReadName() == AName) {
        FReader->ReadBeginArray();
        while (FReader->HasNext()) {
          if (FReader->IsNull()) {
            FReader->ReadNull();
            continue;
          }
          if (TObject* o = ReadSingleObject(TObject::staticClassInfo())) out.push_back(o);
        }
        FReader->ReadEndArray();
      } else {
        FReader->SkipValue();
      }
    }
    FReader->ReadEndObject();
  } catch (...) {
    // The caller gets no list when an exception leaves here, so the objects made so far have to be
    // deleted now.
    for (TObject* o : out) delete o;
    throw;
  }
  return out;
}

// Second pass for the ids that ReadProperty put aside, run once all objects are read because an id
// may belong to an object that comes later in the document. The entries hold plain pointers, so
// the objects that were read must still exist. Without an IXPersistenceIO nothing is resolved.
void XReader::SolveReferences() {
  auto* io = dynamic_cast<IXPersistenceIO*>(FIOReference);
  if (!io) return;
  for (const Reference& r : FReferences)
    if (r.Prop->setObject) r.Prop->setObject(r.Instance, io->ObjectOf(r.Id));
}

void XReader::ReadObject(TObject* AObject) {
  if (!AObject) {
    FReader->ReadNull();
    return;
  }
  if (ReadContainer(AObject, {})) return;
  ReadObjectBody(AObject);
}

// Handles the objects whose JSON form is not a member-by-member object: lists first, then classes
// with a blob. False means that no token was used and the caller must read the value itself.
// AObject must not be null.
bool XReader::ReadContainer(TObject* AObject, const std::string& memberName) {
  if (XListRef list = persist_detail::ObjectList(AObject)) {
    ReadList(list, memberName);
    return true;
  }
  if (const BlobAdapter* blob = AObject->classInfo()->findBlob()) {
    ReadPicture(AObject, *blob);
    return true;
  }
  return false;
}

void XReader::ReadObjectBody(TObject* AObject) {
  FReader->ReadBeginObject();
  // The name is read only to move past it, since the object already exists and keeps its own class
  // whatever the document says.
  if (!XPersistence::ClassTypeVariable.empty()) ReadClassName();
  ReadProperties(AObject);
  FReader->ReadEndObject();
}

// The class name must be the very first member and its key must match in letter case. A document
// without it fails here, unless ClassTypeVariable is empty, in which case the callers do not ask
// for it.
std::string XReader::ReadClassName() {
  const std::string& ctv = XPersistence::ClassTypeVariable;
  if (FReader->Peek() != jstoName || FReader->ReadName() != ctv)
    throw ETMSFNCReaderException("\"" + ctv + "\" property not found in Object descriptor.");
  return FReader->ReadString();
}

// Reads members up to the end of the current object but leaves the closing token to the caller. A
// null AObject is allowed: no name is then found and every member is skipped, which keeps the
// reader in step when an instance could not be created.
void XReader::ReadProperties(TObject* AObject) {
  // A name that comes again (in any letter case) is read the first time only.
  std::vector<const MemberInfo*> done;
  while (FReader->HasNext()) {
    std::string name = FReader->ReadName();
    const MemberInfo* p = AObject ? persist_detail::FindPublished(AObject->classInfo(), name) : nullptr;
    if (p && std::find(done.begin(), done.end(), p) != done.end()) {
      DoLog("   Repeated " + name);
      p = nullptr;
    }
    if (p) {
      // Marked before reading, so a property whose first value fails is not tried again with a
      // later one.
      done.push_back(p);
      ReadProperty(AObject, *p);
    } else {
      FReader->SkipValue();
    }
  }
}

// Brings the reader back to the member level after a failure, so that the next property can be
// read. First it closes whatever was opened above depth: failing inside the array of
// {"A":[1,{"B":2}],"C":3} it leaves the inner levels one by one until only the outer object is
// open.
void XReader::SkipRest(int depth) {
  while (FReader->StackSize() > depth) {
    switch (FReader->Peek()) {
      case jstoEndObject:
        FReader->ReadEndObject();
        break;
      case jstoEndArray:
        FReader->ReadEndArray();
        break;
      case jstoName:
        FReader->ReadName();
        break;
      default:
        FReader->SkipValue();
        break;
    }
  }
  // At member level a name or the end of the object means that the failed value is already used
  // up. Any other token is that value still waiting, and it must go before the next name can be
  // read.
  XJSONToken t = FReader->Peek();
  if (t != jstoName && t != jstoEndObject) FReader->SkipValue();
}

// Modes 1 and 2 decide by full path, other modes by the bare property name. In those other modes
// an object offering IXPersistence has the last word: its answer replaces the result of the
// exclude list, in both directions.
bool XReader::Selected(TObject* AObject, const MemberInfo& p) {
  if (sel_.Mode == 1 || sel_.Mode == 2) return CheckProp(AObject, p);
  bool ok = !persist_detail::InPathList(XPersistence::FExcludeProperties, p.name);
  if (auto* xp = dynamic_cast<IXPersistence*>(AObject)) ok = xp->CanReadProperty(AObject, p.name, p.typeKind);
  return ok;
}

// Mode 1 takes everything except the paths in ExProps; mode 2 takes only paths in IncProps or
// under a wildcard prefix. Excluded events are refused before either list is looked at.
bool XReader::CheckProp(TObject*, const MemberInfo& p) {
  bool selected = true;
  try {
    const std::string& current = FReader->fFullName;
    std::string full = current + "." + p.name;
    DoLog("PROPP: " + full);
    std::string excl;
    bool isEvent = p.typeKind == TypeKind::Method;
    std::string cut = full;
    // Inside a list item the item part is cut out, so one entry in the path lists covers all items
    // of the list. The cut can leave neighbouring dots, which are merged until none remain:
    // "A...B" becomes "A..B" and then "A.B".
    if (!FReader->fObjName.empty()) {
      cut = persist_detail::CutItemPart(full);
      for (std::size_t at; (at = cut.find("..")) != std::string::npos;) cut.replace(at, 2, ".");
    }
    if (sel_.ExcludeEvents && isEvent) {
      selected = false;
      excl = "   '{EXCLUDED}: exEvents " + full + "',";
    } else if (sel_.Mode == 1) {
      if (persist_detail::InPathList(sel_.ExProps, cut)) {
        selected = false;
        excl = "   '{EXCLUDED}: ISin ExProps " + cut + "',";
      }
    } else {
      selected = persist_detail::InPathList(sel_.IncProps, cut) || sel_.MatchesWild(cut, false, this);
      if (!selected) excl = "   '{EXCLUDED}: NOTin IncProps " + cut + "',";
    }
    // Refused events are reported only with LogEvents, and accepted properties only without
    // LogOnlyExcluded. With Log and LogOnlyExcluded on, an accepted property therefore adds
    // nothing more here, while a refused one that is no event gets the full block.
    bool gate = sel_.Log && (!(isEvent && !selected) || sel_.LogEvents) && (!sel_.LogOnlyExcluded || !selected);
    if (gate) {
      DoLog("");
      DoLog("Full Name: \"" + full + "\"");
      if (!excl.empty()) DoLog(excl);
      DoLog("   Reader ffullname: " + current);
      DoLog("   pname: " + p.name);
      if (!FReader->fObjName.empty()) DoLog("   **CHOPPEDLSIT: " + cut);
    }
  } catch (const std::exception& e) {
    // A failure while checking does not stop the load: the property keeps the decision reached so
    // far, which starts as selected.
    quern().error("CheckProp", Variant(e.what()), xError);
    DoLog(std::string("   ERROR - ") + e.what());
  }
  return selected;
}

// The order of the tests matters: list members are recognised before the getter is asked for an
// object, and containers are filled before references or assignable components are considered. An
// exception costs only this property, because the catch block moves the reader past its value.
void XReader::ReadProperty(TObject* AObject, const MemberInfo& p) {
  // Taken before anything is opened, as this is the level SkipRest must return to.
  const int depth = FReader->StackSize();
  try {
    if (!Selected(AObject, p)) {
      FReader->SkipValue();
      return;
    }
    bool canRead = true;
    if (OnCustomReadProperty) OnCustomReadProperty(AObject, p.name, p.typeKind, *FReader, canRead);
    // A handler that clears canRead must have read the value itself; nothing is skipped here, and
    // the caller expects a name or the end of the object next.
    if (!canRead) return;
    if (p.typeKind != TypeKind::Class) {
      ReadPropInfoValue(AObject, p);
      return;
    }
    if (XListRef list = persist_detail::MemberList(p, AObject)) {
      ReadList(list, p.name);
      return;
    }
    TObject* current = p.getObject ? p.getObject(AObject) : nullptr;
    if (current && ReadContainer(current, p.name)) return;
    if (auto* io = dynamic_cast<IXPersistenceIO*>(FIOReference); io && io->NeedsReference(p.objectClass)) {
      if (FReader->IsNull()) {
        FReader->ReadNull();
        // Null needs no lookup and is assigned at once, whereas an id waits in FReferences for
        // SolveReferences.
        if (p.setObject) p.setObject(AObject, nullptr);
      } else {
        FReferences.push_back({AObject, &p, FReader->ReadString()});
      }
      return;
    }
    bool assignable = XPersistence::IsAssignableProperty(AObject, p);
    if (OnCustomIsAssignableProperty) OnCustomIsAssignableProperty(AObject, p.name, assignable);
    if (assignable) {
      FReader->ReadString();
      // Components are looked up among those the root owns; objects here own
      // no components, so a component root resolves every name to none.
      if (FRootObject && XPersistence::IsComponent(FRootObject->classInfo()) && p.setObject)
        p.setObject(AObject, nullptr);
      return;
    }
    // Nested objects are filled in place through the getter's pointer. None is created for an
    // empty member, so there is nothing to read values into.
    if (!current) {
      FReader->ReadNull();
      return;
    }
    ReadObjectBody(current);
  } catch (const std::exception& e) {
    DoLog("FAIL " + p.name + " (" + e.what() + ") " + " xreader.readproperty");
    SkipRest(depth);
  }
}

// Converts by type kind and then assigns through the setter. It catches its own failures, so a bad
// scalar is logged here and ReadProperty carries on as if it had been read.
void XReader::ReadPropInfoValue(TObject* AObject, const MemberInfo& p) {
  const int depth = FReader->StackSize();
  try {
    if (!p.get || FReader->IsNull()) {
      FReader->ReadNull();
      return;
    }
    Variant v;
    switch (p.typeKind) {
      case TypeKind::Integer:
        if (XPersistence::IsColor(p.typeName)) {
          std::string s = FReader->ReadString();
          // The text "gcNull" stands for the value -1 and is tested first, because it is not
          // colour text for HTMLToColorEx.
          v = Variant(s == "gcNull" ? -1 : static_cast<int>(HTMLToColorEx(s)));
        } else if (IsUnsigned32(p.typeName)) {
          v = Variant(ReadBits32());
        } else {
          v = Variant(static_cast<int>(FReader->ReadInteger()));
        }
        break;
      case TypeKind::Enumeration:
        if (p.typeName == "Boolean")
          v = Variant(FReader->ReadBoolean());
        else
          v = Variant(static_cast<int>(FReader->ReadInteger()));
        break;
      case TypeKind::Set:
        v = Variant(ReadBits32());
        break;
      case TypeKind::Float:
        v = Variant(FReader->ReadDouble());
        break;
      case TypeKind::String:
      case TypeKind::LString:
      case TypeKind::UString:
        v = Variant(FReader->ReadString());
        break;
      case TypeKind::Int64:
        v = Variant(static_cast<long long>(FReader->ReadInt64()));
        break;
      case TypeKind::Method:
        // Only the root object's published methods could be bound; none
        // are described, so a handler name resolves to none.
        if (!FRootObject) {
          FReader->ReadNull();
          return;
        }
        FReader->ReadString();
        // The empty Variant clears the handler; the name just read is dropped.
        if (p.set) p.set(AObject, Variant());
        return;
      default:
        FReader->ReadNull();
        return;
    }
    // A property without a setter still has its value read, which keeps the reader in step, and
    // then drops it.
    if (p.set) p.set(AObject, v);
    // A font size directly followed by a true "IsFMX" is converted from 96 to 72 units per inch:
    // 16 / 96 * 72 gives 12. The marker has to be taken here, right after Size, because the
    // conversion needs the size just stored. A false marker is used up and the size stays as read.
    if (p.name == "Size" && AObject->classInfo()->isOrDescendsFrom("TFont") && FReader->HasNext() &&
        FReader->Peek() == jstoName && FReader->PeekName() == "IsFMX") {
      FReader->ReadName();
      if (FReader->ReadBoolean() && p.set) {
        double pt = std::nearbyint(static_cast<double>(p.get(AObject).toInt64()) / 96.0 * 72.0);
        p.set(AObject, Variant(static_cast<int>(pt)));
      }
    }
  } catch (const std::exception& e) {
    DoLog("SET FAIL " + p.name + " (" + e.what() + ") " + " xreader.readpropinfovalue");
    SkipRest(depth);
  }
}

std::uint32_t XReader::ReadBits32() {
  // Unsigned values and set patterns in full; the two's-complement form that
  // a writer of signed 32-bit numbers gives them is read as the same bits.
  const std::int64_t v = FReader->ReadInt64();
  // Accepts -2147483648 to 4294967295, the signed and unsigned ranges joined. So -1 and 4294967295
  // both give the pattern with all 32 bits set, while 4294967296 raises and is handled as a failed
  // value by the caller.
  if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::uint32_t>::max())
    throw std::out_of_range("Value " + std::to_string(v) + " out of range for 32 bits");
  return static_cast<std::uint32_t>(v);
}

// Exact names, case included. An integer type with any other name is read through ReadInteger.
bool XReader::IsUnsigned32(std::string_view typeName) {
  return typeName == "Cardinal" || typeName == "LongWord" || typeName == "UInt32" || typeName == "DWORD";
}

// The adapter decides the form: plain values, keyed objects or a row of objects. A list without a
// list object of its own, reached only through its owner, is treated as generic. The list must
// hold an adapter.
void XReader::ReadList(const XListRef& list, const std::string& memberName) {
  const ListAdapter& a = *list.adapter;
  if (!a.isObjectList())
    ReadScalarList(list);
  else if (a.isDictionary())
    ReadDictionary(list);
  else
    ReadObjectList(list, memberName, !list.object || XPersistence::IsGenericList(list.object->classInfo()));
}

void XReader::ReadScalarList(const XListRef& list) {
  const ListAdapter& a = *list.adapter;
  // A list that cannot be emptied and refilled keeps its contents, but its value must still be
  // passed over.
  if (!a.clear || !a.addValue) {
    FReader->SkipValue();
    return;
  }
  FReader->ReadBeginArray();  // anything else fails the property before the list changes
  a.clear(list.instance);
  const bool bits = IsUnsigned32(a.itemTypeName);
  while (FReader->HasNext()) {
    // Null elements add nothing, so [1, null, 3] leaves two items and later ones move up.
    if (FReader->IsNull()) {
      FReader->ReadNull();
      continue;
    }
    // An element that cannot be read is left out; the others are kept.
    try {
      switch (a.itemKind) {
        case TypeKind::Integer:
          if (bits)
            a.addValue(list.instance, Variant(ReadBits32()));
          else
            a.addValue(list.instance, Variant(static_cast<int>(FReader->ReadInteger())));
          break;
        case TypeKind::Int64:
          a.addValue(list.instance, Variant(static_cast<long long>(FReader->ReadInt64())));
          break;
        case TypeKind::Float:
          a.addValue(list.instance, Variant(FReader->ReadDouble()));
          break;
        default:
          a.addValue(list.instance, Variant(FReader->ReadString()));
          break;
      }
    } catch (const std::exception& e) {
      DoLog(std::string("SET FAIL item (") + e.what() + ")  xreader.readlist");
      XJSONToken t = FReader->Peek();
      if (t != jstoEndArray) FReader->SkipValue();
    }
  }
  FReader->ReadEndArray();
}

const ClassInfo* XReader::ContainerItemClass(const XListRef& list) {
  if (auto* lio = dynamic_cast<IXBaseListIO*>(list.object))
    if (const ClassInfo* c = lio->ItemClass()) return c;
  // The adapter knows its items' class; without it the items could only be
  // made as bare objects, which hold no values.
  if (list.adapter->itemClass) return list.adapter->itemClass;
  return TObject::staticClassInfo();
}

// Takes the item class from the list itself if it tells one, otherwise from the type name:
// "taObjectList<x.fs.types.TbsFile>" leads to a registry search for "TbsFile". An unknown name is
// raised and caught right here, so it is reported and plain TObject serves as the base class
// instead of failing the list.
const ClassInfo* XReader::GenericItemClass(const XListRef& list) {
  if (auto* lio = dynamic_cast<IXBaseListIO*>(list.object))
    if (const ClassInfo* c = lio->ItemClass()) return c;
  try {
    std::string name = korvCleanClass(list.typeName);
    const ClassInfo* c = ClassRegistry::instance().find(name);
    if (!c) throw EClassNotFound(name);
    return c;
  } catch (const std::exception& e) {
    quern().error("ReadGenericObjectList", Variant(e.what()), xError);
    return TObject::staticClassInfo();
  }
}

// Unlike in a scalar list, an exception from an item ends the whole list: the items added before
// it stay, and the failure goes on to ReadProperty or, for a list at the top, to the caller of
// Read.
void XReader::ReadObjectList(const XListRef& list, const std::string& memberName, bool generic) {
  // Every non-null element a new item. Items of generic lists get item names
  // for the selection; those of plain lists and collections do not.
  const ListAdapter& a = *list.adapter;
  const ClassInfo* itemClass = generic ? GenericItemClass(list) : ContainerItemClass(list);
  if (!a.clear || !a.addObject) {
    FReader->SkipValue();
    return;
  }
  // Items of a non-generic collection are not announced through ItemAdded.
  const bool tell = generic || !(list.object && XPersistence::IsCollection(list.object->classInfo()));
  // Item names belong to this list only, also when an item fails.
  persist_detail::PathScope path(FReader->fFullName, FReader->fObjName, generic);
  FReader->ReadBeginArray();  // anything else fails the property before the list changes
  a.clear(list.instance);
  int i = 0;
  std::string prefix = memberName;
  if (!prefix.empty() && prefix.back() != '.') prefix += '.';
  while (FReader->HasNext()) {
    if (FReader->IsNull()) {
      FReader->ReadNull();
      continue;
    }
    // For member "Files" the items are named "Files.Item1", "Files.Item2" and so on. The number
    // rises only for elements that are read, so a null takes none. CheckProp sees a non-empty
    // fObjName and cuts the item part from the path.
    if (generic) FReader->fObjName = prefix + "Item" + std::to_string(++i);
    TObject* item = ReadSingleObject(itemClass);
    if (tell)
      if (auto* io = dynamic_cast<IXPersistenceIO*>(FIOReference)) io->ItemAdded(item, list.object);
    if (item) a.addObject(list.instance, item);
  }
  FReader->ReadEndArray();
}

void XReader::ReadDictionary(const XListRef& list) {
  // Elements are objects whose members are key and entry; a key that comes
  // again keeps its first entry.
  const ListAdapter& a = *list.adapter;
  const ClassInfo* itemClass = ContainerItemClass(list);
  if (!a.clear || !a.addKeyed) {
    FReader->SkipValue();
    return;
  }
  persist_detail::PathScope path(FReader->fFullName, FReader->fObjName, false);
  FReader->ReadBeginArray();
  a.clear(list.instance);
  while (FReader->HasNext()) {
    if (FReader->IsNull()) {
      FReader->ReadNull();
      continue;
    }
    FReader->ReadBeginObject();
    // One element may hold several keys; each member name is a key and its value an object. A null
    // entry is dropped together with its key.
    while (FReader->HasNext()) {
      std::string key = FReader->ReadName();
      if (FReader->IsNull()) {
        FReader->ReadNull();
        continue;
      }
      TObject* item = ReadSingleObject(itemClass);
      if (item && !a.addKeyed(list.instance, key, item)) {
        DoLog("   Repeated key " + key);
        // A refused item was not taken over by the dictionary, so it is still owned here.
        delete item;
      }
    }
    FReader->ReadEndObject();
  }
  FReader->ReadEndArray();
}

void XReader::ReadPicture(TObject* AObject, const BlobAdapter& blob) {
  // Null leaves the picture as it is; a text holds its bytes in hexadecimal,
  // and the empty text a picture without image.
  if (FReader->IsNull()) {
    FReader->ReadNull();
    return;
  }
  std::string bytes;
  // Raised before the setter is called, so a text that is not valid hexadecimal leaves the old
  // picture in place.
  if (!HexToBin(FReader->ReadString(), bytes)) throw std::runtime_error("Invalid picture data");
  if (blob.set) blob.set(AObject, std::move(bytes));
}

// Makes and fills one new object, which then belongs to the caller. AClass must not be null: it
// gives the name when documents carry none, and is the base class otherwise.
TObject* XReader::ReadSingleObject(const ClassInfo* AClass) {
  FReader->ReadBeginObject();
  std::string name = XPersistence::ClassTypeVariable.empty() ? AClass->name : ReadClassName();
  TObject* obj = nullptr;
  // With an FIOReference set, XPersistence::CreateObject is not used at all. If the reference
  // creates nothing or offers no creation, the instance comes from AClass. An exception from
  // either creator passes straight through, before there is an object to free.
  if (FIOReference) {
    if (auto* io = dynamic_cast<IXBasePersistenceIO*>(FIOReference)) obj = io->CreateInstance(name, AClass);
  } else {
    obj = XPersistence::CreateObject(name, AClass);
  }
  if (!obj) {
    try {
      obj = AClass->create();
    } catch (const std::exception& e) {
      // Only reported: obj stays null, the members below are skipped, and the caller gets null.
      quern().error("ReadSingleObject", Variant(e.what()), xError);
    }
  }
  try {
    ReadProperties(obj);
    FReader->ReadEndObject();
  } catch (...) {
    delete obj;
    throw;
  }
  return obj;
}

// ---------------------------------------------------------------------------

std::unique_ptr<TStringList> XPersistence::KorvLoadSettingsFromStream(TObject* AObject, int amode,
                                                                      const XExcludePropertyListArray& aProps,
                                                                      bool aDoLog, bool adoLogOnlyEx, bool adoEv,
                                                                      bool aExComps, std::istream& AStream) {
  auto result = std::make_unique<TStringList>();
  // The state flags are cleared first because a stream in a failed state would ignore the seek.
  // Loading always starts at the beginning, wherever the caller left the stream.
  AStream.clear();
  AStream.seekg(0);
  XReader r(AStream);
  r.setlog(aDoLog);
  log = aDoLog;
  // Connected before the mode and the switches are set, so that the changes they report reach the
  // log.
  r.onlog = [this](const std::string& s) { dolog(s); };
  r.setlogOnlyExcluded(adoLogOnlyEx);
  r.setlogevents(adoEv);
  r.setmode(amode);
  r.SetExcludeComponents(aExComps);
  r.SetExcludeEvents(true);
  // The same list means opposite things: properties to leave out in mode 1, the only ones to take
  // in mode 2. In any other mode aProps is ignored.
  if (amode == 1)
    r.ExProps() = aProps;
  else if (amode == 2)
    r.IncProps() = aProps;
  r.SetIOReference(FIOReference);
  r.SetRootObject(FRootObject);
  r.OnCustomReadProperty = [this](TObject* o, const std::string& n, TypeKind k, XJSONReader& jr, bool& ok) {
    DoCustomReadProperty(o, n, k, jr, ok);
  };
  {
    // The block ends the scope right after reading, also when Read raises, so this thread gets its
    // own separators back.
    persist_detail::SeparatorScope separators;
    r.Read(AObject);
  }
  // Copies everything logtext holds at this point, including lines it already had before this
  // load.
  if (logtext) result->AddStrings(*logtext);
  return result;
}

// Plain load in mode 0: selection is by the process-wide exclude list or the object's own
// IXPersistence. No log handler is connected, so properties that fail are passed over silently.
void XPersistence::LoadSettingsFromStream(TObject* AObject, std::istream& AStream) {
  AStream.clear();
  AStream.seekg(0);
  XReader r(AStream);
  r.SetIOReference(FIOReference);
  r.SetRootObject(FRootObject);
  r.OnCustomReadProperty = [this](TObject* o, const std::string& n, TypeKind k, XJSONReader& jr, bool& ok) {
    DoCustomReadProperty(o, n, k, jr, ok);
  };
  persist_detail::SeparatorScope separators;
  r.Read(AObject);
}

}  // namespace mirels
