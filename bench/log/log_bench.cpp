// Logging throughput: records per second from a logger call to a ROUTER on
// loopback, against a raw cppzmq DEALER sending the same encoded frames; the
// time one record takes to the viewer after the transport sat idle, against
// the same DEALER; the wake-ups a second of an idle logger, with and without
// a viewer; and
// the cost of a call that the threshold holds back or that a switched-off
// class drops, with the value built by the caller as a Variant and handed
// over as it is.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>
#include <zmq.hpp>

#include "foundation/log/logcfg.h"
#include "foundation/log/logger.h"
#include "foundation/log/protobuf.h"
#include "foundation/log/remotelog.h"

using namespace mirels;

namespace {

constexpr int kBatch = 20000;

// A ROUTER that counts the complete messages it receives.
class CountingViewer {
 public:
  CountingViewer() : router_(ctx_, zmq::socket_type::router) {
    router_.set(zmq::sockopt::linger, 0);
    router_.set(zmq::sockopt::rcvhwm, 0);
    router_.bind("tcp://127.0.0.1:*");
    std::string ep = router_.get(zmq::sockopt::last_endpoint);
    port_ = std::stoi(ep.substr(ep.rfind(':') + 1));
    router_.set(zmq::sockopt::rcvtimeo, 50);
    thread_ = std::thread([this] {
      while (!stop_.load()) {
        zmq::message_t m;
        if (!router_.recv(m)) continue;
        while (m.more()) (void)router_.recv(m);
        count_.fetch_add(1, std::memory_order_release);
      }
    });
  }
  ~CountingViewer() {
    stop_ = true;
    thread_.join();
  }
  int port() const { return port_; }
  std::int64_t count() const { return count_.load(std::memory_order_acquire); }
  void WaitFor(std::int64_t n) const {
    while (count() < n) std::this_thread::yield();
  }

 private:
  zmq::context_t ctx_{1};
  zmq::socket_t router_;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<std::int64_t> count_{0};
  std::thread thread_;
};

void LogSendOurs(benchmark::State& state) {
  CountingViewer viewer;
  StartLogModule();
  tLogTest& log = quern();
  log.InitNoInfo("127.0.0.1", "bench", viewer.port());
  std::int64_t expected = 2;  // the announcement and the information text
  viewer.WaitFor(expected);
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < kBatch; ++i) log.Send(Variant("benchmark record text"), xNormal);
    expected += kBatch;
    viewer.WaitFor(expected);
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
  log.disConnect();
  RemoteLog::Reset();
}

void LogSendRawZmq(benchmark::State& state) {
  CountingViewer viewer;
  zmq::context_t ctx(1);
  zmq::socket_t dealer(ctx, zmq::socket_type::dealer);
  dealer.set(zmq::sockopt::linger, 0);
  dealer.connect("tcp://127.0.0.1:" + std::to_string(viewer.port()));
  TxLogMessageProtocol rec;
  rec.MessageText = "benchmark record text";
  rec.Level = 1;
  rec.ProcessId = 1;
  rec.AppName = "bench_log";
  rec.TimeStamp = 46373.5;
  rec.ClientID = 46374.5;
  const std::string payload = rec.Encode();
  const std::string service = "bench";
  const unsigned char command = 5;
  std::int64_t expected = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < kBatch; ++i) {
      dealer.send(zmq::const_buffer(nullptr, 0), zmq::send_flags::sndmore);
      dealer.send(zmq::const_buffer(&command, 1), zmq::send_flags::sndmore);
      dealer.send(zmq::buffer(service), zmq::send_flags::sndmore);
      dealer.send(zmq::buffer(payload), zmq::send_flags::none);
    }
    expected += kBatch;
    viewer.WaitFor(expected);
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}

// A call that the threshold holds back: it still counts (the logger's,
// the global and the message statistics' counts), as the viewer's side
// expects, but sends nothing.
void LogFilteredOurs(benchmark::State& state) {
  StartLogModule();
  RemoteLog::Reset();  // threshold Warning: normal records stay back
  tLogTest& log = quern();
  log.setenabled(true);
  std::int64_t before = log.msgcount();
  for (auto _ : state) log.Send(Variant("held back"), xNormal);
  if (log.msgcount() - before != static_cast<std::int64_t>(state.iterations()))
    state.SkipWithError("the held-back calls were not counted");
  state.SetItemsProcessed(state.iterations());
}

// The same with the value made once: the call alone.
void LogFilteredOursMadeValue(benchmark::State& state) {
  StartLogModule();
  RemoteLog::Reset();
  tLogTest& log = quern();
  log.setenabled(true);
  const Variant value("held back");
  for (auto _ : state) log.Send(value, xNormal);
  state.SetItemsProcessed(state.iterations());
}

// A class whose setting is off: nothing is built or counted.
void LogSwitchedOffOurs(benchmark::State& state) {
  StartLogModule();
  RemoteLog::Reset();
  tLogTest& log = quernCFG("TBenchSwitchedOff");
  LogSettings().GetClass("TBenchSwitchedOff")->setEnable(false);
  std::int64_t before = log.msgcount();
  for (auto _ : state) log.Send(Variant("switched off"), xError);
  if (log.msgcount() != before) state.SkipWithError("a switched-off class counted");
  state.SetItemsProcessed(state.iterations());
}

// The same calls through the logging hook's interface with the text handed
// over as it is: no Variant is made unless the record goes out.
void LogFilteredOursTextAsIs(benchmark::State& state) {
  StartLogModule();
  RemoteLog::Reset();
  tLogTest& log = quern();
  log.setenabled(true);
  ILogger& hook = MainLogger();
  std::int64_t before = log.msgcount();
  for (auto _ : state) hook.Send("held back", xNormal);
  if (log.msgcount() - before != static_cast<std::int64_t>(state.iterations()))
    state.SkipWithError("the held-back calls were not counted");
  state.SetItemsProcessed(state.iterations());
}

void LogSwitchedOffOursTextAsIs(benchmark::State& state) {
  StartLogModule();
  RemoteLog::Reset();
  tLogTest& log = quernCFG("TBenchSwitchedOff");
  LogSettings().GetClass("TBenchSwitchedOff")->setEnable(false);
  ILogger& hook = LoggerFor("TBenchSwitchedOff");
  std::int64_t before = log.msgcount();
  for (auto _ : state) hook.error("switched off", xError);
  if (log.msgcount() != before) state.SkipWithError("a switched-off class counted");
  state.SetItemsProcessed(state.iterations());
}

// One record after the transport has sat idle (as it does in the tray, its
// thread asleep until something wakes it): the time from the call to the
// viewer's receipt, against a raw DEALER sending the same frames itself.
constexpr auto kIdleBefore = std::chrono::milliseconds(20);

// The median and the 90th percentile of the times, in microseconds.
void LatencyCounters(benchmark::State& state, std::vector<double> us) {
  if (us.empty()) return;
  std::sort(us.begin(), us.end());
  state.counters["p50_us"] = us[us.size() / 2];
  state.counters["p90_us"] = us[us.size() * 9 / 10];
}

void LogLatencyOurs(benchmark::State& state) {
  CountingViewer viewer;
  StartLogModule();
  tLogTest& log = quern();
  log.InitNoInfo("127.0.0.1", "bench", viewer.port());
  std::int64_t expected = 2;
  viewer.WaitFor(expected);
  std::vector<double> us;
  for (auto _ : state) {
    std::this_thread::sleep_for(kIdleBefore);
    auto t0 = std::chrono::steady_clock::now();
    log.Send(Variant("benchmark record text"), xNormal);
    viewer.WaitFor(++expected);
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    state.SetIterationTime(took);
    us.push_back(took * 1e6);
  }
  LatencyCounters(state, std::move(us));
  log.disConnect();
  RemoteLog::Reset();
}

void LogLatencyRawZmq(benchmark::State& state) {
  CountingViewer viewer;
  zmq::context_t ctx(1);
  zmq::socket_t dealer(ctx, zmq::socket_type::dealer);
  dealer.set(zmq::sockopt::linger, 0);
  dealer.connect("tcp://127.0.0.1:" + std::to_string(viewer.port()));
  TxLogMessageProtocol rec;
  rec.MessageText = "benchmark record text";
  const std::string payload = rec.Encode();
  const unsigned char command = 5;
  std::int64_t expected = 0;
  std::vector<double> us;
  for (auto _ : state) {
    std::this_thread::sleep_for(kIdleBefore);
    auto t0 = std::chrono::steady_clock::now();
    dealer.send(zmq::const_buffer(nullptr, 0), zmq::send_flags::sndmore);
    dealer.send(zmq::const_buffer(&command, 1), zmq::send_flags::sndmore);
    dealer.send(zmq::str_buffer("bench"), zmq::send_flags::sndmore);
    dealer.send(zmq::buffer(payload), zmq::send_flags::none);
    viewer.WaitFor(++expected);
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    state.SetIterationTime(took);
    us.push_back(took * 1e6);
  }
  LatencyCounters(state, std::move(us));
}

// Wake-ups of this process's threads (voluntary context switches), from
// /proc: a thread that sleeps until it is woken makes one each time. With a
// name, only the threads of that name.
std::int64_t ProcessWakeups(const std::string& name = {}) {
  std::int64_t total = 0;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    if (!name.empty()) {
      std::ifstream comm(task.path() / "comm");
      std::string n;
      std::getline(comm, n);
      if (n != name) continue;
    }
    std::ifstream status(task.path() / "status");
    for (std::string line; std::getline(status, line);)
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0) total += std::stoll(line.substr(24));
  }
  return total;
}

// The logger idle for a few seconds, with the viewer there and with no
// viewer at the address (ZeroMQ retrying the connection, backing off):
// wake-ups a second of the transport's thread, and of the whole process
// (ZeroMQ's threads and, with the viewer there, the viewer's own, which
// looks for its stop 20 times a second).
void LogIdle(benchmark::State& state, bool withViewer) {
  std::unique_ptr<CountingViewer> viewer;
  int port;
  if (withViewer) {
    viewer = std::make_unique<CountingViewer>();
    port = viewer->port();
  } else {
    CountingViewer probe;  // a free port, let go again
    port = probe.port();
  }
  StartLogModule();
  tLogTest& log = quern();
  log.InitNoInfo("127.0.0.1", "bench", port);
  // ZeroMQ's retries back off over the first seconds (to 5 s after 6.3 s).
  std::this_thread::sleep_for(std::chrono::seconds(withViewer ? 1 : 8));
  const auto window = std::chrono::seconds(withViewer ? 4 : 10);
  for (auto _ : state) {
    std::int64_t before = ProcessWakeups(), beforeOwn = ProcessWakeups("TZmqThread");
    std::this_thread::sleep_for(window);
    const double seconds = static_cast<double>(window.count());
    state.counters["process_wakeups_per_s"] = static_cast<double>(ProcessWakeups() - before) / seconds;
    state.counters["transport_wakeups_per_s"] = static_cast<double>(ProcessWakeups("TZmqThread") - beforeOwn) / seconds;
  }
  log.disConnect();
  RemoteLog::Reset();
}

// The floor any filtered call stands on: one relaxed load and a branch.
std::atomic<int> gFloorThreshold{Warning};
void LogFilteredFloor(benchmark::State& state) {
  int sent = 0;
  for (auto _ : state) {
    int level = FYI;
    benchmark::DoNotOptimize(level);
    if (level >= gFloorThreshold.load(std::memory_order_relaxed)) ++sent;
    benchmark::DoNotOptimize(sent);
  }
  state.SetItemsProcessed(state.iterations());
}

}  // namespace

BENCHMARK(LogSendOurs)->Name("LogSend/ours")->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(LogSendRawZmq)->Name("LogSend/raw_zmq")->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(LogFilteredOurs)->Name("LogFiltered/ours");
BENCHMARK(LogFilteredOursMadeValue)->Name("LogFiltered/ours_value_made_once");
BENCHMARK(LogSwitchedOffOurs)->Name("LogFiltered/ours_switched_off_class");
BENCHMARK(LogFilteredOursTextAsIs)->Name("LogFiltered/ours_text_as_is");
BENCHMARK(LogSwitchedOffOursTextAsIs)->Name("LogFiltered/ours_switched_off_class_text_as_is");
BENCHMARK(LogFilteredFloor)->Name("LogFiltered/floor_load_and_branch");
BENCHMARK(LogLatencyOurs)
    ->Name("LogLatency/ours_after_idle")
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(200);
BENCHMARK(LogLatencyRawZmq)
    ->Name("LogLatency/raw_zmq_after_idle")
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(200);
BENCHMARK_CAPTURE(LogIdle, viewer_there, true)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(LogIdle, no_viewer, false)->Iterations(1)->Unit(benchmark::kSecond);

BENCHMARK_MAIN();
