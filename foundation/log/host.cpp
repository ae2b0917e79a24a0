#include "foundation/log/host.h"

#include <atomic>
#include <chrono>
#include <climits>
#include <cmath>
#include <ctime>

#include <dirent.h>
#include <pthread.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include <filesystem>
#include <fstream>
#include <sstream>

// Interim POSIX backend; moves behind the platform layer's process and
// system services once those exist.

namespace mirels::logging::host {

namespace {
std::string lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return s;
}

// The name a process runs under: the base name of argv[0], split at '/' and '\'.
std::string processName(const std::string& pid) {
  std::ifstream f("/proc/" + pid + "/cmdline", std::ios::binary);
  std::string arg0;
  if (!std::getline(f, arg0, '\0')) return {};
  auto cut = arg0.find_last_of("/\\");
  return cut == std::string::npos ? arg0 : arg0.substr(cut + 1);
}

bool isZombie(const std::string& pid) {
  std::ifstream f("/proc/" + pid + "/stat");
  std::string line;
  std::getline(f, line);
  auto close = line.rfind(')');
  return close == std::string::npos || close + 2 >= line.size() || line[close + 2] == 'Z';
}
}  // namespace

std::string DeviceName() {
  char buf[256] = {};
  if (gethostname(buf, sizeof buf - 1) != 0) return {};
  return buf;
}

std::string UserName() {
  struct passwd pw{};
  struct passwd* res = nullptr;
  char buf[4096];
  if (getpwuid_r(getuid(), &pw, buf, sizeof buf, &res) == 0 && res) return res->pw_name;
  return std::to_string(getuid());
}

std::string ExePath() {
  std::error_code ec;
  auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : p.string();
}

std::string DeviceSummary() {
  struct utsname u{};
  if (uname(&u) != 0) return {};
  return std::string(u.sysname) + " " + u.release + " " + u.machine;
}

std::string LogServerHost() {
  const char* env = std::getenv("MIRELS_LOG_HOST");
  return env && *env ? env : "localhost";
}

void NameThisThread(const char* name) { pthread_setname_np(pthread_self(), name); }

void DebugLog(const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); }

std::string ExeFileName() { return std::filesystem::path(ExePath()).filename().string(); }

std::uint32_t ProcessId() { return static_cast<std::uint32_t>(getpid()); }

std::int64_t WorkingSetBytes() {
  std::ifstream f("/proc/self/status");
  std::string line;
  while (std::getline(f, line)) {
    if (line.rfind("VmRSS:", 0) == 0) {
      std::istringstream in(line.substr(6));
      std::int64_t kb = 0;
      if (in >> kb) return kb * 1024;
    }
  }
  return 0;
}

int EndOtherProcessesNamed(const std::string& exeFileName) {
  const std::string want = lower(exeFileName);
  const uid_t me = getuid();
  const pid_t self = getpid();
  int ended = 0;
  DIR* d = opendir("/proc");
  if (!d) return 0;
  while (dirent* e = readdir(d)) {
    std::string pid = e->d_name;
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) continue;
    if (std::stoll(pid) == self) continue;
    struct stat st{};
    if (stat(("/proc/" + pid).c_str(), &st) != 0 || st.st_uid != me) continue;
    if (isZombie(pid) || lower(processName(pid)) != want) continue;
    if (kill(static_cast<pid_t>(std::stoll(pid)), SIGTERM) == 0) ++ended;
  }
  closedir(d);
  return ended;
}

void ExitNow() { _exit(0); }

namespace {
// The local offset changes at most a few times a year; it is looked up once a
// minute so that stamping a record stays cheap.
std::atomic<std::int64_t> gOffsetMinute{INT64_MIN};
std::atomic<std::int64_t> gOffsetSeconds{0};

std::int64_t LocalOffsetSeconds(std::int64_t unixSeconds) {
  std::int64_t minute = unixSeconds / 60;
  if (gOffsetMinute.load(std::memory_order_acquire) == minute) return gOffsetSeconds.load(std::memory_order_relaxed);
  std::time_t t = static_cast<std::time_t>(unixSeconds);
  std::tm local{};
  localtime_r(&t, &local);
  gOffsetSeconds.store(local.tm_gmtoff, std::memory_order_relaxed);
  gOffsetMinute.store(minute, std::memory_order_release);
  return local.tm_gmtoff;
}
}  // namespace

double DateTimeFromUnixMs(std::int64_t ms) {
  std::int64_t secs = ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
  double local = static_cast<double>(ms) / 1000.0 + static_cast<double>(LocalOffsetSeconds(secs));
  return local / 86400.0 + 25569.0;
}

std::int64_t UnixMsNow() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::int64_t CoarseUnixMsNow() {
  // The kernel's tick clock: a few milliseconds coarse, but cheap enough to
  // stamp every counted log call.
  struct timespec ts{};
  clock_gettime(CLOCK_REALTIME_COARSE, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

double Now() { return DateTimeFromUnixMs(UnixMsNow()); }

DateParts DecodeDateTime(double dt) {
  DateParts p;
  if (!std::isfinite(dt)) return p;
  // Whole milliseconds since the epoch day; negative dates keep the time of
  // day as a positive fraction, as the runtime does.
  double whole = std::trunc(dt);
  double frac = std::fabs(dt - whole);
  auto msOfDay = static_cast<long long>(std::llround(frac * 86400000.0));
  long long days = static_cast<long long>(whole);
  if (msOfDay >= 86400000) { msOfDay -= 86400000; days += dt < 0 ? -1 : 1; }
  // Civil date from days since 1970-01-01 (Howard Hinnant's algorithm).
  long long z = days - 25569 + 719468;
  long long era = (z >= 0 ? z : z - 146096) / 146097;
  long long doe = z - era * 146097;
  long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  long long y = yoe + era * 400;
  long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  long long mp = (5 * doy + 2) / 153;
  long long d = doy - (153 * mp + 2) / 5 + 1;
  long long m = mp < 10 ? mp + 3 : mp - 9;
  p.year = static_cast<int>(y + (m <= 2));
  p.month = static_cast<int>(m);
  p.day = static_cast<int>(d);
  p.hour = static_cast<int>(msOfDay / 3600000);
  p.minute = static_cast<int>(msOfDay / 60000 % 60);
  p.second = static_cast<int>(msOfDay / 1000 % 60);
  p.msec = static_cast<int>(msOfDay % 1000);
  return p;
}

}  // namespace mirels::logging::host
