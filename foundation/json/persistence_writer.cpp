// The persistence engine's writing side: an object as a JSON document.
#include <algorithm>
#include <ostream>

#include "core/formatsettings.h"
#include "core/text.h"
#include "foundation/json/persistence.h"

namespace mirels {

MIRELS_DEFINE_CLASS(XWriter, "x.Persistence", TObject) {}

namespace {

// Names compare with the 0x20 bit of every character cleared: letters
// without regard to case, digits before letters, "_" after "Z".
bool PropertyNameLess(const std::string& a, const std::string& b) {
  // A byte above 127 belongs to a character outside ASCII, where clearing one bit says nothing
  // about letter case, so a pair with such a name on either side is ordered by AnsiCompareText
  // instead.
  auto nonAscii = [](const std::string& s) {
    return std::any_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) > 127; });
  };
  if (nonAscii(a) || nonAscii(b)) return AnsiCompareText(a, b) < 0;
  std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    // With the bit cleared "a" (0x61) and "A" (0x41) both become 0x41. "1" (0x31) becomes 0x11 and
    // so sorts before the letters, while "_" (0x5F) has no such bit and stays above "Z" (0x5A).
    unsigned x = static_cast<unsigned char>(a[i]) & ~0x20u, y = static_cast<unsigned char>(b[i]) & ~0x20u;
    if (x != y) return x < y;
  }
  // When the shared part is equal the shorter name comes first, so "Font" sorts before
  // "FontColor". Equal lengths give false both ways, which makes the two names equivalent for the
  // sort.
  return a.size() < b.size();
}

std::vector<const MemberInfo*> SortedPublished(const ClassInfo* c) {
  std::vector<const MemberInfo*> v = c->publishedPropertiesSorted();
  // The sort is stable, so names that differ only in letter case keep the order in which the class
  // information gave them.
  std::stable_sort(v.begin(), v.end(),
                   [](const MemberInfo* x, const MemberInfo* y) { return PropertyNameLess(x->name, y->name); });
  return v;
}

// Reads the name through the member table, so it works for any class with a readable "Name"
// property; without one the result is an empty text.
std::string ComponentName(TObject* o) {
  if (const MemberInfo* n = o->classInfo()->findProperty("Name"); n && n->get) return n->get(o).toString();
  return {};
}

}  // namespace

// The defaults go through the setters because those pass the values on to the selection. In mode 0
// Selected decides by the exclude list and the object itself, without CheckProp.
XWriter::XWriter(std::ostream& AStream) : FWriter(std::make_unique<XJSONWriter>(AStream)) {
  SetExcludeComponents(false);
  SetExcludeEvents(true);
  SetMode(0);
  sel_.Log = false;
}

XWriter::~XWriter() = default;

void XWriter::DoLog(const std::string& s) {
  if (sel_.Log && onLog) onLog(s);
}

// The reference is kept here and in XPersistence. WriteObject reads the writer's copy, and the
// value in XPersistence stays set after this writer is gone.
void XWriter::SetIOReference(TObject* v) {
  FIOReference = v;
  XPersistence::FIOReference = v;
}
void XWriter::SetRootObject(TObject* v) {
  FRootObject = v;
  XPersistence::FRootObject = v;
}
// The writer's copy is taken first because the second assignment moves the list away. Selected
// reads the one in XPersistence, so that is the copy that decides what is left out.
void XWriter::SetExcludeProperties(XExcludePropertyListArray v) {
  FExcludeProperties = v;
  XPersistence::FExcludeProperties = std::move(v);
}
// This setting is applied through XSelection itself and not through sel_, unlike the events and
// the mode below.
void XWriter::SetExcludeComponents(bool v) {
  FExcludeComponents = v;
  XSelection::ApplyExcludeComponents(v, [this](const std::string& m) { DoLog(m); });
}
void XWriter::SetExcludeEvents(bool v) {
  sel_.ApplyExcludeEvents(v, [this](const std::string& m) { DoLog(m); });
}
void XWriter::SetMode(int v) {
  sel_.ApplyMode(v, [this](const std::string& m) { DoLog(m); });
}

void XWriter::Write(TObject* AObject) {
  // The wildcard entries have to be ready before the first property is checked, because CheckProp
  // asks MatchesWild while the object is being walked. Mode 0 does not use them.
  if (sel_.Mode == 1 || sel_.Mode == 2) sel_.BuildWild(this, "Wildincs");
  WriteObject(AObject);
}

// Gives a document such as {"Items":[{...},{...}]}. The elements go straight to WriteWhole, so
// they are written in full without the list, picture and reference forms of WriteObject, and a
// null element becomes {}.
void XWriter::WriteArray(const std::string& AName, const XObjectArray& AObjects) {
  FWriter->WriteBeginObject();
  FWriter->WriteName(AName);
  FWriter->WriteBeginArray();
  for (TObject* o : AObjects) WriteWhole(o);
  FWriter->WriteEndArray();
  FWriter->WriteEndObject();
}

// The order of the tests decides the form: null, then list, then picture, then reference, and the
// whole object last. An object that is a list is therefore written as an array even if the host
// would want a reference for its class.
void XWriter::WriteObject(TObject* AObject, const std::string& memberName) {
  if (!AObject) {
    FWriter->WriteNull();
    return;
  }
  const ClassInfo* c = AObject->classInfo();
  if (XListRef list = persist_detail::ObjectList(AObject)) {
    WriteList(list, memberName);
    return;
  }
  if (const BlobAdapter* blob = c->findBlob()) {
    // A picture: the bytes it holds as hexadecimal text, empty for none.
    FWriter->WriteString(BinToHex(blob->get ? blob->get(AObject) : std::string()));
    return;
  }
  // The cast gives null both when no host object is set and when it does not implement the
  // interface; the object is then written in full.
  if (auto* io = dynamic_cast<IXPersistenceIO*>(FIOReference); io && io->NeedsReference(c)) {
    FWriter->WriteString(io->ReferenceOf(AObject));
    return;
  }
  WriteWhole(AObject);
}

void XWriter::WriteList(const XListRef& list, const std::string& memberName) {
  const ListAdapter& a = *list.adapter;
  if (a.isDictionary()) {
    WriteDictionary(list);
    return;
  }
  // The count is read once, so the list must not change its length while its items are being
  // written.
  std::int64_t n = a.count(list.instance);
  FWriter->WriteBeginArray();
  if (!a.isObjectList()) {
    for (std::int64_t i = 0; i < n; ++i) {
      Variant v = a.itemValue(list.instance, i);
      // The kind of the item picks the JSON form: both integer kinds and floats become numbers,
      // and every other kind goes out as text.
      if (a.itemKind == TypeKind::Integer || a.itemKind == TypeKind::Int64)
        FWriter->WriteInteger(v.toInt64());
      else if (a.itemKind == TypeKind::Float)
        FWriter->WriteDouble(v.toDouble());
      else
        FWriter->WriteString(v.toString());
    }
  } else {
    // Items of generic object lists carry item paths for the selection.
    // List-typed members are generic lists; list objects say so by name.
    bool generic = !list.object || XPersistence::IsGenericList(list.object->classInfo());
    persist_detail::PathScope path(FWriter->fFullName, FWriter->fObjName, generic);
    for (std::int64_t i = 0; i < n; ++i) {
      // For a member "Columns" the second item gets the path "Columns.Item1". A path that is not
      // empty also makes CheckProp drop the item part before it compares, so one entry in the
      // selection covers all items of the list.
      if (generic) FWriter->fObjName = memberName + ".Item" + std::to_string(i);
      WriteWhole(a.itemObject(list.instance, i));
    }
  }
  FWriter->WriteEndArray();
}

void XWriter::WriteDictionary(const XListRef& list) {
  // Each entry, in the dictionary's order, as an object whose one member is
  // named by the key and holds the entry's object.
  const ListAdapter& a = *list.adapter;
  persist_detail::PathScope path(FWriter->fFullName, FWriter->fObjName, false);
  FWriter->WriteBeginArray();
  for (std::int64_t i = 0, n = a.count(list.instance); i < n; ++i) {
    FWriter->WriteBeginObject();
    FWriter->WriteName(a.itemKey(list.instance, i));
    // The entry's object is written in full, whatever its class, so a null object under a key
    // comes out as {}.
    WriteWhole(a.itemObject(list.instance, i));
    FWriter->WriteEndObject();
  }
  FWriter->WriteEndArray();
}

void XWriter::WriteWhole(TObject* AObject) {
  FWriter->WriteBeginObject();
  // The class name goes in ahead of the properties, under the name held in ClassTypeVariable. An
  // empty variable turns this off, and a null object has no class to name, so it becomes a bare
  // {}.
  if (!XPersistence::ClassTypeVariable.empty() && AObject) {
    FWriter->WriteName(XPersistence::ClassTypeVariable);
    FWriter->WriteString(AObject->ClassName());
  }
  WriteProperties(AObject);
  FWriter->WriteEndObject();
}

void XWriter::WriteProperties(TObject* AObject) {
  if (!AObject) return;
  // The members follow the sorted order and not the order of declaration, so moving a declaration
  // within a class does not change the document.
  for (const MemberInfo* p : SortedPublished(AObject->classInfo())) WriteProperty(AObject, *p);
}

bool XWriter::Selected(TObject* AObject, const MemberInfo& p) {
  if (sel_.Mode == 1 || sel_.Mode == 2) return CheckProp(AObject, p);
  bool ok = !persist_detail::InPathList(XPersistence::FExcludeProperties, p.name);
  // An object that implements IXPersistence has the last word: its answer replaces the result of
  // the exclude list, so it can also let a listed name through.
  if (auto* xp = dynamic_cast<IXPersistence*>(AObject)) ok = xp->CanWriteProperty(AObject, p.name, p.typeKind);
  return ok;
}

// Decides by path for modes 1 and 2: mode 1 writes all but the listed paths, mode 2 writes just
// the listed or wildcard ones. An exception is reported and logged, and the decision reached up to
// then is returned.
bool XWriter::CheckProp(TObject* AObject, const MemberInfo& p) {
  bool selected = true;
  try {
    std::string full = FWriter->fFullName + "." + p.name;
    std::string excl;
    bool isEvent = p.typeKind == TypeKind::Method;
    // Inside a list item the item part is cut from the path, and the lists are searched with what
    // remains; the full path is kept for the property list and the log.
    std::string cut = FWriter->fObjName.empty() ? full : persist_detail::CutItemPart(full);
    // Events are tested first, so while they are excluded an event stays out even if the include
    // list names it.
    if (sel_.ExcludeEvents && isEvent) {
      selected = false;
      excl = "   '{EXCLUDED}: exEvents " + full + "',";
    } else if (sel_.Mode == 1) {
      if (persist_detail::InPathList(sel_.ExProps, cut)) {
        selected = false;
        excl = "   '{EXCLUDED}: ISin ExProps " + cut + "',";
      }
    } else {
      selected = persist_detail::InPathList(sel_.IncProps, cut) || sel_.MatchesWild(cut, true, this);
      if (!selected) excl = "   '{EXCLUDED}: NOTin IncProps " + cut + "',";
    }
    if (selected && DoPropList) fPropList.AddObject(full, AObject);
    // Three switches meet here: Log must be on, an excluded event is reported only with LogEvents,
    // and LogOnlyExcluded silences the members that were selected.
    bool gate = sel_.Log && (!(isEvent && !selected) || sel_.LogEvents) && (!sel_.LogOnlyExcluded || !selected);
    if (gate) {
      DoLog("");
      DoLog("PFN TO CHECK: " + cut);
      DoLog("Full Name: \"" + full + "\"");
      if (!excl.empty()) DoLog(excl);
      DoLog("   Writer ffullname: " + FWriter->fFullName);
      DoLog("   pname: " + p.name);
      if (!FWriter->fObjName.empty()) DoLog("   **CHOPPEDLSIT: " + cut);
    }
  } catch (const std::exception& e) {
    quern().error("CheckProp", Variant(e.what()), xError);
    DoLog(std::string("   ERROR - ") + e.what());
  }
  return selected;
}

void XWriter::WriteProperty(TObject* AObject, const MemberInfo& p) {
  if (!Selected(AObject, p)) {
    DoLog("   Skipped " + p.name);
    return;
  }
  if (!sel_.LogOnlyExcluded) DoLog("   Writing " + p.name);
  bool canWrite = true;
  // The hook runs before the name is written and gets the writer itself, so it can write a whole
  // member, name and value, and clear canWrite to stop the normal path. Clearing the flag without
  // writing leaves the member out.
  if (OnCustomWriteProperty) OnCustomWriteProperty(AObject, p.name, p.typeKind, *FWriter, canWrite);
  if (!canWrite) return;
  FWriter->WriteName(p.name);
  if (p.typeKind == TypeKind::Class) {
    // Lists are handled before the question of assignable properties comes up, so a list member is
    // written with its items and not as a name.
    if (XListRef list = persist_detail::MemberList(p, AObject)) {
      WriteList(list, p.name);
      return;
    }
    TObject* value = p.getObject ? p.getObject(AObject) : nullptr;
    bool assignable = XPersistence::IsAssignableProperty(AObject, p);
    if (OnCustomIsAssignableProperty) OnCustomIsAssignableProperty(AObject, p.name, assignable);
    if (assignable) {
      // An assignable property refers to an object that lives elsewhere, so a component is written
      // by its name. Null and objects that are not components give an empty text, which keeps the
      // member in the document.
      FWriter->WriteString(value && XPersistence::IsComponent(value->classInfo()) ? ComponentName(value) : "");
    } else {
      WriteObject(value, p.name);
    }
    return;
  }
  WritePropInfoValue(AObject, p);
  // A font carries one extra member right after its size, written here because it has no entry of
  // its own in the member table.
  if (p.name == "Size" && AObject->classInfo()->isOrDescendsFrom("TFont")) {
    FWriter->WriteName("IsFMX");
    FWriter->WriteBoolean(false);
  }
}

void XWriter::WritePropInfoValue(TObject* AObject, const MemberInfo& p) {
  if (!p.get) {
    FWriter->WriteNull();
    return;
  }
  switch (p.typeKind) {
    case TypeKind::Integer: {
      std::int64_t v = p.get(AObject).toInt64();
      if (XPersistence::IsColor(p.typeName)) {
        // The value is cut to 32 bits before the test, so both -1 and 4294967295 come out as
        // "gcNull".
        std::int32_t c = static_cast<std::int32_t>(v);
        FWriter->WriteString(c == -1 ? std::string("gcNull") : ColorToHTMLEx(c));
      } else {
        FWriter->WriteInteger(v);
      }
      break;
    }
    case TypeKind::Enumeration:
      if (p.typeName == "Boolean")
        FWriter->WriteBoolean(p.get(AObject).toBool());
      else
        FWriter->WriteInteger(p.get(AObject).toInt64());
      break;
    case TypeKind::Set:
    case TypeKind::Int64:
      // A set is written as the number its getter returns, not as a list of element names.
      FWriter->WriteInteger(p.get(AObject).toInt64());
      break;
    case TypeKind::Float:
      FWriter->WriteDouble(p.get(AObject).toDouble());
      break;
    case TypeKind::String:
    case TypeKind::LString:
    case TypeKind::UString:
      FWriter->WriteString(p.get(AObject).toString());
      break;
    case TypeKind::Method: {
      // Handlers are known by the name the member table gives them.
      Variant v = p.get(AObject);
      // Handler names are written only while a root object is set; without one, or with no handler
      // assigned, the member is null.
      if (!FRootObject || v.isEmpty() || v.isNull() || v.toString().empty())
        FWriter->WriteNull();
      else
        FWriter->WriteString(v.toString());
      break;
    }
    default:
      FWriter->WriteNull();
      break;
  }
}

// ---------------------------------------------------------------------------

std::unique_ptr<TStringList> XPersistence::KorvSaveSettingsToStream(TObject* AObject, int amode,
                                                                    const XExcludePropertyListArray& aProps,
                                                                    bool aDoLog, bool adoLogOnlyEx, bool adoEv,
                                                                    bool aExComps, std::ostream& AStream) {
  auto result = std::make_unique<TStringList>();
  Fproplist = std::make_unique<TStringList>();
  XWriter w(AStream);  // destroyed last: delivers the text written so far
  // The log switch and its callback are set before the mode and the exclusions, because those
  // setters log as well and their messages would otherwise be lost.
  w.SetLog(aDoLog);
  w.onLog = [this](const std::string& s) { dolog(s); };
  log = aDoLog;
  w.SetLogEvents(adoEv);
  w.SetLogOnlyExcluded(adoLogOnlyEx);
  w.SetMode(amode);
  w.SetExcludeComponents(aExComps);
  // Events are left out whatever the caller asks for; adoEv concerns only whether they show up in
  // the log.
  w.SetExcludeEvents(true);
  // The same array serves as the exclude list in mode 1 and as the include list in mode 2; in
  // other modes it is not used. It must be in place before Write, which builds the wildcard
  // entries.
  if (amode == 1)
    w.ExProps() = aProps;
  else if (amode == 2)
    w.IncProps() = aProps;
  w.SetIOReference(FIOReference);
  w.SetRootObject(FRootObject);
  w.OnCustomWriteProperty = [this](TObject* o, const std::string& n, TypeKind k, XJSONWriter& jw, bool& ok) {
    DoCustomWriteProperty(o, n, k, jw, ok);
  };
  {
    persist_detail::SeparatorScope separators;
    w.Write(AObject);
  }
  // Log lines reach logtext through dolog while the object is being written, so they are collected
  // after Write.
  if (logtext) result->AddStrings(*logtext);
  *Fproplist = w.PropList();
  return result;
}

void XPersistence::SaveSettingsToStream(TObject* AObject, std::ostream& AStream) {
  XWriter w(AStream);
  w.SetIOReference(FIOReference);
  w.SetRootObject(FRootObject);
  w.OnCustomWriteProperty = [this](TObject* o, const std::string& n, TypeKind k, XJSONWriter& jw, bool& ok) {
    DoCustomWriteProperty(o, n, k, jw, ok);
  };
  // The writer keeps its default mode here, so no path lists apply. The scope is declared after
  // the writer and therefore ends before the writer is destroyed.
  persist_detail::SeparatorScope separators;
  w.Write(AObject);
}

}  // namespace mirels
