/*
 * Gives persistent objects a text identity, a place in a process-wide list of live instances, and
 * saving and loading as a JSON document. Construction has two steps: the constructor sets the
 * identity and enters the list, then AfterConstruction registers the class and runs the derived
 * hook. Save and Load both take their path from getfn and turn standard exceptions into a logged
 * error and a false result. One mutex guards the list.
 */
#include "foundation/persist/ao.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

#include "core/text.h"
#include "core/utf8path.h"
#include "foundation/json/persistence.h"
#include "foundation/json/xjops.h"
#include "platform/folders.h"

#if defined(__x86_64__) || defined(__i386__) || defined(_M_X64) || defined(_M_IX86)
#define MIRELS_HAVE_RDTSC 1
#ifdef _MSC_VER
#include <intrin.h>
#else
#include <x86intrin.h>
#endif
#endif

namespace mirels {

namespace fs = std::filesystem;

MIRELS_DEFINE_CLASS(TAO, "x.ao", TPersistent) {
  AOClass(c);
  c.property("AOG", &TAO::AOG);
  c.property("AOGS", &TAO::AOGS, &TAO::SetAOGS, Visibility::Public);
  c.property("AOName", &TAO::GetAOName, nullptr, Visibility::Public);
  c.property("info", &TAO::GetInfo, nullptr, Visibility::Public);
  c.fieldProperty("AOIcon", &TAO::FAOIcon, Visibility::Public);
  c.property("fn", &TAO::getfn, nullptr, Visibility::Public);
}

// The factory AOClass installs builds exactly the class of this table, so a descendant makes the
// call itself.
MIRELS_DEFINE_CLASS(TAOW, "x.ao", TAO) { AOClass(c); }

// Read only by the constructor: setting it keeps later objects out of the list and leaves those
// already entered.
std::atomic<bool> DisableList{false};

namespace {
std::mutex& aoMutex() {
  static std::mutex m;
  return m;
}
// Never destroyed, so instances that outlive static destruction can leave it.
std::vector<TAO*>& aoList() {
  static auto* l = new std::vector<TAO*>();
  return *l;
}
}  // namespace

// Answers a copy taken under the lock, so callers can iterate without holding it; the copy does
// not keep the objects alive.
std::vector<TAO*> ao() {
  std::lock_guard<std::mutex> lock(aoMutex());
  return aoList();
}

// Compares addresses without dereferencing, so a pointer to a destroyed object may be asked about.
bool aoContains(const TAO* o) {
  std::lock_guard<std::mutex> lock(aoMutex());
  return std::find(aoList().begin(), aoList().end(), o) != aoList().end();
}

// Keeps the low 32 bits of the counter, so values wrap around and are not guaranteed unique.
std::uint32_t TAO::RDTSC() {
#ifdef MIRELS_HAVE_RDTSC
  return static_cast<std::uint32_t>(__rdtsc());
#else
  return static_cast<std::uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count());
#endif
}

TAO::TAO() {
  // The identity and the registry entry need nothing of the derived class.
  FAOG = std::to_string(RDTSC());
  FAOGS = FAOG;
  if (!DisableList.load()) {
    std::lock_guard<std::mutex> lock(aoMutex());
    aoList().push_back(this);
  }
}

TAO::~TAO() {
  {
    std::lock_guard<std::mutex> lock(aoMutex());
    auto& l = aoList();
    // An object built while DisableList was set is not found here, and the erase then removes
    // nothing.
    l.erase(std::remove(l.begin(), l.end(), this), l.end());
  }
  xjForget(this);
}

void TAO::AfterConstruction() {
  if (constructed_) return;
  // Set before AfterCreate runs, so a nested call from the hook returns at once.
  constructed_ = true;
  ClassRegistry::instance().add(classInfo());
  AfterCreate();
}

std::string TAO::GetAOName() const { return fAOName.empty() ? "(" + ClassName() + ")" : fAOName; }

std::string TAO::GetInfo() const { return Finfo.empty() ? "()" : Finfo; }

// Creates the CFG folder even when called from Load. With Ffn and fAOName empty, a class named
// TAOW gets CFG/(TAOW).json, parentheses included.
std::string TAO::getfn() const {
  if (!Ffn.empty()) return Ffn;
  fs::path dir = platform::BesideApp("CFG");
  fs::create_directories(dir);
  std::string name = GetAOName();
  if (name.empty()) name = ClassName();
  return Utf8FromPath(dir / PathFromUtf8(name + ".json"));
}

bool TAO::Save() {
  try {
    // The text is built before the file is opened, since opening truncates it: a failure in xj
    // leaves the old document intact.
    std::string text = xj(this, true);
    std::string fn = getfn();
    {
      std::ofstream f(fn, std::ios::binary | std::ios::trunc);
      if (!f) throw std::runtime_error("Cannot create file \"" + fn + "\"");
      f << text;
      if (!f) throw std::runtime_error("Cannot write file \"" + fn + "\"");
    }
    // The inner scope has closed the stream by now, so its buffer is flushed before this test.
    return fs::exists(fn);
  } catch (const std::exception& e) {
    quern().error(Variant(e.what()), xError);
    return false;
  }
}

bool TAO::Load() {
  try {
    std::string fn = getfn();
    // A missing document is an ordinary false, without a log entry.
    if (!fs::exists(fn)) return false;
    std::ifstream f(fn, std::ios::binary);
    if (!f) throw std::runtime_error("Cannot open file \"" + fn + "\"");
    std::stringstream s;
    s << f.rdbuf();
    return xjtoObject(Encoding::Decode(s.str(), Encoding::ANSI()), this, true);
  } catch (const std::exception& e) {
    quern().error(Variant(e.what()), xError);
    return false;
  }
}

std::string GetGenericListType(std::string_view className) { return korvCleanClass(className); }

}  // namespace mirels
