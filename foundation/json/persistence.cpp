// The persistence engine's shared part: process-wide settings, type tests,
// object creation by class name, colour text and path selection.
#include "foundation/json/persistence.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include "core/text.h"

namespace mirels {

MIRELS_DEFINE_CLASS(XPersistence, "x.Persistence", TObject) {}
MIRELS_DEFINE_CLASS(XObjectPersistence, "x.Persistence", TObject) {}

const std::vector<std::string> ExcludePropertyList = {"Align",
                                                      "AllowFocus",
                                                      "Anchors",
                                                      "BevelEdges",
                                                      "BevelInner",
                                                      "BevelKind",
                                                      "BevelOuter",
                                                      "BevelWidth",
                                                      "BiDiMode",
                                                      "BitmapContainer",
                                                      "BorderSpacing",
                                                      "CanParentFocus",
                                                      "ClipChildren",
                                                      "ClipParent",
                                                      "Constraints",
                                                      "Ctl3D",
                                                      "DisableFocusEffect",
                                                      "DoubleBuffered",
                                                      "DragCursor",
                                                      "DragKind",
                                                      "DragMode",
                                                      "Enabled",
                                                      "EnableDragHighLight",
                                                      "Height",
                                                      "Hint",
                                                      "HitTest",
                                                      "Locked",
                                                      "Margins",
                                                      "Name",
                                                      "Opacity",
                                                      "Padding",
                                                      "ParentBiDiMode",
                                                      "ParentColor",
                                                      "ParentCtl3D",
                                                      "ParentDoubleBuffered",
                                                      "ParentFont",
                                                      "ParentShowHint",
                                                      "PopupMenu",
                                                      "Position",
                                                      "RotationAngle",
                                                      "RotationCenter",
                                                      "Scale",
                                                      "ShowHint",
                                                      "Size",
                                                      "StyleElements",
                                                      "StyleName",
                                                      "TabOrder",
                                                      "TabStop",
                                                      "Tag",
                                                      "Touch",
                                                      "TouchTargetExpansion",
                                                      "Visible",
                                                      "Width"};

// Set by XSelection::ApplyExcludeComponents and read by IsAssignableProperty. It is global, so a
// change made through one selection holds for the whole process.
bool gExcludeComponents = false;
bool gExcludeEvents = true;

std::string XPersistence::ClassTypeVariable = "$type";
XExcludePropertyListArray XPersistence::FExcludeProperties;
TObject* XPersistence::FRootObject = nullptr;
TObject* XPersistence::FIOReference = nullptr;
// Both hooks start unset; DoCustomReadProperty and DoCustomWriteProperty test them before each
// call.
XReaderCustomReadPropertyEvent XPersistence::FOnCustomReadProperty;
XWriterCustomWritePropertyEvent XPersistence::FOnCustomWriteProperty;

XPersistence::XPersistence() = default;
XPersistence::~XPersistence() = default;

// ---------------------------------------------------------------------------
// Property information.

std::string XPersistence::GetPropInfoDataTypeInfo(const MemberInfo& p) {
  // An empty result means that the member is no enumeration, not that its type has no name.
  if (p.typeKind != TypeKind::Enumeration) return {};
  return p.typeName;
}

std::string XPersistence::GetEnumName(const EnumInfo* type, std::int64_t value) {
  // Without type information the number itself is the text, so 3 gives "3".
  if (!type) return std::to_string(value);
  return type->nameOf(value);
}

void XPersistence::GetEnumValues(TStringList& list, const MemberInfo& p) {
  // Names are added to what the list already holds; it is not cleared first.
  if (!p.enumInfo) return;
  for (const std::string& n : p.enumInfo->names) list.Add(n);
}

// Plain values and objects have separate setters, so a member is read-only when it lacks both.
bool XPersistence::IsReadOnly(const MemberInfo& p) { return !p.set && !p.setObject; }
bool XPersistence::IsWriteOnly(const MemberInfo& p) { return !p.readable(); }

// ---------------------------------------------------------------------------
// Type tests.

bool XPersistence::IsAssignableProperty(TObject* AObject, const MemberInfo& p) {
  // The answer depends on what the member holds now: normally it must hold no object, so an
  // existing one is not replaced. A member without an object getter counts as empty.
  if (p.typeKind != TypeKind::Class || !AObject) return false;
  if (p.items) return false;  // a list member always holds its list
  TObject* value = p.getObject ? p.getObject(AObject) : nullptr;
  // With components excluded, a member that already holds a component may be assigned as well.
  if (gExcludeComponents) return !value || IsComponent(value->classInfo());
  return !value;
}

bool XPersistence::IsColor(std::string_view n) { return n == "TAlphaColor" || n == "TColor" || n == "TGraphicsColor"; }
bool XPersistence::IsStrokeKind(std::string_view n) { return n == "XGraphicsStrokeKind"; }
bool XPersistence::IsFillKind(std::string_view n) { return n == "XGraphicsFillKind"; }
bool XPersistence::IsDate(std::string_view n) { return n == "TDate"; }
bool XPersistence::IsDateTime(std::string_view n) { return n == "TDateTime"; }
bool XPersistence::IsTime(std::string_view n) { return n == "TTime"; }

namespace {
// substr cuts at the end of s, so a text shorter than the prefix compares unequal and does not
// throw.
bool StartsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }
}  // namespace

// Walks from the class itself up through its parents, so a class derived from a generic list
// counts as one. A null class gives false.
bool XPersistence::IsGenericList(const ClassInfo* c, std::string_view elementType) {
  for (; c; c = c->parent) {
    if (StartsWith(c->name, "TList<") || StartsWith(c->name, "TObjectList<")) {
      if (elementType.empty()) return true;
      // The element type is looked for as a part of the class name, so "TPoint" is also found in
      // "TList<TPointF>". Without a match the walk goes on to the parent.
      if (ContainsText(c->name, elementType)) return true;
    }
  }
  return false;
}

bool XPersistence::IsGenericDictionary(const ClassInfo* c) {
  for (; c; c = c->parent)
    if (StartsWith(c->name, "TDictionary<") || StartsWith(c->name, "TObjectDictionary<")) return true;
  return false;
}

// Classes are compared by exact name, the class itself included, so no ClassInfo of the wanted
// base is needed. A null class gives false.
bool XPersistence::IsDescendingClass(const ClassInfo* c, const std::vector<std::string>& names) {
  for (; c; c = c->parent)
    for (const std::string& n : names)
      if (c->name == n) return true;
  return false;
}

bool XPersistence::IsCollection(const ClassInfo* c) { return IsDescendingClass(c, {"TCollection"}); }
bool XPersistence::IsComponent(const ClassInfo* c) { return IsDescendingClass(c, {"TComponent", "XCustomComponent"}); }
bool XPersistence::IsControl(const ClassInfo* c) { return IsDescendingClass(c, {"TControl"}); }
// The name "TList<...>" is not equal to "TList"; generic lists are recognised by IsGenericList.
bool XPersistence::IsList(const ClassInfo* c) { return IsDescendingClass(c, {"TList"}); }
bool XPersistence::IsBitmap(const ClassInfo* c) { return IsDescendingClass(c, {"TBitmap", "TPicture", "XBitmap"}); }
bool XPersistence::IsStrings(const ClassInfo* c) { return IsDescendingClass(c, {"TStrings"}); }

// ---------------------------------------------------------------------------
// Object creation.

TObject* XPersistence::CreateObject(const std::string& AClassName, const ClassInfo* ABaseClass) {
  // All checks come before the factory call, so a refused name creates nothing. The new object is
  // handed to the caller, and no reference to it is kept here.
  const ClassInfo* c = ClassRegistry::instance().find(AClassName);
  if (!c) throw ETMSFNCReaderException("Type \"" + AClassName + "\" not found");
  if (c->isRecord) throw ETMSFNCReaderException("Type \"" + AClassName + "\" is not an class type");
  // A null base class skips the inheritance test and accepts any class that passes the other
  // checks.
  if (ABaseClass && !c->inheritsFrom(ABaseClass))
    throw ETMSFNCReaderException("Type \"" + AClassName + "\" does not inherit from " + ABaseClass->name);
  // Components, collection items and persistent objects can be made without
  // arguments; C++ has no zero-state instance, so each is made by its own
  // constructor.
  bool supported = IsComponent(c) || c->isOrDescendsFrom("TCollectionItem") || c->isOrDescendsFrom("TPersistent");
  // A class of a supported family still fails here when it was registered without a factory.
  if (!supported || !c->factory) throw ETMSFNCReaderException("Type \"" + AClassName + "\" not supported");
  return c->factory();
}

std::string korvCleanClass(std::string_view className) {
  // Gives the type name between the angle brackets without its unit prefix:
  // "TObjectList<Demo.Shapes.TPoint>" gives "TPoint". A name without brackets gives an empty text.
  std::size_t lt = className.find('<');
  if (lt == std::string_view::npos) return {};
  std::size_t gt = className.find('>', lt + 1);
  if (gt == std::string_view::npos) return {};
  std::string_view inner = className.substr(lt + 1, gt - lt - 1);
  std::size_t dot = inner.rfind('.');
  if (dot != std::string_view::npos) inner.remove_prefix(dot + 1);
  return std::string(inner);
}

// ---------------------------------------------------------------------------
// Colours.

int GetColorRed(std::int32_t color) { return static_cast<int>(static_cast<std::uint32_t>(color) & 0xFF); }
// Red is the lowest byte, then green, then blue: 0x0080FF has red 255, green 128 and blue 0. The
// highest byte is ignored.
int GetColorGreen(std::int32_t color) { return static_cast<int>((static_cast<std::uint32_t>(color) >> 8) & 0xFF); }
int GetColorBlue(std::int32_t color) { return static_cast<int>((static_cast<std::uint32_t>(color) >> 16) & 0xFF); }

std::string ColorToHTMLEx(std::int32_t color) {
  // System colours (high byte 0xFF) would be resolved by the platform; there
  // are none here, so the value is taken as plain RGB.
  static const char hex[] = "0123456789ABCDEF";
  // The six letters are all overwritten below: part i goes to positions 1 + 2i and 2 + 2i. For
  // 0x0080FF the parts 255, 128 and 0 give "#FF8000".
  std::string s = "#RRGGBB";
  int parts[3] = {GetColorRed(color), GetColorGreen(color), GetColorBlue(color)};
  for (int i = 0; i < 3; ++i) {
    s[1 + 2 * i] = hex[parts[i] >> 4];
    s[2 + 2 * i] = hex[parts[i] & 15];
  }
  return s;
}

std::int32_t HTMLToColorEx(std::string_view text) {
  // '0' is 48 and 'A' is 65, so '7' gives 7 and 'A' gives 65 - 55 = 10. The digits expected are
  // the upper-case ones that ColorToHTMLEx writes.
  auto digit = [](char c) { return c < 'A' ? c - 48 : c - 55; };
  auto pair = [&](std::size_t at) {
    // A pair that runs past the end counts as 0, so "#FF" reads as pure red and an empty text as
    // 0.
    if (at + 2 > text.size()) return 0;
    return digit(text[at]) * 16 + digit(text[at + 1]);
  };
  // The first character is skipped unread. "#FF8000" gives 255 + 128 * 256 + 0 = 33023, which is
  // 0x0080FF again.
  std::int64_t v = pair(1) + pair(3) * 256 + pair(5) * 65536;
  return static_cast<std::int32_t>(v);
}

// ---------------------------------------------------------------------------
// Shared helpers.

namespace persist_detail {

bool InPathList(const std::vector<std::string>& list, std::string_view path) {
  static const char* const accents[] = {"cute", "grave", "uml", "circ", "tilde", "ring", "cedil"};
  // Names such as "Eacute" and "eacute" differ in case alone, so a path with one of these
  // fragments is compared exactly and others through SameText. The fragment may stand anywhere:
  // "Strings" contains "ring" and is compared exactly too.
  bool exact = std::any_of(std::begin(accents), std::end(accents),
                           [&](const char* a) { return path.find(a) != std::string_view::npos; });
  for (const std::string& e : list) {
    if (exact ? e == path : SameText(e, path)) return true;
  }
  return false;
}

void BuildWildIncs(TStringList& out, const std::vector<std::string>& entries) {
  // The list is set up before the first Add, because dupIgnore takes effect on a sorted list.
  // Entries without a final star are left out; "Font.*" is stored as "Font.", and a lone "*" as an
  // empty prefix, which MatchesWild finds in every path.
  out.Clear();
  out.SetSorted(true);
  out.SetCaseSensitive(false);
  out.SetDuplicates(dupIgnore);
  for (const std::string& e : entries)
    if (!e.empty() && e.back() == '*') out.Add(e.substr(0, e.size() - 1));
}

// Makes the path of a list item's member independent of the item's number: "List.Item12.Name"
// becomes "List.Name". A path without such a part comes back unchanged.
std::string CutItemPart(const std::string& path) {
  // The item part is ".Item" and its number; a member whose own name starts
  // with "Item" (Items, ItemCount) is not one.
  for (std::size_t at = path.find(".Item"); at != std::string::npos; at = path.find(".Item", at + 1)) {
    std::size_t end = at + 5;
    while (end < path.size() && path[end] >= '0' && path[end] <= '9') ++end;
    // At least one digit must follow, and then a dot or the end. In "Form.Items.Item3" the search
    // passes over ".Items" and goes on to ".Item3", giving "Form.Items".
    if (end == at + 5 || (end < path.size() && path[end] != '.')) continue;
    // Only the first numbered part is cut: "A.Item1.B.Item2" becomes "A.B.Item2".
    return path.substr(0, at) + path.substr(end);
  }
  return path;
}

const MemberInfo* FindPublished(const ClassInfo* c, std::string_view name) {
  // The class must not be null. A member that is not published is passed over and the search goes
  // on, so a later published one of the same name is still found.
  for (const MemberInfo* m : c->allProperties(true))
    if (m->isPublished() && SameText(m->name, name)) return m;
  return nullptr;
}

XListRef MemberList(const MemberInfo& m, TObject* owner) {
  XListRef r;
  // A member that is no list gives a reference without an adapter, which callers can test for.
  if (!m.items) return r;
  r.adapter = m.items.get();
  // The adapter belongs to the member, so it works on the object that owns the member. In
  // ObjectList the object is the list itself and fills both instance and object.
  r.instance = owner;
  r.typeName = m.typeName;
  return r;
}

XListRef ObjectList(TObject* o) {
  XListRef r;
  if (!o) return r;
  // The adapter comes from the class of the object; when there is none, the result stays empty
  // just as for a null object.
  r.adapter = o->classInfo()->findList();
  if (!r.adapter) return r;
  r.instance = o;
  r.object = o;
  r.typeName = o->ClassName();
  return r;
}

// Class is the one kind that is not scalar, so a kind added to TypeKind counts as scalar until it
// is named here.
bool IsScalarKind(TypeKind k) { return k != TypeKind::Class; }

std::string ReaderBytes(std::string_view utf8) {
  // Characters from 128 up as \u escapes; a byte that is no UTF-8 as its
  // Windows-1252 character.
  static constexpr jsontext::JsonEscapeRules kRules{false,
                                                    false,
                                                    false,
                                                    jsontext::JsonEscapeRules::Controls::None,
                                                    jsontext::JsonEscapeRules::NonAscii::Escaped,
                                                    jsontext::JsonEscapeRules::Invalid::CodePage,
                                                    true};
  std::string out;
  jsontext::AppendJsonEscaped(out, utf8, kRules);
  return out;
}

namespace {
TFormatSettings WithDotAndComma() {
  // Starting from a copy of the current settings leaves all but the two separators as they were.
  // jsontext::DecimalSeparator reads this setting, and JSON numbers need the dot.
  TFormatSettings fs = FormatSettings();
  fs.DecimalSeparator = ".";
  fs.ThousandSeparator = ",";
  return fs;
}
}  // namespace

SeparatorScope::SeparatorScope() : scope_(WithDotAndComma()) {}

}  // namespace persist_detail

// ---------------------------------------------------------------------------
// Selection.

void XSelection::BuildWild(const TObject* reporter, const char* reportName) {
  // Mode 2 takes the include list, any other mode the exclude list. WildIncs is a copy, so it has
  // to be built again after a change of Mode or of the lists, before MatchesWild is used.
  persist_detail::BuildWildIncs(WildIncs, Mode == 2 ? IncProps : ExProps);
  reporter->quern().Send(reportName, &WildIncs);
}

bool XSelection::MatchesWild(const std::string& path, bool trace, const TObject* reporter) const {
  // Path and entries are both lowered, so the case of neither matters.
  std::string lower = LowerCase(path);
  bool xmonitor = trace && path.find("xmonitor") != std::string::npos;
  for (int i = 0; i < WildIncs.Count(); ++i) {
    std::string w = LowerCase(WildIncs[i]);
    if (xmonitor) reporter->quern().Send("WILD:" + path, Variant(w), xNormal);
    // This is a test of the beginning alone: "font." matches "Font.Size" but not
    // "Panel.Font.Size". A path shorter than the entry does not match.
    if (lower.compare(0, w.size(), w) == 0) return true;
  }
  return false;
}

// ---------------------------------------------------------------------------
// XPersistence operations shared by both sides.

void XPersistence::dolog(const std::string& s) {
  if (!log) return;
  // The list is made with the first logged line, so logtext stays null as long as logging is off.
  if (!logtext) logtext = std::make_unique<TStringList>();
  logtext->Add(s);
}

void XPersistence::DoCustomWriteProperty(TObject* AObject, const std::string& APropertyName, TypeKind AKind,
                                         XJSONWriter& AWriter, bool& ACanWrite) {
  // The hook can change ACanWrite through the reference; without a hook the caller's value stands.
  if (FOnCustomWriteProperty) FOnCustomWriteProperty(AObject, APropertyName, AKind, AWriter, ACanWrite);
}

void XPersistence::DoCustomReadProperty(TObject* AObject, const std::string& APropertyName, TypeKind AKind,
                                        XJSONReader& AReader, bool& ACanRead) {
  if (FOnCustomReadProperty) FOnCustomReadProperty(AObject, APropertyName, AKind, AReader, ACanRead);
}

void XPersistence::SaveSettingsToFile(TObject* AObject, const std::string& AFileName) {
  // The whole text is built in memory before the file is opened, because opening truncates it:
  // when saving the object throws, an existing file keeps its content.
  std::ostringstream s;
  SaveSettingsToStream(AObject, s);
  // Binary mode keeps the CR LF line ends as they are on platforms that translate line ends.
  std::ofstream f(AFileName, std::ios::binary | std::ios::trunc);
  if (!f) throw std::runtime_error("Cannot create file \"" + AFileName + "\"");
  f << s.str();
  if (!f) throw std::runtime_error("Cannot write file \"" + AFileName + "\"");
}

void XPersistence::LoadSettingsFromFile(TObject* AObject, const std::string& AFileName) {
  std::ifstream f(AFileName, std::ios::binary);
  // Failing here leaves the object untouched, as loading starts only after the file has been read
  // into memory.
  if (!f) throw std::runtime_error("Cannot open file \"" + AFileName + "\"");
  std::stringstream s;
  s << f.rdbuf();
  LoadSettingsFromStream(AObject, s);
}

std::string XObjectPersistence::SaveObjectToString(TObject* AObject) {
  std::ostringstream s;
  {
    // The inner block destroys the engine before the stream is read, so nothing it might still
    // hold back can be absent from the text.
    XPersistence p;
    p.SaveSettingsToStream(AObject, s);
  }
  // The stream holds ANSI text, while callers of the string functions exchange UTF-8;
  // LoadObjectFromString converts the other way through ReaderBytes.
  return AnsiToUtf8(s.str());
}

void XObjectPersistence::LoadObjectFromString(TObject* AObject, const std::string& AText) {
  std::stringstream s(persist_detail::ReaderBytes(AText));
  XPersistence p;
  p.LoadSettingsFromStream(AObject, s);
}

void XSelection::ApplyExcludeComponents(bool v, const LogFn& log) {
  // Just the global flag changes here, while ApplyExcludeEvents sets the selection's own field as
  // well. The log function is called without a test, so it must be set.
  gExcludeComponents = v;
  log(v ? "Exclude Components TRUE" : "Exclude Components FALSE");
}

void XSelection::ApplyExcludeEvents(bool v, const LogFn& log) {
  ExcludeEvents = v;
  gExcludeEvents = v;
  log(v ? "Exclude Events TRUE" : "Exclude Events FALSE");
}

void XSelection::ApplyMode(int v, const LogFn& log) {
  // Any value is stored, but only 0, 1 and 2 are logged. WildIncs still holds the entries of the
  // earlier mode until BuildWild runs again.
  Mode = v;
  if (v == 0)
    log("MODE 0 (default)");
  else if (v == 1)
    log("MODE 1 (Korv Ex Mode)");
  else if (v == 2)
    log("MODE 2 (Korv Inc Mode)");
}

}  // namespace mirels
