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
// and prints the ratios. MIRELS_BENCH_HIVE names another hive to use.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>

#include "platform/posix/wine_registry.h"
#include "platform/registry.h"

using namespace mirels::platform;

namespace {

std::filesystem::path gFolder;
std::filesystem::path gHive;  // the hive as made; never written
std::string gBytes;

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

BENCHMARK(ParseAndOpenFirstKey)->Unit(benchmark::kMillisecond);
BENCHMARK(ParseAndReadEveryList)->Unit(benchmark::kMillisecond);
BENCHMARK(ReadFileBytes)->Unit(benchmark::kMillisecond);
BENCHMARK(SaveEveryListInOneBatch)->Unit(benchmark::kMillisecond);
BENCHMARK(SaveEveryListOneByOne)->Unit(benchmark::kMillisecond);
BENCHMARK(PlainFullFileWrite)->Unit(benchmark::kMillisecond);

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
  std::error_code ec;
  std::filesystem::remove_all(gFolder, ec);
  return 0;
}
