// A 300 MB answer from a loopback server, saved to a file: the program's
// HTTP client streaming it into the file, against cpp-httplib's client
// reading the whole body into memory and then writing it (what a download
// did before). Counters: the process's peak resident memory growth during
// the run (the kernel's high-water mark, reset before each benchmark) and
// the bytes saved, checked equal to the bytes served.
#include <benchmark/benchmark.h>
#include <httplib.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/http.h"

namespace {

constexpr std::size_t kChunk = 1 << 20;
constexpr std::size_t kBody = 300 * kChunk;

// Resident memory now and the high-water mark, in bytes (Linux /proc).
std::size_t StatusKb(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(key, 0) == 0) return std::stoul(line.substr(std::string(key).size())) * 1024;
  return 0;
}
void ResetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

struct Server {
  Server() {
    static const std::string chunk(kChunk, 'd');
    svr.Get("/big", [](const httplib::Request&, httplib::Response& r) {
      r.set_content_provider(kBody, "application/octet-stream",
                             [](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                               std::size_t n = std::min(kChunk, kBody - offset);
                               return sink.write(chunk.data(), n);
                             });
    });
    port = svr.bind_to_any_port("127.0.0.1");
    thread = std::thread([this] { svr.listen_after_bind(); });
    while (!svr.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~Server() {
    svr.stop();
    thread.join();
  }
  httplib::Server svr;
  int port = 0;
  std::thread thread;
};

Server& TheServer() {
  static Server s;
  return s;
}

std::filesystem::path Target() {
  return std::filesystem::temp_directory_path() / ("mirels-bench-download-" + std::to_string(::getpid()));
}

void Finish(benchmark::State& state, std::size_t rssBefore) {
  std::error_code ec;
  auto saved = std::filesystem::file_size(Target(), ec);
  if (ec || saved != kBody) state.SkipWithError("the saved file does not hold the body");
  std::filesystem::remove(Target(), ec);
  state.counters["peak_rss_growth_MB"] = static_cast<double>(StatusKb("VmHWM:") - rssBefore) / (1 << 20);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBody));
}

void BM_Ours_StreamedToFile(benchmark::State& state) {
  Server& s = TheServer();
  auto client = mirels::platform::CreateHttpClient();
  ResetPeak();
  std::size_t before = StatusKb("VmRSS:");
  for (auto _ : state) {
    mirels::platform::HttpRequest req;
    req.url = "http://127.0.0.1:" + std::to_string(s.port) + "/big";
    req.bodyFile = Target();
    req.limits.maxBody = kBody;
    auto r = client->Execute(req);
    benchmark::DoNotOptimize(r.bodyBytes);
  }
  Finish(state, before);
}

void BM_Baseline_HttplibWholeBody(benchmark::State& state) {
  Server& s = TheServer();
  httplib::Client client("127.0.0.1", s.port);
  ResetPeak();
  std::size_t before = StatusKb("VmRSS:");
  for (auto _ : state) {
    auto r = client.Get("/big");
    if (!r) {
      state.SkipWithError("no answer");
      break;
    }
    std::ofstream out(Target(), std::ios::binary | std::ios::trunc);
    out.write(r->body.data(), static_cast<std::streamsize>(r->body.size()));
  }
  Finish(state, before);
}

// Ours first: the high-water mark can only be reset, and the baseline's is the larger.
BENCHMARK(BM_Ours_StreamedToFile)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Baseline_HttplibWholeBody)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
