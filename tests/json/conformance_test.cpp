// The public JSONTestSuite parsing cases: every y_ file is accepted, every n_
// file rejected, and no i_ file crashes or hangs; the exceptions below are the
// documents that this reader's own rules decide otherwise.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/json/json_reader.h"
#include "json_test_util.h"

namespace fs = std::filesystem;
using namespace mirels;

namespace {

// y_ files whose root value is a number, text or keyword: the reader accepts
// only an object or an array at the root.
const std::set<std::string> kScalarRoots = {
    "y_string_space.json",          "y_structure_lonely_false.json",
    "y_structure_lonely_int.json",  "y_structure_lonely_negative_real.json",
    "y_structure_lonely_null.json", "y_structure_lonely_string.json",
    "y_structure_lonely_true.json", "y_structure_string_empty.json",
};

// n_ files that the reader's rules accept.
const std::set<std::string> kAcceptedByRule = {
    // true, false and null are read in any letter case.
    "n_structure_capitalized_True.json",
    // Form feed is whitespace between tokens.
    "n_structure_whitespace_formfeed.json",
    // Quoted text takes every character up to the closing quote, control
    // characters included.
    "n_string_unescaped_ctrl_char.json",
    "n_string_unescaped_newline.json",
    "n_string_unescaped_tab.json",
};

fs::path SuiteDir() {
  // ctest names the suite's folder as the build resolved it (see
  // tests/CMakeLists.txt); else it is the shared data beside the source
  // folder, which ctest hands to every test.
  if (const char* suite = std::getenv("MIRELS_JSON_TEST_SUITE"); suite != nullptr && *suite != '\0') return suite;
  const char* src = std::getenv("MIRELS_SOURCE_DIR");
  if (src == nullptr || *src == '\0') return {};
  return fs::path(src) / ".." / "shared" / "testdata" / "JSONTestSuite" / "test_parsing";
}

std::vector<fs::path> Files(char kind) {
  std::vector<fs::path> out;
  for (const auto& e : fs::directory_iterator(SuiteDir())) {
    std::string name = e.path().filename().string();
    if (name.size() > 2 && name[0] == kind && name[1] == '_' && e.path().extension() == ".json")
      out.push_back(e.path());
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::string Load(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The tokens of the whole document, or "rejected: " and the error.
std::string Read(XJSONReader& r) {
  try {
    return mirels::testing::Tokens(r);
  } catch (const std::exception& e) {
    return std::string("rejected: ") + e.what();
  }
}

// Reads the whole document; returns "" when it is accepted, else the error.
// Read where it stands, it reads the same as from a copy.
std::string Parse(const std::string& text) {
  XJSONReader copy{std::string_view(text)};
  const std::string copied = Read(copy);
  const PaddedJsonText padded(text);
  XJSONReader inPlace(padded);
  EXPECT_EQ(Read(inPlace), copied);
  return copied.rfind("rejected: ", 0) == 0 ? copied : "";
}

// Under CI the suite must be there: a run that skips it would pass while
// checking nothing.
bool UnderCI() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && std::string(ci) == "true";
}

#define REQUIRE_SUITE()                                                                                               \
  if (SuiteDir().empty() || !fs::is_directory(SuiteDir())) {                                                          \
    const std::string where = "JSONTestSuite not found at \"" + SuiteDir().string() +                                 \
                              "\" (MIRELS_JSON_TEST_SUITE, else $MIRELS_SOURCE_DIR/../shared/testdata/JSONTestSuite/" \
                              "test_parsing)";                                                                        \
    if (UnderCI()) FAIL() << where << "; CI=true requires the suite";                                                 \
    GTEST_SKIP() << where;                                                                                            \
  }

}  // namespace

TEST(JsonTestSuite, AcceptsEveryYFile) {
  REQUIRE_SUITE();
  auto files = Files('y');
  ASSERT_GT(files.size(), 90u);
  for (const auto& f : files) {
    std::string name = f.filename().string();
    std::string result = Parse(Load(f));
    if (kScalarRoots.count(name)) {
      EXPECT_EQ(result, "rejected: Object or array expected as top-level value") << name;
    } else {
      EXPECT_EQ(result, "") << name;
    }
  }
}

TEST(JsonTestSuite, RejectsEveryNFile) {
  REQUIRE_SUITE();
  auto files = Files('n');
  ASSERT_GT(files.size(), 180u);
  for (const auto& f : files) {
    std::string name = f.filename().string();
    std::string result = Parse(Load(f));
    if (kAcceptedByRule.count(name)) {
      EXPECT_EQ(result, "") << name << " is accepted by the reader's rules";
    } else {
      EXPECT_NE(result, "") << name;
    }
  }
}

TEST(JsonTestSuite, SurvivesEveryIFile) {
  REQUIRE_SUITE();
  auto files = Files('i');
  ASSERT_GT(files.size(), 30u);
  for (const auto& f : files) {
    auto start = std::chrono::steady_clock::now();
    std::string result = Parse(Load(f));
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    EXPECT_LT(ms.count(), 2000) << f.filename().string() << " " << result;
  }
}
