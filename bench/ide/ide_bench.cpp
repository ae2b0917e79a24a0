// How the library lists grow with their length: LoadLibraries,
// Deduplicate and ExportLibrary of an installation whose Win32 search path
// holds 1k, 10k and 100k folders, on the in-memory registry (so the lists
// are measured, not the disk). The baseline is the former list, whose every
// Add scans the whole list, with the former deduplication (a scanned list of
// folders seen, one deletion at a time) and the former export (one INI
// WriteString per folder); it runs at 1k and 10k only (100k would take
// minutes) and must give the same lists and the same file. At the end the
// program prints each operation's growth exponent: log10 of the time ratio
// between 10k and 100k entries (1 is linear), from the medians when run with
// --benchmark_repetitions.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/inifile.h"
#include "core/text.h"
#include "ide/idetext.h"
#include "ide/installations.h"
#include "platform/memory/memory_platform.h"
#include "platform/registry.h"

using namespace mirels;
namespace fs = std::filesystem;

namespace {

const char* kKey = "SOFTWARE\\Embarcadero\\BDS\\22.0";
const char* kRoot = "C:\\Program Files (x86)\\Embarcadero\\Studio\\22.0\\";

// The Win32 search path of n folders: mostly component folders, some with
// a trailing backslash; one in twenty written with $(BDSLIB) next to the
// same folder written out (a duplicate that only Deduplicate sees), one in
// twenty again in other letter case (a duplicate that loading drops).
std::string SearchPath(int n) {
  std::string out;
  std::string previous;
  for (int i = 0; i < n; ++i) {
    std::string p;
    switch (i % 20) {
      case 0:
        p = "$(BDSLIB)\\win32\\release\\pkg" + std::to_string(i);
        break;
      case 1:
        p = std::string(kRoot) + "lib\\win32\\release\\pkg" + std::to_string(i - 1);
        break;
      case 2:
        p = UpperCase(previous);
        break;
      default:
        p = "C:\\Components\\Vendor" + std::to_string(i % 37) + "\\Package" + std::to_string(i) +
            "\\Lib\\Win32\\Release";
        if (i % 7 == 0) p += "\\";
    }
    if (i % 20 == 1) previous = p;
    if (!out.empty()) out += ";";
    out += p;
  }
  return out;
}

// The in-memory platform with one IDE version whose Win32 search path holds
// n folders, and a process environment of a usual size.
struct World {
  explicit World(int n) {
    platform::Registry& reg = platform::CurrentUserRegistry();
    auto v = reg.openKey(kKey, platform::RegistryAccess::ReadWrite, true);
    v.writeString("RootDir", kRoot);
    v.writeString("App", std::string(kRoot) + "bin\\bds.exe");
    v.writeString("ProductVersion", "28");
    auto win32 = reg.openKey(std::string(kKey) + "\\Library\\Win32", platform::RegistryAccess::ReadWrite, true);
    win32.writeString("Search Path", SearchPath(n));
    win32.writeString("Browsing Path", "$(BDS)\\source\\rtl;C:\\Components\\Vendor1\\Source");
    win32.writeString("Debug DCU Path", "$(BDSLIB)\\$(Platform)\\debug");
    std::vector<std::string> block;
    for (int i = 0; i < 40; ++i) block.push_back("VAR" + std::to_string(i) + "=C:\\Tools\\Tool" + std::to_string(i));
    block.push_back("BDSCOMMONDIR=C:\\Users\\Public\\Documents\\Embarcadero\\Studio\\22.0");
    fake.environment->setBlock(block);
    std::random_device rd;
    folder = fs::temp_directory_path() / ("mirels-bench-ide-" + std::to_string(rd()) + std::to_string(rd()));
    fs::create_directories(folder);
  }
  ~World() {
    std::error_code ec;
    fs::remove_all(folder, ec);
  }
  std::unique_ptr<TDelphiInstallation> Loaded() const {
    auto inst = std::make_unique<TDelphiInstallation>(kKey);
    inst->LoadSystemEnvironmentVariables();
    inst->LoadLibraries();
    return inst;
  }
  platform::memory::MemoryPlatform fake;
  fs::path folder;
};

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// --- The former list, for the baseline ----------------------------------------

// Every Add scans the list for a match (same kind, folders with a trailing
// backslash ensured equal ignoring ASCII case).
class ScanList {
 public:
  struct Entry {
    std::string path;
    TLibraryPathType type;
  };
  int Find(std::string_view path, TLibraryPathType type) const {
    const std::string wanted = idetext::IncludeTrailingBackslash(path);
    for (size_t i = 0; i < entries.size(); ++i)
      if (entries[i].type == type && SameText(idetext::IncludeTrailingBackslash(entries[i].path), wanted))
        return static_cast<int>(i);
    return -1;
  }
  void Add(std::string_view path, TLibraryPathType type) {
    if (idetext::IsBlank(path) || Find(path, type) >= 0) return;
    entries.push_back({idetext::IncludeTrailingBackslash(path), type});
  }
  void FromDelimitedString(std::string_view text, TLibraryPathType type) {
    std::erase_if(entries, [type](const Entry& e) { return e.type == type; });
    size_t start = 0;
    for (;;) {
      size_t hit = text.find(';', start);
      std::string piece(text.substr(start, hit == std::string_view::npos ? std::string_view::npos : hit - start));
      if (!idetext::IsBlank(piece)) Add(piece, type);
      if (hit == std::string_view::npos) break;
      start = hit + 1;
    }
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry& a, const Entry& b) { return StrCmpLogical(a.path, b.path) < 0; });
  }
  std::string AsDelimitedString(TLibraryPathType type) const {
    std::string out;
    for (const Entry& e : entries) {
      if (e.type != type) continue;
      if (!out.empty()) out += ";";
      out += idetext::ExcludeTrailingBackslash(e.path);
    }
    return out;
  }
  std::vector<Entry> entries;
};

// The former LoadLibraries: the same 33 registry readings into scanning lists.
std::map<std::string, ScanList> ScanLoad() {
  std::map<std::string, ScanList> lists;
  const char* platforms[] = {"Android32", "Android64", "iOSDevice64", "iOSDevice32", "iOSSimulator", "OSX32",
                             "OSX64",     "OSXARM64",  "Win32",       "Win64",       "Linux64"};
  const std::pair<TLibraryPathType, const char*> kinds[] = {
      {dlpSearch, "Search Path"}, {dlpBrowse, "Browsing Path"}, {dlpDebugDCU, "Debug DCU Path"}};
  for (const auto& [type, value] : kinds)
    for (const char* p : platforms) {
      auto key = platform::CurrentUserRegistry().openKeyReadOnly(std::string(kKey) + "\\Library\\" + p);
      lists[p].FromDelimitedString(key.readString(value), type);
    }
  return lists;
}

// The former Deduplicate of one list: a scanned list of expanded folders
// seen, each path expanded on its own, and one deletion per duplicate.
int ScanDeduplicate(TDelphiInstallation& inst, TDelphiLibrary library) {
  TLibraryPaths& list = *inst.Library(library);
  list.Sort();
  ScanList seen;
  int removed = 0;
  int index = 0;
  while (index < list.Count()) {
    TLibraryPath* entry = list.GetLibraryPath(index);
    std::string key = inst.ExpandLibraryPath(entry->Path(), library);
    if (key.find('$') != std::string::npos) key = entry->Path();
    if (seen.Find(key, entry->PathType()) < 0) {
      seen.Add(key, entry->PathType());
      ++index;
    } else {
      list.Delete(index);
      ++removed;
    }
  }
  return removed;
}

// The former export: one WriteString per folder.
void ScanExport(const TDelphiInstallation& inst, const std::string& file) {
  TMemIniFile doc(file);
  doc.Clear();
  for (int i = 0; i < kDelphiLibraryCount; ++i) {
    auto library = static_cast<TDelphiLibrary>(i);
    for (const auto& e : inst.Library(library)->Items())
      doc.WriteString(TDelphiInstallation::GetLibraryPlatformName(library),
                      e->Path() + ";" + TLibraryPath::PathTypeToString(e->PathType()), "");
  }
  doc.UpdateFile();
}

std::string Lists(const TDelphiInstallation& inst) {
  std::string out;
  for (int i = 0; i < kDelphiLibraryCount; ++i)
    out += inst.Library(static_cast<TDelphiLibrary>(i))->AsString(dlpAll) + "|";
  return out;
}

// --- Ours ----------------------------------------------------------------------

// Only the operation is timed: making and freeing the installation is not.
void LoadLibraries(benchmark::State& state) {
  World world(static_cast<int>(state.range(0)));
  std::size_t entries = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto inst = std::make_unique<TDelphiInstallation>(kKey);
    state.ResumeTiming();
    inst->LoadLibraries();
    state.PauseTiming();
    entries = static_cast<std::size_t>(inst->Library(dlWin32)->Count());
    inst.reset();
    state.ResumeTiming();
  }
  state.counters["entries"] = static_cast<double>(entries);
}

void Deduplicate(benchmark::State& state) {
  World world(static_cast<int>(state.range(0)));
  int removed = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto inst = world.Loaded();
    state.ResumeTiming();
    removed = inst->Deduplicate();
    state.PauseTiming();
    inst.reset();
    state.ResumeTiming();
  }
  state.counters["removed"] = removed;
}

void ExportLibrary(benchmark::State& state) {
  World world(static_cast<int>(state.range(0)));
  auto inst = world.Loaded();
  const std::string file = (world.folder / "export.ini").string();
  for (auto _ : state) inst->ExportLibrary(file);
  state.counters["bytes"] = static_cast<double>(fs::file_size(file));
}

// --- Baseline, checked against ours ----------------------------------------------

void LoadLibrariesScan(benchmark::State& state) {
  World world(static_cast<int>(state.range(0)));
  if (ScanLoad()["Win32"].AsDelimitedString(dlpSearch) !=
      world.Loaded()->Library(dlWin32)->AsDelimitedString(dlpSearch, ";")) {
    state.SkipWithError("the scanning list loads another list");
    return;
  }
  for (auto _ : state) {
    auto lists = ScanLoad();
    state.PauseTiming();
    lists.clear();
    state.ResumeTiming();
  }
}

void DeduplicateScan(benchmark::State& state) {
  World world(static_cast<int>(state.range(0)));
  {
    auto ours = world.Loaded();
    auto theirs = world.Loaded();
    int a = ours->Deduplicate();
    int b = 0;
    for (int i = 0; i < kDelphiLibraryCount; ++i) b += ScanDeduplicate(*theirs, static_cast<TDelphiLibrary>(i));
    if (a != b || a == 0 || Lists(*ours) != Lists(*theirs)) {
      state.SkipWithError("the scanning deduplication removes other entries");
      return;
    }
  }
  for (auto _ : state) {
    state.PauseTiming();
    auto inst = world.Loaded();
    state.ResumeTiming();
    int removed = 0;
    for (int i = 0; i < kDelphiLibraryCount; ++i) removed += ScanDeduplicate(*inst, static_cast<TDelphiLibrary>(i));
    benchmark::DoNotOptimize(removed);
    state.PauseTiming();
    inst.reset();
    state.ResumeTiming();
  }
}

void ExportLibraryScan(benchmark::State& state) {
  World world(static_cast<int>(state.range(0)));
  auto inst = world.Loaded();
  const std::string ours = (world.folder / "ours.ini").string();
  const std::string file = (world.folder / "export.ini").string();
  inst->ExportLibrary(ours);
  ScanExport(*inst, file);
  if (ReadAll(ours) != ReadAll(file)) {
    state.SkipWithError("the one-key-at-a-time export writes another file");
    return;
  }
  for (auto _ : state) ScanExport(*inst, file);
}

constexpr benchmark::TimeUnit kMs = benchmark::kMillisecond;

BENCHMARK(LoadLibraries)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(kMs);
BENCHMARK(LoadLibrariesScan)->Arg(1000)->Arg(10000)->Unit(kMs);
BENCHMARK(Deduplicate)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(kMs);
BENCHMARK(DeduplicateScan)->Arg(1000)->Arg(10000)->Unit(kMs);
BENCHMARK(ExportLibrary)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(kMs);
BENCHMARK(ExportLibraryScan)->Arg(1000)->Arg(10000)->Unit(kMs);

// Keeps each benchmark's CPU time per iteration (CPU time: the machine may
// be shared), the median when it ran repeatedly, for the exponents printed
// at the end.
class Collector : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.error_occurred) continue;
      const std::string name = r.run_name.str();
      if (r.run_type == Run::RT_Aggregate) {
        if (r.aggregate_name == "median") {
          cpu[name] = r.GetAdjustedCPUTime();
          median.insert(name);
        }
      } else if (r.iterations > 0 && !median.count(name)) {
        cpu[name] = r.GetAdjustedCPUTime();
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> cpu;  // in the run's unit (ms)
  std::set<std::string> median;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  Collector collector;
  benchmark::RunSpecifiedBenchmarks(&collector);
  std::printf("\nGrowth exponent (CPU time; 1 is linear):\n");
  for (const char* name :
       {"LoadLibraries", "Deduplicate", "ExportLibrary", "LoadLibrariesScan", "DeduplicateScan", "ExportLibraryScan"}) {
    auto at = [&](int n) {
      auto it = collector.cpu.find(std::string(name) + "/" + std::to_string(n));
      return it == collector.cpu.end() ? 0.0 : it->second;
    };
    double t1 = at(1000), t10 = at(10000), t100 = at(100000);
    std::printf("  %-18s", name);
    if (t1 > 0 && t10 > 0) std::printf("  1k->10k %.2f", std::log10(t10 / t1));
    if (t10 > 0 && t100 > 0) std::printf("  10k->100k %.2f", std::log10(t100 / t10));
    std::printf("\n");
  }
  for (const char* name : {"LoadLibraries", "Deduplicate", "ExportLibrary"}) {
    auto ours = collector.cpu.find(std::string(name) + "/10000");
    auto scan = collector.cpu.find(std::string(name) + "Scan/10000");
    if (ours != collector.cpu.end() && scan != collector.cpu.end() && ours->second > 0)
      std::printf("  %-18s  scan / ours at 10k: %.0f\n", name, scan->second / ours->second);
  }
  benchmark::Shutdown();
  return 0;
}
