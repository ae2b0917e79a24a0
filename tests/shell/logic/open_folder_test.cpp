/*
 * Checks how a folder text is resolved and opened, and the text helpers, with a fake in place of
 * the real shell. ResolveFolder tries the text as given, then with the IDE variables, then with
 * the process variables, and the first form the shell knows as a folder wins. doOpen and the
 * window's row double-clicks both end in the shell's opened list, and the log tells the outcome.
 */
#include <gtest/gtest.h>

#include "app/shell/logic/open_folder.h"
#include "fakes.h"

using namespace mirels;
using namespace mirels::shell;
using namespace mirels::shell::testing;

TEST(ShellOpenFolder, Passes) {
  // Both lists hold DLIB with different values, so the opened path shows which list supplied it.
  // For $(DLIB)\src the IDE pass gives $(X:\wrong)\src; if that is no folder, the process pass
  // starts from the original text, replaces $(DLIB) with its brackets and gives D:\xLib\src.
  const std::vector<NameValue> ide = {{"DLIB", "X:\\wrong"}, {"Comps", "C:\\Comps"}};
  const std::vector<NameValue> sys = {{"dlib", "D:\\xLib"}, {"TEMP", "C:\\Temp"}};
  struct Case {
    std::string text;
    std::vector<std::string> folders;
    OpenPass pass;
    std::string opened;
  };
  const Case cases[] = {
      {"C:\\Temp", {"C:\\Temp"}, OpenPass::Direct, "C:\\Temp"},
      // The bare name is replaced, ignoring case, every occurrence.
      {"comps\\a;COMPS\\a", {"C:\\Comps\\a;C:\\Comps\\a"}, OpenPass::IdeVariables, "C:\\Comps\\a;C:\\Comps\\a"},
      // "$(DLIB)": the IDE's DLIB leaves the brackets; the process's DLIB opens it.
      {"$(DLIB)\\src", {"D:\\xLib\\src", "$(X:\\wrong)\\src"}, OpenPass::IdeVariables, "$(X:\\wrong)\\src"},
      {"$(DLIB)\\src", {"D:\\xLib\\src"}, OpenPass::ProcessVariables, "D:\\xLib\\src"},
      {"$(dLib)\\src", {"D:\\xLib\\src"}, OpenPass::ProcessVariables, "D:\\xLib\\src"},
      {"Win32 (3)", {}, OpenPass::None, ""},
  };
  for (const auto& c : cases) {
    FakeShell shell;
    shell.folders = c.folders;
    OpenResult r = ResolveFolder(c.text, ide, sys, shell);
    EXPECT_EQ(r.pass, c.pass) << c.text;
    EXPECT_EQ(r.opened, c.opened) << c.text;
  }
}

TEST(ShellOpenFolder, LogsAndOpens) {
  RecordingLogger log;
  FakeShell shell;
  shell.folders = {"D:\\xLib\\src"};
  doOpen("$(DLIB)\\src", {}, {{"DLIB", "D:\\xLib"}}, shell);
  EXPECT_EQ(shell.opened, (std::vector<std::string>{"D:\\xLib\\src"}));
  EXPECT_TRUE(log.has("Opening parsed sys path: D:\\xLib\\src"));

  // Nothing found: the text as given is logged, not an expanded one.
  doOpen("$(DLIB)\\none", {{"X", "Y"}}, {{"DLIB", "D:\\xLib"}}, shell);
  EXPECT_TRUE(log.has("Cant open: $(DLIB)\\none"));
  EXPECT_EQ(shell.opened.size(), 1u);

  // A failure is caught and logged as an error, not thrown.
  shell.failOn = "boom";
  EXPECT_NO_THROW(doOpen("boom", {}, {}, shell));
  EXPECT_TRUE(log.has("error shell failed"));
}

TEST(ShellOpenFolder, RowsHandOverTheirFolderColumn) {
  Journal j;
  RecordingLogger log;
  FakeView view(j);
  FakeFactory factory(j);
  FakeShell shell;
  shell.folders = {"C:\\Comps", "D:\\xLib", "C:\\Studio\\bin\\", "C:\\a"};
  MainWindowLogic logic(view, factory, shell, "/opt/mirels");
  logic.FormCreate();
  logic.RowDoubleClick(RowSource::Variables, "Comps", "C:\\Comps");
  logic.RowDoubleClick(RowSource::SystemVariables, "DLIB", "D:\\xLib");
  logic.RowDoubleClick(RowSource::SpecialFolders, "BDSBIN", "C:\\Studio\\bin\\");
  // A Paths row carries its folder in the first argument; the other sources carry it in the
  // second.
  logic.RowDoubleClick(RowSource::Paths, "C:\\a", "");
  logic.RowDoubleClick(RowSource::Paths, "Win32 (2)", "");
  EXPECT_EQ(shell.opened, (std::vector<std::string>{"C:\\Comps", "D:\\xLib", "C:\\Studio\\bin\\", "C:\\a"}));
  EXPECT_TRUE(log.has("Cant open: Win32 (2)"));
}

TEST(ShellText, ReplaceIgnoringCase) {
  EXPECT_EQ(ReplaceAllIgnoreCase("aXbxc", "x", "--"), "a--b--c");
  // An empty search text leaves the input unchanged.
  EXPECT_EQ(ReplaceAllIgnoreCase("abc", "", "z"), "abc");
  EXPECT_EQ(ReplaceAllIgnoreCase("$(Bds)$(BDS)", "$(bds)", "R\\"), "R\\R\\");
  EXPECT_EQ(ReplaceAllIgnoreCase("aaa", "aa", "a"), "aa");  // no rescanning of replaced text
  // The split is at the first equals sign, so a value may contain more of them; a line without one
  // gets an empty value.
  EXPECT_EQ(SplitNameValueLines({"A=B=C", "D"}), (std::vector<NameValue>{{"A", "B=C"}, {"D", ""}}));
  EXPECT_EQ(FoundText(0), "Found 0 Delphis");
}
