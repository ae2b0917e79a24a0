// The registry file at scale. On a 19 MB user.reg (10 IDE versions, five
// platforms each, three lists of 5,000 paths per platform) it measures in
// one run:
// - start-up: parse and open the first key; parse and read every list;
//   against reading the file's bytes (the floor of any reader);
// - resident memory after loading, and once the copy is released, against
//   the file's size;
// - writing back every list of the path store in one save (one batch) as
//   the program does it (the hive parsed again, since the program drops its
//   copy after each event), against one plain full-file write of the same
//   bytes (temporary file, fsync, rename), and the same lists written one
//   replace each into a copy that is kept;
// and on a 9 MB user.reg made mostly of small keys, as a real one is (10
// versions of 2,300 keys of settings each, 23,000 keys in all), whose path
// store lists (version 23.0's five and TMS WEB Core's) hold 4,000 bytes
// each, the path store's save of those six lists as the program makes it
// (each key opened, its value's type asked, the value written, all in one
// batch), by a registry just made:
// - with no Wine server running (the file is the hive);
// - with the Wine server of a fresh prefix holding that hive (through
//   Wine's reg tool; skipped when Wine is not installed);
// and prints the ratios, the save's figures and the machine's load.
// MIRELS_BENCH_HIVE names another hive for the first part;
// MIRELS_BENCH_SERVER_SAVES how many saves to time with the server running.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/posix/wine_registry.h"
#include "platform/registry.h"

using namespace mirels::platform;

namespace {

std::filesystem::path gFolder;
std::filesystem::path gHive;  // the hive as made; never written
std::string gBytes;
std::filesystem::path gSaveHive;  // the 9 MB hive of the save, as made
std::filesystem::path gPrefix;    // a Wine prefix whose server holds it; empty without Wine
std::string gWineMissing;         // why there is none

const char* kPlatforms[] = {"Win32", "Win64", "Linux64", "Android64", "OSX64"};
const char* kLists[] = {"Search Path", "Browsing Path", "Debug DCU Path"};
const char* kStoreKey = "Software\\Embarcadero\\BDS\\23.0\\Library";
const char* kWebCore = "Software\\tmssoftware\\TMS WEB Core";

long ResidentBytes() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * ::sysconf(_SC_PAGESIZE);
}

std::size_t ReadEveryList(Registry& reg) {
  std::size_t total = 0;
  const std::string bds = "Software\\Embarcadero\\BDS";
  for (const auto& version : reg.openKey(bds).subkeyNames()) {
    const std::string library = bds + "\\" + version + "\\Library";
    for (const auto& platform : reg.openKey(library).subkeyNames()) {
      auto key = reg.openKey(library + "\\" + platform);
      for (const char* list : kLists) total += key.readString(list).size();
    }
  }
  total += reg.openKey(kWebCore).readString("LibraryPaths").size();
  return total;
}

void ParseAndOpenFirstKey(benchmark::State& state) {
  for (auto _ : state) {
    posix::WineFileRegistry reg(gHive);
    auto names = reg.openKey("Software\\Embarcadero\\BDS").subkeyNames();
    if (names.size() != 10) state.SkipWithError("wrong hive");
    benchmark::DoNotOptimize(names);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * gBytes.size()));
}

void ParseAndReadEveryList(benchmark::State& state) {
  for (auto _ : state) {
    posix::WineFileRegistry reg(gHive);
    std::size_t total = ReadEveryList(reg);
    if (total < 150 * 5000 * 10) state.SkipWithError("lists missing");
    benchmark::DoNotOptimize(total);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * gBytes.size()));
}

// Baseline: the file's bytes into memory, nothing more.
void ReadFileBytes(benchmark::State& state) {
  for (auto _ : state) {
    std::ifstream in(gHive, std::ios::binary);
    std::string bytes(gBytes.size(), '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (bytes != gBytes) state.SkipWithError("read differs");
    benchmark::DoNotOptimize(bytes);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * gBytes.size()));
}

// The path store's save: the Search Path of every platform of its version
// and TMS WEB Core's list, each changed (as an edited list is).
void WriteStoreLists(Registry& reg, int round) {
  std::string tail = round % 2 ? ";C:\\Added" : "";
  for (const char* platform : kPlatforms) {
    auto key = reg.openKey(std::string(kStoreKey) + "\\" + platform, RegistryAccess::ReadWrite);
    key.writeString("Search Path", key.readString("Search Path") + tail);
  }
  auto web = reg.openKey(kWebCore, RegistryAccess::ReadWrite);
  web.writeString("LibraryPaths", web.readString("LibraryPaths") + tail);
}

std::filesystem::path WorkCopy(const char* name) {
  auto file = gFolder / name;
  std::filesystem::copy_file(gHive, file, std::filesystem::copy_options::overwrite_existing);
  return file;
}

// As the program saves: the program drops its copy of the hive once each
// event is over, so every save starts from the file (the hive parsed again)
// and ends with the copy dropped; each iteration is one such save, not a
// write into a copy kept warm by the loop.
void SaveEveryListInOneBatch(benchmark::State& state) {
  auto file = WorkCopy("batch.reg");
  posix::WineFileRegistry reg(file);
  reg.releaseCopy();
  int round = 0;
  for (auto _ : state) {
    {
      RegistryBatch batch(reg);
      WriteStoreLists(reg, ++round);
    }
    reg.releaseCopy();
  }
  state.counters["lists"] = 6;
}

void SaveEveryListOneByOne(benchmark::State& state) {
  auto file = WorkCopy("single.reg");
  posix::WineFileRegistry reg(file);
  int round = 0;
  for (auto _ : state) WriteStoreLists(reg, ++round);
  state.counters["lists"] = 6;
}

// Baseline: the same bytes written as safely as the hive is (temporary
// file, fsync, rename, folder fsync), with nothing parsed or built.
void PlainFullFileWrite(benchmark::State& state) {
  auto file = gFolder / "plain.reg";
  auto temp = gFolder / ".plain.reg.tmp";
  for (auto _ : state) {
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    std::size_t done = 0;
    while (done < gBytes.size()) {
      ssize_t n = ::write(fd, gBytes.data() + done, gBytes.size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    ::fsync(fd);
    ::close(fd);
    ::rename(temp.c_str(), file.c_str());
    int dfd = ::open(gFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::fsync(dfd);
    ::close(dfd);
    if (done != gBytes.size()) state.SkipWithError("short write");
  }
}

// The path store's save (SaveAllToReg): in one batch, for each list, its
// key opened for writing (never made), its value's type asked (an
// expandable text stays one), the value written.
const char* kSaveKeys[] = {
    "Software\\Embarcadero\\BDS\\23.0\\Library\\Win32",   "Software\\Embarcadero\\BDS\\23.0\\Library\\Win64",
    "Software\\Embarcadero\\BDS\\23.0\\Library\\Linux64", "Software\\Embarcadero\\BDS\\23.0\\Library\\Android64",
    "Software\\Embarcadero\\BDS\\23.0\\Library\\OSX64",   "Software\\tmssoftware\\TMS WEB Core"};

std::vector<std::string> gSaveLists;  // the lists' texts, read once

void SaveSixLists(Registry& reg, int round) {
  RegistryBatch batch(reg);
  for (std::size_t k = 0; k < 6; ++k) {
    const char* name = k < 5 ? "Search Path" : "LibraryPaths";
    auto key = reg.openKey(kSaveKeys[k], RegistryAccess::ReadWrite);
    if (!key) throw std::runtime_error(std::string("missing ") + kSaveKeys[k]);
    const std::string text = gSaveLists[k] + (round % 2 ? ";C:\\Added" : "");
    if (key.valueType(name) == RegExpandSz)
      key.writeExpandString(name, text);
    else
      key.writeString(name, text);
  }
}

// A registry made for each save, as after a while: no copy held, nothing
// exported yet.
void SaveListsNoServer(benchmark::State& state) {
  auto file = gFolder / "save-no-server.reg";
  std::filesystem::copy_file(gSaveHive, file, std::filesystem::copy_options::overwrite_existing);
  int round = 0;
  for (auto _ : state) {
    posix::WineFileRegistry reg(file);
    SaveSixLists(reg, ++round);
  }
  state.counters["lists"] = 6;
}

void SaveListsWineServerRunning(benchmark::State& state) {
  if (gPrefix.empty()) {
    state.SkipWithError(gWineMissing.c_str());
    for (auto _ : state) {
    }
    return;
  }
  if (!posix::WineServerRunning(gPrefix)) {
    state.SkipWithError("the prefix's Wine server is not running");
    for (auto _ : state) {
    }
    return;
  }
  int round = 0;
  const int runs = posix::WineFileRegistry::RegToolRuns();
  for (auto _ : state) {
    posix::WineFileRegistry reg(gPrefix / "user.reg");
    SaveSixLists(reg, ++round);
  }
  state.counters["lists"] = 6;
  state.counters["reg_runs_per_save"] = static_cast<double>(posix::WineFileRegistry::RegToolRuns() - runs) /
                                        static_cast<double>(round);
}

BENCHMARK(ParseAndOpenFirstKey)->Unit(benchmark::kMillisecond);
BENCHMARK(ParseAndReadEveryList)->Unit(benchmark::kMillisecond);
BENCHMARK(ReadFileBytes)->Unit(benchmark::kMillisecond);
BENCHMARK(SaveEveryListInOneBatch)->Unit(benchmark::kMillisecond);
BENCHMARK(SaveEveryListOneByOne)->Unit(benchmark::kMillisecond);
BENCHMARK(PlainFullFileWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(SaveListsNoServer)->Unit(benchmark::kMillisecond);

std::string LoadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string line;
  std::getline(in, line);
  return line;
}

// Runs a shell command for the bench's Wine prefix.
int WineShell(const std::string& command) {
  const std::string env = "HOME='" + gFolder.string() + "' WINEPREFIX='" + gPrefix.string() +
                          "' WINEDEBUG=-all WINEDLLOVERRIDES=winemenubuilder.exe=d ";
  return std::system((env + "sh -c \"" + command + "\" </dev/null >/dev/null 2>&1").c_str());
}

// A fresh Wine prefix whose user.reg holds the save's hive besides Wine's
// own keys, and its server started (persistent) with its services up.
void StartWine() {
  if (std::system("command -v wine >/dev/null 2>&1 && command -v wineboot >/dev/null 2>&1") != 0) {
    gWineMissing = "Wine is not installed";
    return;
  }
  gPrefix = gFolder / "prefix";
  if (WineShell("wineboot -i && wineserver -w") != 0) {
    gWineMissing = "wineboot failed";
    gPrefix.clear();
    return;
  }
  {
    std::ifstream in(gSaveHive, std::ios::binary);
    std::string line;
    std::getline(in, line);  // the header: Wine's file has one already
    std::ostringstream rest;
    rest << in.rdbuf();
    std::ofstream out(gPrefix / "user.reg", std::ios::binary | std::ios::app);
    out << "\n" << rest.str();
  }
  WineShell("wineserver -p && wine 'C:\\windows\\system32\\reg.exe' query 'HKCU\\Software\\tmssoftware'");
  for (int i = 0; i < 600 && !posix::WineServerRunning(gPrefix); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

class Collector : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& r : runs)
      if (!r.error_occurred) times[r.benchmark_name()] = r.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char** argv) {
  char pattern[] = "/tmp/mirels-bench-registry-XXXXXX";
  if (!::mkdtemp(pattern)) return 1;
  gFolder = pattern;
  if (const char* given = std::getenv("MIRELS_BENCH_HIVE")) {
    gHive = given;
  } else {
    gHive = gFolder / "user.reg";
    std::string command = std::string(MIRELS_PYTHON) + " " + MIRELS_MAKE_HIVE + " " + gHive.string();
    if (std::system(command.c_str()) != 0) return 1;
  }
  {
    std::ifstream in(gHive, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    gBytes = s.str();
  }
  // Memory first, in a process that has loaded nothing yet.
  long before = ResidentBytes();
  long loaded = 0, afterReading = 0, released = 0;
  {
    posix::WineFileRegistry reg(gHive);
    reg.openKey("Software\\Embarcadero\\BDS").subkeyNames();
    loaded = ResidentBytes() - before;
    ReadEveryList(reg);
    afterReading = ResidentBytes() - before;
    reg.releaseCopy();
    released = ResidentBytes() - before;
  }

  gSaveHive = gFolder / "save.reg";
  {
    std::string command = std::string(MIRELS_PYTHON) + " " + MIRELS_MAKE_HIVE + " " + gSaveHive.string() +
                          " --paths 100 --store-bytes 4000 --filler-keys 2300";
    if (std::system(command.c_str()) != 0) return 1;
    posix::WineFileRegistry reg(gSaveHive);
    for (std::size_t k = 0; k < 6; ++k)
      gSaveLists.push_back(reg.openKey(kSaveKeys[k]).readString(k < 5 ? "Search Path" : "LibraryPaths"));
  }
  const std::string loadBefore = LoadAverage();
  StartWine();

  // Each save with the server running takes seconds: five by default.
  const char* saves = std::getenv("MIRELS_BENCH_SERVER_SAVES");
  benchmark::RegisterBenchmark("SaveListsWineServerRunning", SaveListsWineServerRunning)
      ->Unit(benchmark::kMillisecond)
      ->Iterations(saves ? std::max(1, std::atoi(saves)) : 5);

  benchmark::Initialize(&argc, argv);
  Collector collector;
  benchmark::RunSpecifiedBenchmarks(&collector);
  benchmark::Shutdown();

  auto ratio = [&](const char* a, const char* b) {
    auto ia = collector.times.find(a), ib = collector.times.find(b);
    return ia == collector.times.end() || ib == collector.times.end() ? 0.0 : ia->second / ib->second;
  };
  double mb = static_cast<double>(gBytes.size()) / 1e6;
  std::printf("\nhive: %.1f MB\n", mb);
  std::printf("resident after loading: %.1f MB = %.2fx the file (after reading every list: %.2fx)\n",
              static_cast<double>(loaded) / 1e6, static_cast<double>(loaded) / static_cast<double>(gBytes.size()),
              static_cast<double>(afterReading) / static_cast<double>(gBytes.size()));
  std::printf("resident once the copy is released: %.1f MB = %.2fx the file\n", static_cast<double>(released) / 1e6,
              static_cast<double>(released) / static_cast<double>(gBytes.size()));
  std::printf("parse + first key / read file bytes: %.2fx\n", ratio("ParseAndOpenFirstKey", "ReadFileBytes"));
  std::printf("parse + read every list / read file bytes: %.2fx\n", ratio("ParseAndReadEveryList", "ReadFileBytes"));
  std::printf("save of every list in one batch / one plain full-file write: %.2fx (target <= 2x)\n",
              ratio("SaveEveryListInOneBatch", "PlainFullFileWrite"));
  std::printf("the same lists one replace each / one plain full-file write: %.2fx\n",
              ratio("SaveEveryListOneByOne", "PlainFullFileWrite"));
  const auto saveBytes = std::filesystem::file_size(gSaveHive);
  auto ms = [&](const char* name) {
    auto it = collector.times.find(name);
    return it == collector.times.end() ? -1.0 : it->second;
  };
  std::printf(
      "save of 6 lists of %zu-%zu bytes on a %.1f MB hive: no Wine server %.0f ms; Wine server running %.0f ms "
      "(target <= 2000 ms)%s\n",
      std::min_element(gSaveLists.begin(), gSaveLists.end(), [](auto& a, auto& b) { return a.size() < b.size(); })
          ->size(),
      std::max_element(gSaveLists.begin(), gSaveLists.end(), [](auto& a, auto& b) { return a.size() < b.size(); })
          ->size(),
      static_cast<double>(saveBytes) / 1e6, ms("SaveListsNoServer"),
      ms(("SaveListsWineServerRunning/iterations:" + std::string(saves ? saves : "5")).c_str()),
      gPrefix.empty() ? (" (" + gWineMissing + ")").c_str() : "");
  std::printf("load average before: %s\nload average after:  %s\n", loadBefore.c_str(), LoadAverage().c_str());
  if (!gPrefix.empty()) WineShell("wineserver -k; wineserver -w");
  std::error_code ec;
  std::filesystem::remove_all(gFolder, ec);
  return 0;
}
