#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <random>

#include "core/text.h"
#include "ide/idetext.h"
#include "ide/librarypaths.h"

using namespace mirels;

namespace {
std::vector<std::string> paths(const TLibraryPaths& l) {
  std::vector<std::string> out;
  for (const auto& e : l.Items()) out.push_back(e->FPath + "|" + TLibraryPath::PathTypeToString(e->FPathType));
  return out;
}
}  // namespace

TEST(NaturalOrder, Cases) {
  struct Case {
    const char* a;
    const char* b;
    int sign;
  };
  const Case cases[] = {
      {"lib2", "lib10", -1},
      {"LIB10", "lib2", 1},
      {"abc", "ABC", 0},
      {"a", "ab", -1},
      {"x007", "x7", 0},
      {"x9y", "x10a", -1},
      {"C:\\a\\", "C:\\b\\", -1},
      {"v1.9", "v1.10", -1},
      {"12345678901234567890", "9", 1},
  };
  for (const Case& c : cases) {
    int r = StrCmpLogical(c.a, c.b);
    EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " vs " << c.b;
  }
}

TEST(LibraryPaths, SortIsNatural) {
  TLibraryPaths l;
  std::vector<std::string> in = {"C:\\lib10", "C:\\lib2", "c:\\LIB1", "C:\\lib100", "C:\\lib20"};
  std::mt19937 rng(7);
  std::shuffle(in.begin(), in.end(), rng);
  for (auto& p : in) l.Add(p, dlpSearch, false);
  l.Sort();
  EXPECT_EQ(l.AsDelimitedString(dlpSearch, ";"), "c:\\LIB1;C:\\lib2;C:\\lib10;C:\\lib20;C:\\lib100");
}

TEST(LibraryPaths, AddMatchesFolderAndKind) {
  TLibraryPaths l;
  EXPECT_EQ(l.Add("C:\\A", dlpSearch, false), 0);
  EXPECT_EQ(l.Add("c:\\a\\", dlpSearch, false), 0);  // same entry
  EXPECT_EQ(l.Add("c:\\a\\", dlpSearch, true), -1);  // fail on exists
  EXPECT_EQ(l.Add("C:\\A", dlpBrowse, true), 1);     // another kind is another entry
  EXPECT_EQ(l.Add("   ", dlpSearch, false), -1);     // blank refused
  EXPECT_EQ(l.Add(" C:\\B ", dlpSearch, false), 2);  // not trimmed
  EXPECT_EQ(l.GetLibraryPath(2)->Path(), " C:\\B \\");
  EXPECT_EQ(l.Find("c:\\a", dlpBrowse), l.GetLibraryPath(1));
  EXPECT_EQ(l.Find("c:\\a", dlpDebugDCU), nullptr);
  EXPECT_THROW(l.GetLibraryPath(3), std::out_of_range);
  EXPECT_THROW(l.GetLibraryPath(-1), std::out_of_range);
}

TEST(LibraryPaths, TextForms) {
  TLibraryPaths l;
  l.FromDelimitedString("C:\\b;;C:\\a\\;  ;", dlpSearch, ";");
  l.FromDelimitedString("C:\\br", dlpBrowse, ";");
  EXPECT_EQ(paths(l), (std::vector<std::string>{"C:\\a\\|Search", "C:\\b\\|Search", "C:\\br\\|Browse"}));
  EXPECT_EQ(l.AsDelimitedString(dlpSearch, ";"), "C:\\a;C:\\b");
  EXPECT_EQ(l.AsDelimitedString(dlpDebugDCU, ";"), "");
  EXPECT_EQ(l.AsString(dlpSearch), "C:\\a\\\r\nC:\\b\\\r\n");
  EXPECT_EQ(l.AsString(dlpAll), "C:\\a\\\r\nC:\\b\\\r\nC:\\br\\\r\n");

  l.FromString("X:\\z\r\nX:\\y\nX:\\x\r", dlpBrowse);
  EXPECT_EQ(l.AsString(dlpBrowse), "X:\\x\\\r\nX:\\y\\\r\nX:\\z\\\r\n");

  l.Clear(dlpBrowse);
  EXPECT_EQ(paths(l), (std::vector<std::string>{"C:\\a\\|Search", "C:\\b\\|Search"}));

  TLibraryPaths copy;
  copy.Add("old", dlpNone, false);
  l.Add("C:\\c", dlpDebugDCU, false);
  copy.Copy(l);
  EXPECT_EQ(paths(copy), paths(l));

  l.FromLines({"Q:\\1"}, dlpAll);  // every entry goes; the new ones carry dlpAll
  EXPECT_EQ(paths(l), (std::vector<std::string>{"Q:\\1\\|All"}));
}

TEST(LibraryPaths, TypeTexts) {
  struct Case {
    const char* text;
    TLibraryPathType type;
  };
  const Case cases[] = {{"search", dlpSearch},     {"TRUE", dlpSearch},  {"Browse", dlpBrowse},
                        {"debugdcu", dlpDebugDCU}, {"ALL", dlpAll},      {"False", dlpNone},
                        {"None", dlpNone},         {"Searchx", dlpNone}, {"", dlpNone}};
  for (const Case& c : cases) EXPECT_EQ(TLibraryPath::PathTypeFromString(c.text), c.type) << c.text;
  EXPECT_EQ(TLibraryPath::PathTypeToString(static_cast<TLibraryPathType>(9)), "None");
  EXPECT_EQ(TLibraryPath::PathTypeToString(dlpDebugDCU), "DebugDCU");

  TLibraryPath p;
  p.SetPathType(dlpSearch);
  EXPECT_FALSE(p.Enabled());
  p.SetEnabled(true);
  EXPECT_EQ(p.PathType(), dlpNone);
}

TEST(LibraryPaths, MemberTable) {
  TLibraryPaths l;
  l.Add("C:\\a", dlpSearch, false);
  const MemberInfo* list = l.classInfo()->findField("FLibraryPathList");
  ASSERT_NE(list, nullptr);
  ASSERT_TRUE(list->items);
  EXPECT_EQ(list->items->count(&l), 1);
  TObject* item = list->items->itemObject(&l, 0);
  EXPECT_EQ(item->ClassName(), "TLibraryPath");
  const MemberInfo* type = item->classInfo()->findProperty("PathType");
  EXPECT_EQ(type->enumInfo->nameOf(type->get(item).toInt64()), "dlpSearch");
}

namespace {

// The matching rule written out as a scan, for comparison with the list's
// index: same kind, and the folders with a trailing backslash ensured equal
// ignoring ASCII letter case.
int scanFind(const TLibraryPaths& l, const std::string& path, TLibraryPathType type) {
  for (int i = 0; i < l.Count(); ++i) {
    const TLibraryPath* e = l.GetLibraryPath(i);
    if (e->FPathType == type &&
        SameText(idetext::IncludeTrailingBackslash(e->FPath), idetext::IncludeTrailingBackslash(path)))
      return i;
  }
  return -1;
}

}  // namespace

// Lookups through the index answer what a scan of the list answers, after
// any mix of adding, deleting, sorting, clearing a kind, removing in bulk
// and changing entries in place: folders differing in ASCII case, in a
// trailing backslash, in non-ASCII case (É, é: not the same folder), with
// blanks, and the same folder in other kinds.
TEST(LibraryPaths, IndexAnswersAsAScan) {
  const std::vector<std::string> pool = {"C:\\lib",
                                         "c:\\LIB\\",
                                         "C:\\lib\\\\",
                                         "C:\\\xc3\x89t\xc3\xa9",
                                         "C:\\\xc3\xa9t\xc3\xa9\\",
                                         " C:\\lib",
                                         "C:\\lib2",
                                         "C:\\lib10",
                                         "D:\\x",
                                         "d:\\X\\",
                                         "$(BDS)\\src",
                                         "$(bds)\\SRC\\"};
  const TLibraryPathType kinds[] = {dlpNone, dlpSearch, dlpBrowse, dlpDebugDCU};
  std::mt19937 rng(20240611);
  auto pick = [&](size_t n) { return static_cast<size_t>(rng() % n); };
  TLibraryPaths l;
  for (int step = 0; step < 3000; ++step) {
    const std::string& path = pool[pick(pool.size())];
    TLibraryPathType kind = kinds[pick(4)];
    switch (pick(10)) {
      case 0:
        if (l.Count() > 0) l.Delete(static_cast<int>(pick(static_cast<size_t>(l.Count()))));
        break;
      case 1:
        l.Sort();
        break;
      case 2:
        l.Clear(kind);
        break;
      case 3:  // an entry changed in place may now match another
        if (l.Count() > 0) l.GetLibraryPath(static_cast<int>(pick(static_cast<size_t>(l.Count()))))->SetPath(path);
        break;
      case 4:
        if (l.Count() > 0) l.GetLibraryPath(static_cast<int>(pick(static_cast<size_t>(l.Count()))))->SetPathType(kind);
        break;
      case 5:
        l.RemoveIf([&](const TLibraryPath& e) { return e.PathType() == kind && pick(2) == 0; });
        break;
      default: {
        int expected = scanFind(l, path, kind);
        int count = l.Count();
        bool fail = pick(2) == 0;
        int got = l.Add(path, kind, fail);
        if (expected >= 0) {
          EXPECT_EQ(got, fail ? -1 : expected) << step;
          EXPECT_EQ(l.Count(), count) << step;
        } else {
          EXPECT_EQ(got, count) << step;
        }
      }
    }
    for (const std::string& p : pool)
      for (TLibraryPathType k : kinds) ASSERT_EQ(l.FindByIndex(p, k), scanFind(l, p, k)) << step << " " << p;
  }
}

// Entries added through the member table (as a reader of a saved list adds
// them) are found like any other.
TEST(LibraryPaths, EntriesAddedThroughTheTableAreFound) {
  TLibraryPaths l;
  l.Add("C:\\a", dlpSearch, false);
  const MemberInfo* list = l.classInfo()->findField("FLibraryPathList");
  auto* entry = new TLibraryPath();
  entry->SetPath("C:\\b");
  entry->SetPathType(dlpBrowse);
  list->items->addObject(&l, entry);
  EXPECT_EQ(l.FindByIndex("c:\\B\\", dlpBrowse), 1);
  EXPECT_EQ(l.Add("C:\\B", dlpBrowse, false), 1);
  list->items->clear(&l);
  EXPECT_EQ(l.Count(), 0);
  EXPECT_EQ(l.FindByIndex("C:\\a", dlpSearch), -1);
}

// Sort gives the order of a stable sort by the natural comparison, also
// where neighbours share a long beginning and differ only inside a run of
// digits, after leading zeros, in letter case or in a character of several
// bytes; equal paths (the same folder in two kinds, lib2 and lib02, É and é)
// keep their order. A list already in order stays as it is, and one pair
// out of order far into it is found.
TEST(LibraryPaths, SortIsAStableNaturalSort) {
  const std::vector<std::string> pool = {"C:\\Vendor\\Package19\\Lib",
                                         "C:\\Vendor\\Package2\\Lib",
                                         "C:\\Vendor\\Package02\\Lib",
                                         "C:\\Vendor\\Package100\\Lib",
                                         "c:\\VENDOR\\package2\\lib",
                                         "C:\\Vendor\\Package2\\Lib\\x",
                                         "C:\\Vendor\\Pack\\Lib",
                                         "C:\\\xc3\x89t\xc3\xa9\\1",
                                         "C:\\\xc3\xa9t\xc3\xa9\\1",
                                         "C:\\\xc3\xa9t\xc3\xa9\\01",
                                         "C:\\Vendor\\Package2a",
                                         "C:\\Vendor\\Package2_",
                                         "C:\\V1.10\\x",
                                         "C:\\V1.9\\x",
                                         "$(BDSLIB)\\$(Platform)\\release"};
  const TLibraryPathType kinds[] = {dlpSearch, dlpBrowse};
  std::mt19937 rng(1807);
  for (int round = 0; round < 50; ++round) {
    std::vector<std::pair<std::string, TLibraryPathType>> in;
    for (int k = 0; k < 12; ++k) in.emplace_back(pool[rng() % pool.size()], kinds[rng() % 2]);
    TLibraryPaths l;
    for (const auto& [p, t] : in) l.Add(p, t, false);
    std::vector<std::string> expected = paths(l);
    std::stable_sort(expected.begin(), expected.end(), [](const std::string& a, const std::string& b) {
      return StrCmpLogical(a.substr(0, a.find('|')), b.substr(0, b.find('|'))) < 0;
    });
    l.Sort();
    ASSERT_EQ(paths(l), expected) << round;
    l.Sort();
    ASSERT_EQ(paths(l), expected) << round;
  }
  TLibraryPaths l;
  for (int i = 1; i <= 300; ++i)
    l.Add("C:\\Components\\Vendor\\Package" + std::to_string(i) + "\\Lib", dlpSearch, false);
  l.Add("C:\\Components\\Vendor\\Package0299\\Lib\\Win32", dlpSearch, false);  // belongs before Package300
  l.Sort();
  EXPECT_EQ(l.GetLibraryPath(299)->Path(), "C:\\Components\\Vendor\\Package0299\\Lib\\Win32\\");
  EXPECT_EQ(l.GetLibraryPath(300)->Path(), "C:\\Components\\Vendor\\Package300\\Lib\\");
}

// Replacing a kind's lines and sorting gives what adding each line in turn
// (the first of matching lines stays) and a stable natural sort of the
// whole list give, whatever the list held before and whatever was added,
// removed or changed since it was last sorted. Without the sort, the new
// entries follow the others, in natural order among themselves.
TEST(LibraryPaths, ReplacingAndSortingAsAddingThenAStableSort) {
  const std::vector<std::string> pool = {"C:\\Vendor\\Package19\\Lib",
                                         "C:\\Vendor\\Package2\\Lib\\",
                                         "c:\\VENDOR\\package2\\lib",
                                         "C:\\Vendor\\Package02\\Lib",
                                         "C:\\Vendor\\Package100\\Lib",
                                         "C:\\Vendor\\Pack\\Lib",
                                         "C:\\\xc3\x89t\xc3\xa9\\1",
                                         "C:\\\xc3\xa9t\xc3\xa9\\1",
                                         "C:\\V1.10\\x",
                                         "C:\\V1.9\\x\\",
                                         "$(BDSLIB)\\$(Platform)\\release",
                                         "  ",
                                         "Z:\\last"};
  const TLibraryPathType kinds[] = {dlpSearch, dlpBrowse, dlpDebugDCU};
  using Entry = std::pair<std::string, TLibraryPathType>;
  // The reference: entries added one by one, then sorted stably.
  auto add = [](std::vector<Entry>& ref, const std::string& line, TLibraryPathType kind) {
    if (idetext::IsBlank(line)) return;
    const std::string stored = idetext::IncludeTrailingBackslash(line);
    for (const Entry& e : ref)
      if (e.second == kind && SameText(e.first, stored)) return;
    ref.emplace_back(stored, kind);
  };
  auto sorted = [](std::vector<Entry> ref) {
    std::stable_sort(ref.begin(), ref.end(),
                     [](const Entry& a, const Entry& b) { return StrCmpLogical(a.first, b.first) < 0; });
    return ref;
  };
  auto entries = [](const TLibraryPaths& l) {
    std::vector<Entry> out;
    for (const auto& e : l.Items()) out.emplace_back(e->Path(), e->PathType());
    return out;
  };
  std::mt19937 rng(4242);
  for (int round = 0; round < 300; ++round) {
    TLibraryPaths l;
    std::vector<Entry> ref;
    for (int step = 0; step < 8; ++step) {
      const TLibraryPathType kind = kinds[rng() % 3];
      switch (rng() % 5) {
        case 0: {  // a few single entries, out of order
          for (int k = 0; k < 3; ++k) {
            const std::string& p = pool[rng() % pool.size()];
            l.Add(p, kind, false);
            add(ref, p, kind);
          }
          break;
        }
        case 1: {  // entries of one kind go, the order of the rest stays
          std::erase_if(ref, [&](const Entry& e) { return e.second == kind; });
          l.Clear(kind);
          break;
        }
        case 2: {  // one entry changes its folder
          if (ref.empty()) break;
          const std::size_t at = rng() % ref.size();
          const std::string& p = pool[rng() % pool.size()];
          if (idetext::IsBlank(p)) break;
          l.GetLibraryPath(static_cast<int>(at))->SetPath(p);
          ref[at].first = idetext::IncludeTrailingBackslash(p);
          break;
        }
        case 3: {  // one entry goes
          if (ref.empty()) break;
          const std::size_t at = rng() % ref.size();
          l.Delete(static_cast<int>(at));
          ref.erase(ref.begin() + static_cast<std::ptrdiff_t>(at));
          break;
        }
        default: {  // a kind's lines replaced, sorted now or later
          std::vector<std::string> lines;
          for (int k = static_cast<int>(rng() % 9); k > 0; --k) lines.push_back(pool[rng() % pool.size()]);
          const bool sortNow = rng() % 2 == 0;
          std::erase_if(ref, [&](const Entry& e) { return e.second == kind; });
          const std::size_t from = ref.size();
          for (const std::string& line : lines) add(ref, line, kind);
          l.FromLines(lines, kind, sortNow);
          if (sortNow) {
            ref = sorted(ref);
          } else {  // the new entries in order among themselves, after the others
            std::vector<Entry> added(ref.begin() + static_cast<std::ptrdiff_t>(from), ref.end());
            added = sorted(added);
            std::copy(added.begin(), added.end(), ref.begin() + static_cast<std::ptrdiff_t>(from));
          }
        }
      }
      ASSERT_EQ(entries(l), ref) << "round " << round << ", step " << step;
      if (rng() % 3 == 0) {
        l.Sort();
        ref = sorted(ref);
        ASSERT_EQ(entries(l), ref) << "round " << round << ", step " << step << ", sorted";
      }
    }
  }
}

// The set of folders met answers as a scan of the pairs added so far, with
// the list's matching rule, whether the texts were copied or only viewed,
// also past the size it was made for.
TEST(LibraryPaths, PathSetAnswersAsAScan) {
  const std::vector<std::string> pool = {
      "C:\\lib",  "c:\\LIB\\", "C:\\lib\\\\", "C:\\\xc3\x89t\xc3\xa9", "C:\\\xc3\xa9t\xc3\xa9\\", " C:\\lib", "", "\\",
      "C:\\lib2", "C:\\lib02", "$(BDS)\\src", "$(bds)\\SRC\\"};
  const TLibraryPathType kinds[] = {dlpNone, dlpSearch, dlpBrowse, dlpDebugDCU};
  std::mt19937 rng(99);
  std::deque<std::string> viewed;  // texts the set only views: they outlive it
  LibraryPathSet set(2);
  std::vector<std::pair<std::string, TLibraryPathType>> added;
  auto scan = [&](const std::string& p, TLibraryPathType t) {
    for (const auto& [q, k] : added)
      if (k == t && SameText(idetext::IncludeTrailingBackslash(q), idetext::IncludeTrailingBackslash(p))) return true;
    return false;
  };
  for (int step = 0; step < 400; ++step) {
    // Long texts as well, so that the copies fill more than one block.
    const std::string text = pool[rng() % pool.size()] + (step % 7 == 0 ? std::string(20000, 'x') : "");
    const TLibraryPathType t = kinds[rng() % 4];
    const bool expected = !scan(text, t);
    bool got;
    if (rng() % 2) {
      std::string copy = text;
      got = set.Add(copy, t);
      copy.assign(copy.size(), '?');  // the set keeps its own copy
    } else {
      viewed.push_back(text);
      got = set.AddView(viewed.back(), t);
    }
    ASSERT_EQ(got, expected) << step;
    if (got) added.emplace_back(text, t);
    ASSERT_EQ(set.Count(), added.size());
    for (const std::string& q : pool)
      for (TLibraryPathType k : kinds) ASSERT_EQ(set.Contains(q, k), scan(q, k)) << step << " " << q;
  }
}
