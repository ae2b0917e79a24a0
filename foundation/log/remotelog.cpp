#include "foundation/log/remotelog.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <zmq.hpp>

#include "core/stringlist.h"
#include "core/utf8path.h"
#include "foundation/log/dispatch.h"
#include "foundation/log/host.h"
#include "foundation/log/logbus.h"
#include "foundation/log/zcompress.h"

namespace mirels {

namespace {

// Front state shared by every thread that logs.
struct FrontState {
  std::mutex m;
  std::string broker = "tcp://localhost:7337";
  std::string service = "Default";
  std::uint64_t brokerGen = 1;  // rises with every Connect
  std::shared_ptr<TLogTransport> transport;
  RemoteLog::LoggerCreateEvent onLoggerCreate;
  std::shared_ptr<RemoteLog::SendEvent> onSend;
  std::string infoStr;
  bool closed = false;
};

FrontState& Front() {
  static FrontState* s = new FrontState();  // lives until the process ends
  return *s;
}

// Set while the sent-record hook runs on this thread: records sent from
// inside it (its own error report among them) do not call it again.
thread_local bool tInSendHook = false;

// The transport whose thread this is, when it is one.
thread_local TLogTransport* tTransportSelf = nullptr;

// Records taken from the queue at a time: a batch is held outside the
// queue's bound until it is on the socket.
constexpr std::size_t kBatchBytes = std::size_t{1} << 20;
// Messages ZeroMQ holds for a viewer that does not read: little beyond the
// queue's own bound.
constexpr int kSocketHighWaterMark = 100;
// ZeroMQ retries a viewer that is not there after 100 ms, then doubles the
// pause up to this bound: an idle tool without a viewer tries about once in
// this time instead of ten times a second. A try costs ZeroMQ's thread 1.5
// to 3 ms on a busy machine; a viewer started later gets the records within
// this time.
constexpr int kReconnectMaxMs = 5000;
// A lost connection that ZeroMQ does not announce a retry for within this
// time is taken as given up (see WatchConnection).
constexpr auto kLostGrace = std::chrono::milliseconds(200);
// The pause before connecting again after the viewer's disconnect command.
constexpr auto kReconnectPause = std::chrono::milliseconds(500);

template <class T>
std::size_t RecordBytes(const T& o) {
  return o.payload.size() + o.service.size() + sizeof(T);
}

std::string DroppedText(std::uint64_t n) {
  return std::to_string(n) + " log records dropped: the viewer did not take them in time";
}

}  // namespace

std::atomic<std::int32_t> RemoteLog::FLogLevel{Warning};

namespace {
std::atomic<bool> gDebugMode{false};
std::mutex gQuernLogM;
std::vector<std::string>* gQuernLog = nullptr;  // made on first need
}  // namespace

void SetQuernDebugMode(bool on) { gDebugMode.store(on); }
bool QuernDebugMode() { return gDebugMode.load(); }
std::vector<std::string> QuernLog() {
  std::lock_guard<std::mutex> lock(gQuernLogM);
  return gQuernLog ? *gQuernLog : std::vector<std::string>{};
}

std::string LoggerInfoStr() {
  std::lock_guard<std::mutex> lock(Front().m);
  return Front().infoStr;
}

void SetLoggerInfoStr(std::string text) {
  std::lock_guard<std::mutex> lock(Front().m);
  Front().infoStr = std::move(text);
}

// ---------------------------------------------------------------------------
// TLogTransport

TLogTransport::TLogTransport() {
  FAppName = Utf8FromPath(PathFromUtf8(logging::host::ExePath()).stem());
  FProcessId = logging::host::ProcessId();
  fClientID = logging::host::Now() + FProcessId;
  maxQueueBytes_ = logging::host::LogQueueBytes();
  context_ = std::make_unique<zmq::context_t>(1);
  const std::string wakeAddress = "inproc://mirels-log-wake-" + std::to_string(reinterpret_cast<std::uintptr_t>(this));
  wakeIn_ = std::make_unique<zmq::socket_t>(*context_, zmq::socket_type::pair);
  wakeIn_->set(zmq::sockopt::linger, 0);
  wakeIn_->bind(wakeAddress);
  wakeOut_ = std::make_unique<zmq::socket_t>(*context_, zmq::socket_type::pair);
  wakeOut_->set(zmq::sockopt::linger, 0);
  wakeOut_->connect(wakeAddress);
  thread_ = std::thread([this] { Run(); });
}

TLogTransport::~TLogTransport() {
  stop_.store(true);
  stateCv_.notify_all();
  Wake();
  if (thread_.joinable()) thread_.join();
  CloseSocket();
  if (wakeIn_) wakeIn_->close();
  {
    std::lock_guard<std::mutex> lock(wakeM_);
    if (wakeOut_) wakeOut_->close();
  }
  context_->close();
}

void TLogTransport::Wake() {
  if (wakePending_.exchange(true)) return;  // a wake-up is on its way
  std::lock_guard<std::mutex> lock(wakeM_);
  if (!wakeOut_ || !*wakeOut_) return;
  try {
    static const char kByte = 0;
    (void)wakeOut_->send(zmq::const_buffer(&kByte, 1), zmq::send_flags::dontwait);
  } catch (const zmq::error_t&) {
  }
}

bool TLogTransport::WaitForEvents(int timeoutMs, bool forRoom) {
  if (!wakeIn_ || !*wakeIn_) return false;  // closed by a flush: the thread is ending
  zmq::pollitem_t items[3] = {{static_cast<void*>(*wakeIn_), 0, ZMQ_POLLIN, 0}};
  int n = 1;
  int socketAt = -1;
  if (socket_) {
    socketAt = n;
    items[n++] = {static_cast<void*>(*socket_), 0, static_cast<short>(ZMQ_POLLIN | (forRoom ? ZMQ_POLLOUT : 0)), 0};
  }
  if (monitor_) items[n++] = {static_cast<void*>(*monitor_), 0, ZMQ_POLLIN, 0};
  try {
    zmq::poll(items, n, std::chrono::milliseconds(timeoutMs));
  } catch (const zmq::error_t& e) {
    // The wait is the receive's first step: its failure is the receive's.
    ReportReceiveFailure(e);
    return false;
  }
  if (items[0].revents & ZMQ_POLLIN) {
    // Every wake-up written so far is taken; only then may senders write a
    // new one: a record queued after this point wakes the next wait.
    try {
      zmq::message_t m;
      while (wakeIn_->recv(m, zmq::recv_flags::dontwait)) {
      }
    } catch (const zmq::error_t&) {
    }
    wakePending_.store(false);
  }
  return socketAt >= 0 && (items[socketAt].revents & ZMQ_POLLIN);
}

void TLogTransport::setOnOmbraCmd(CommandInEvent h) {
  std::lock_guard<std::mutex> lock(stateM_);
  FonOmbraCmd = std::move(h);
}

TLogTransport::CommandInEvent TLogTransport::onOmbraCmd() const {
  std::lock_guard<std::mutex> lock(stateM_);
  return FonOmbraCmd;
}

std::string TLogTransport::Broker() const {
  std::lock_guard<std::mutex> lock(stateM_);
  return FBroker;
}

std::string TLogTransport::ReadyId() const {
  std::lock_guard<std::mutex> lock(stateM_);
  return readyId_;
}

void TLogTransport::SetBroker(const std::string& address) {
  std::unique_lock<std::mutex> lock(stateM_);
  if (address == FBroker) return;
  FBroker = address;
  std::uint64_t gen = ++connectGen_;
  state_.store(TZMQState::Connect);
  stateCv_.notify_all();
  // The thread itself cannot wait for itself: it connects on its next pass.
  if (IsTransportThread()) return;
  lock.unlock();
  Wake();
  lock.lock();
  stateCv_.wait_for(lock, std::chrono::milliseconds(5000), [&] { return doneGen_ >= gen || stop_.load(); });
}

void TLogTransport::Send(std::string_view service, std::string_view text, std::int32_t level, std::int32_t dataFormat,
                         std::string_view data, std::string_view className, std::string_view messageData) {
  // ThreadId is left 0: the sender gives it no value.
  Outgoing out;
  out.service = service.empty() ? RemoteLog::Service() : std::string(service);
  out.payload = EncodeLogRecord(text, level, FProcessId, 0, FAppName, logging::host::Now(), dataFormat, data, className,
                                fClientID, messageData);
  const std::size_t bytes = RecordBytes(out);
  std::deque<Outgoing> gone;  // freed outside the lock
  {
    std::lock_guard<std::mutex> lock(queueM_);
    std::uint64_t dropped = 0;
    if (bytes > maxQueueBytes_) {
      // A record larger than the whole queue may hold goes alone; the
      // records queued before it stay, and its count takes its place.
      if (queue_.empty()) {
        ++droppedBeforeHead_;
      } else if (queue_.back().dropped) {
        ++queue_.back().dropped;
      } else {
        Outgoing mark;
        mark.dropped = 1;
        const std::size_t markBytes = RecordBytes(mark);
        MakeRoomLocked(markBytes, gone, dropped);
        if (queue_.empty()) {
          ++droppedBeforeHead_;
        } else {
          queuedBytes_ += markBytes;
          queue_.push_back(std::move(mark));
        }
      }
      droppedTotal_.fetch_add(1, std::memory_order_relaxed);
    } else {
      // Room is made from the oldest.
      MakeRoomLocked(bytes, gone, dropped);
      queuedBytes_ += bytes;
      queue_.push_back(std::move(out));
    }
    droppedBeforeHead_ += dropped;
    if (dropped) droppedTotal_.fetch_add(dropped, std::memory_order_relaxed);
  }
  Wake();
  if (gDebugMode.load(std::memory_order_relaxed)) {
    std::lock_guard<std::mutex> lock(gQuernLogM);
    if (!gQuernLog) gQuernLog = new std::vector<std::string>();
    gQuernLog->emplace_back(text);
  }
}

void TLogTransport::MakeRoomLocked(std::size_t bytes, std::deque<Outgoing>& gone, std::uint64_t& dropped) {
  while (!queue_.empty() && queuedBytes_ + bytes > maxQueueBytes_) {
    queuedBytes_ -= RecordBytes(queue_.front());
    if (queue_.front().dropped)
      droppedBeforeHead_ += queue_.front().dropped;  // counted when they were dropped
    else
      ++dropped;
    gone.push_back(std::move(queue_.front()));
    queue_.pop_front();
    // A place of dropped records now at the head joins those before it.
    while (!queue_.empty() && queue_.front().dropped) {
      queuedBytes_ -= RecordBytes(queue_.front());
      droppedBeforeHead_ += queue_.front().dropped;
      queue_.pop_front();
    }
  }
}

void TLogTransport::CloseSocket() {
  if (socket_) zmq_socket_monitor(static_cast<void*>(*socket_), nullptr, 0);
  if (monitor_) monitor_->close();
  monitor_.reset();
  if (socket_) socket_->close();
  socket_.reset();
  lost_ = false;
}

void TLogTransport::DoConnect() {
  std::string address;
  std::uint64_t gen;
  {
    std::lock_guard<std::mutex> lock(stateM_);
    address = FBroker;
    gen = connectGen_;
  }
  bool ok = true;
  try {
    CloseSocket();
    auto s = std::make_unique<zmq::socket_t>(*context_, zmq::socket_type::dealer);
    s->set(zmq::sockopt::linger, 0);
    // One junk frame from the viewer's side must not take memory.
    s->set(zmq::sockopt::maxmsgsize, kMaxViewerFrameBytes);
    s->set(zmq::sockopt::sndhwm, kSocketHighWaterMark);
    s->set(zmq::sockopt::reconnect_ivl_max, kReconnectMaxMs);
    // ZeroMQ reconnects by itself after a lost connection, but not after a
    // protocol error (such as a frame over the size limit): the connection
    // events tell the two apart.
    std::string monitorAddress = "inproc://mirels-log-monitor-" +
                                 std::to_string(reinterpret_cast<std::uintptr_t>(this)) + "-" +
                                 std::to_string(++monitorGen_);
    if (zmq_socket_monitor(static_cast<void*>(*s), monitorAddress.c_str(),
                           ZMQ_EVENT_CONNECTED | ZMQ_EVENT_DISCONNECTED | ZMQ_EVENT_CONNECT_RETRIED) == 0) {
      auto m = std::make_unique<zmq::socket_t>(*context_, zmq::socket_type::pair);
      m->set(zmq::sockopt::linger, 0);
      m->connect(monitorAddress);
      monitor_ = std::move(m);
    }
    s->connect(address);
    socket_ = std::move(s);
  } catch (const zmq::error_t&) {
    CloseSocket();
    ok = false;
  }
  std::lock_guard<std::mutex> lock(stateM_);
  if (gen == connectGen_) {  // no newer address arrived meanwhile
    state_.store(ok ? TZMQState::Connected : TZMQState::Idle);
    doneGen_ = gen;
  }
  stateCv_.notify_all();
}

void TLogTransport::WatchConnection() {
  if (monitor_) {
    try {
      for (;;) {
        zmq::message_t event;
        if (!monitor_->recv(event, zmq::recv_flags::dontwait)) break;
        std::uint16_t id = 0;
        if (event.size() >= sizeof id) std::memcpy(&id, event.data(), sizeof id);
        while (event.more()) {
          zmq::message_t rest;
          if (!monitor_->recv(rest, zmq::recv_flags::none)) break;
          event.swap(rest);
        }
        if (id == ZMQ_EVENT_DISCONNECTED) {
          lost_ = true;
          lostAt_ = std::chrono::steady_clock::now();
        } else if (id == ZMQ_EVENT_CONNECT_RETRIED || id == ZMQ_EVENT_CONNECTED) {
          lost_ = false;
        }
      }
    } catch (const zmq::error_t&) {
    }
  }
  // ZeroMQ announces a retry right after the loss; without one it has given
  // the connection up: connect anew, as after the viewer's disconnect command.
  if (lost_ && std::chrono::steady_clock::now() - lostAt_ >= kLostGrace) {
    lost_ = false;
    std::lock_guard<std::mutex> lock(stateM_);
    if (state_.load() == TZMQState::Connected) state_.store(TZMQState::Disconnect);
  }
}

void TLogTransport::Run() {
  tTransportSelf = this;
  logging::host::NameThisThread("TZmqThread");
  using Clock = std::chrono::steady_clock;
  while (!stop_.load()) {
    switch (state_.load()) {
      case TZMQState::Connect:
        DoConnect();
        break;
      case TZMQState::Connected:
        ServeConnected();
        break;
      case TZMQState::Disconnect: {
        CloseSocket();
        std::lock_guard<std::mutex> lock(stateM_);
        if (state_.load() == TZMQState::Disconnect) {
          state_.store(TZMQState::Disconnected);
          disconnectedAt_ = Clock::now();
        }
        break;
      }
      case TZMQState::Disconnected: {
        // A pause before connecting again; records queue meanwhile.
        auto left = std::chrono::ceil<std::chrono::milliseconds>(disconnectedAt_ + kReconnectPause - Clock::now());
        if (left.count() > 0) {
          WaitForEvents(static_cast<int>(left.count()), false);
          break;
        }
        std::lock_guard<std::mutex> lock(stateM_);
        if (state_.load() == TZMQState::Disconnected) {
          ++connectGen_;  // the same address again
          state_.store(TZMQState::Connect);
        }
        break;
      }
      default:
        // No address to serve: sleep until one comes (or the end).
        WaitForEvents(-1, false);
        break;
    }
  }
  if (flushOnStop_.load()) Flush(flushDeadline_);
  CloseSocket();
  state_.store(TZMQState::Shutdown);
}

void TLogTransport::ServeConnected() {
  // What is queued goes out first; then the thread sleeps until a record,
  // a message from the viewer or an event of the connection comes (or, with
  // the socket full, until it takes more). No periodic wake-up: an idle
  // transport costs nothing.
  const bool room = Drain();
  // A pass takes a bounded number of batches: what is left goes on at once.
  bool more = room && !sending_.empty();
  if (room && !more) {
    std::lock_guard<std::mutex> lock(queueM_);
    more = !queue_.empty() || droppedBeforeHead_ != 0;
  }
  int timeoutMs = more ? 0 : -1;
  if (lost_ && !more) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(lostAt_ + kLostGrace - std::chrono::steady_clock::now());
    timeoutMs = static_cast<int>(std::max<long long>(left.count(), 0));
  }
  const bool incoming = WaitForEvents(timeoutMs, !room);
  WatchConnection();
  if (state_.load() != TZMQState::Connected) return;
  if (incoming) ReceiveWaiting();
}

void TLogTransport::ReceiveWaiting() {
  try {
    // Take every message waiting now; commands are few.
    for (int i = 0; i < 100 && socket_; ++i) {
      std::vector<zmq::message_t> frames;
      zmq::message_t msg;
      if (!socket_->recv(msg, zmq::recv_flags::dontwait)) break;
      bool more = msg.more();
      frames.push_back(std::move(msg));
      while (more) {
        zmq::message_t part;
        if (!socket_->recv(part, zmq::recv_flags::none)) break;
        more = part.more();
        frames.push_back(std::move(part));
      }
      HandleIncoming(frames);
      if (state_.load() != TZMQState::Connected) break;
    }
  } catch (const zmq::error_t& e) {
    ReportReceiveFailure(e);
  }
}

void TLogTransport::ReportReceiveFailure(const std::exception& e) {
  // A failed receive leaves the loop running, as the viewer may come back;
  // it is told to whoever listens on the message bus.
  try {
    DefaultMessageBus().Broadcast(nullptr, TxTextMessage{std::string("Error! Recv exception: ") + e.what()});
  } catch (const std::exception&) {
    // A listener's failure must not end the transport's thread.
  }
}

void TLogTransport::HandleIncoming(std::vector<zmq::message_t>& frames) {
  if (frames.size() < 2 || frames[1].size() < 1) return;
  auto command = static_cast<std::uint8_t>(*static_cast<const unsigned char*>(frames[1].data()));
  switch (command) {
    case ZmqCommand::Ready: {
      std::lock_guard<std::mutex> lock(stateM_);
      readyId_ = frames.size() > 2 ? frames[2].to_string() : std::string();
      break;
    }
    case ZmqCommand::Heartbeat:
      lastHeartbeat_.store(logging::host::Now());
      break;
    case ZmqCommand::Disconnect: {
      std::lock_guard<std::mutex> lock(stateM_);
      if (state_.load() == TZMQState::Connected) state_.store(TZMQState::Disconnect);
      break;
    }
    default:
      DoRecv(frames);
  }
}

void TLogTransport::WaitForRoom() {
  // The socket holds as many messages as it may; sleep until it takes more
  // (or a command comes) instead of spinning on the queue.
  if (!socket_) return;
  zmq::pollitem_t item{static_cast<void*>(*socket_), 0, ZMQ_POLLOUT | ZMQ_POLLIN, 0};
  try {
    zmq::poll(&item, 1, std::chrono::milliseconds(5));
  } catch (const zmq::error_t&) {
  }
}

void TLogTransport::TakeBatch() {
  std::uint64_t dropped = 0;
  {
    std::lock_guard<std::mutex> lock(queueM_);
    dropped = droppedBeforeHead_;
    droppedBeforeHead_ = 0;
    if (queue_.empty()) {
      // Nothing to take
    } else if (queuedBytes_ <= kBatchBytes) {
      sending_.swap(queue_);
      queuedBytes_ = 0;
    } else {
      std::size_t taken = 0;
      while (!queue_.empty() && (taken == 0 || taken + RecordBytes(queue_.front()) <= kBatchBytes)) {
        taken += RecordBytes(queue_.front());
        sending_.push_back(std::move(queue_.front()));
        queue_.pop_front();
      }
      queuedBytes_ -= taken;
    }
  }
  // The dropped records were the ones just before this batch, and where a
  // record that could not fit was dropped: their count takes their place.
  auto notice = [this](Outgoing& o, std::uint64_t n) {
    o.service = RemoteLog::Service();
    o.payload = EncodeLogRecord(DroppedText(n), Warning, FProcessId, 0, FAppName, logging::host::Now(),
                                DataFormat::Text, {}, {}, fClientID, {});
    o.dropped = 0;
  };
  for (Outgoing& o : sending_)
    if (o.dropped) notice(o, o.dropped);
  if (dropped == 0) return;
  Outgoing first;
  notice(first, dropped);
  sending_.push_front(std::move(first));
}

bool TLogTransport::Drain() {
  if (!socket_) return true;
  static const unsigned char kCommand = ZmqCommand::ClientMessage;
  try {
    // A new batch only once the last one is on the socket, so that the queue
    // can always drop its oldest records. A pass takes a bounded number of
    // batches, so that commands are still looked at while records pour in.
    for (int batches = 0; batches < 16; ++batches) {
      if (sending_.empty()) TakeBatch();
      if (sending_.empty()) break;
      while (!sending_.empty()) {
        Outgoing& o = sending_.front();
        // Only the first frame can be refused (the socket's high-water mark);
        // the record then waits at the head of the queue for the next pass.
        if (!socket_->send(zmq::const_buffer(nullptr, 0), zmq::send_flags::sndmore | zmq::send_flags::dontwait))
          return false;
        socket_->send(zmq::const_buffer(&kCommand, 1), zmq::send_flags::sndmore);
        socket_->send(zmq::buffer(o.service), zmq::send_flags::sndmore);
        socket_->send(zmq::buffer(o.payload), zmq::send_flags::none);
        sending_.pop_front();
      }
    }
  } catch (const zmq::error_t&) {
  }
  return true;
}

bool DecodeViewerCommandArgs(std::int32_t command, std::string_view args, ViewerCommand& out) {
  out.command = command;
  out.text.clear();
  out.classes.clear();
  try {
    switch (command) {
      case -2:
        if (!args.empty()) out.classes = TxHandleArray::Decode(args).Handles;
        return true;
      case -4:
        out.text = ZDecompress(args, kMaxCommandTextBytes);
        return true;
      case -3:
      case -5:
      case -6:
        return true;
      default:
        return false;
    }
  } catch (const pb::DecodeError&) {
    return false;
  } catch (const EZlibError&) {
    return false;
  }
}

bool DecodeViewerCommand(std::string_view record, ViewerCommand& out) {
  TxLogCommandProtocol cmd;
  try {
    cmd = TxLogCommandProtocol::Decode(record);
  } catch (const pb::DecodeError&) {
    return false;
  }
  return DecodeViewerCommandArgs(cmd.Command, cmd.Args, out);
}

void TLogTransport::Flush(std::chrono::steady_clock::time_point deadline) {
  if (flushed_) return;
  flushed_ = true;
  using Clock = std::chrono::steady_clock;
  if (socket_ && state_.load() == TZMQState::Connected) {
    try {
      while (Clock::now() < deadline) {
        bool room = Drain();
        bool queued;
        {
          std::lock_guard<std::mutex> lock(queueM_);
          queued = !queue_.empty() || droppedBeforeHead_ != 0;
        }
        if (room && sending_.empty() && !queued) break;
        WaitForRoom();
      }
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      // What is on the socket may take what is left of the time to go out.
      socket_->set(zmq::sockopt::linger, static_cast<int>(std::max<long long>(left, 0)));
    } catch (const zmq::error_t&) {
    }
  }
  CloseSocket();
  // The context ends only once every socket of it is closed.
  if (wakeIn_) wakeIn_->close();
  {
    std::lock_guard<std::mutex> lock(wakeM_);
    if (wakeOut_) wakeOut_->close();
  }
  // Waits, up to the linger, for what the socket holds to be written.
  context_->close();
  state_.store(TZMQState::Shutdown);
}

void TLogTransport::FlushAndClose(std::chrono::milliseconds budget) {
  auto deadline = std::chrono::steady_clock::now() + budget;
  if (IsTransportThread()) {
    Flush(deadline);
    stop_.store(true);
    return;
  }
  flushDeadline_ = deadline;
  flushOnStop_.store(true);
  stop_.store(true);
  stateCv_.notify_all();
  Wake();
  if (thread_.joinable()) thread_.join();
}

void TLogTransport::DoRecv(std::vector<zmq::message_t>& frames) {
  if (frames.size() < 4) return;  // no command record
  std::string service = frames[2].to_string();
  ViewerCommand cmd;
  if (!DecodeViewerCommand(frames[3].to_string_view(), cmd)) return;
  std::string data;
  if (!Answer(cmd, data)) return;
  Send(service, "", Error, cmd.command, data, "", "");
}

bool TLogTransport::Answer(std::int32_t command, const std::string& args, std::string& data) {
  ViewerCommand cmd;
  return DecodeViewerCommandArgs(command, args, cmd) && Answer(cmd, data);
}

bool TLogTransport::Answer(const ViewerCommand& cmd, std::string& data) {
  try {
    switch (cmd.command) {
      case -2:
        data = MemoryUsage(cmd.classes);
        return true;
      case -3:
        data = GetLiveWatches();
        return true;
      case -4:
        data = RunCommandText(cmd.text);
        return true;
      case -5:
        data = LoggerInfoStr();
        return true;
      case -6:
        data = "AllGood";
        return true;
      default:
        return false;
    }
  } catch (const std::exception&) {
    return false;  // a command that cannot be answered gets no answer
  }
}

std::string TLogTransport::GetLiveWatches() {
  TxLiveWatchesMessage m;
  bool ran = MainThreadDispatcher().RunSync([&] { DefaultMessageBus().Broadcast(nullptr, m); }, stop_);
  if (!ran) throw std::runtime_error("transport is stopping");
  TxLogLiveWatchesProtocol p;
  p.Watches = m.GetWatches();
  return p.Encode();
}

std::string TLogTransport::GetMemoryUsage(const std::string& args) {
  ViewerCommand cmd;
  if (!DecodeViewerCommandArgs(-2, args, cmd)) throw pb::DecodeError("not a handle array");
  return MemoryUsage(std::move(cmd.classes));
}

std::string TLogTransport::MemoryUsage(std::vector<std::uint64_t> classes) {
  TxGetInstancesMessage m(std::move(classes));
  DefaultMessageBus().Broadcast(nullptr, m);
  m.Protocol.AllocatedBytes = logging::host::WorkingSetBytes();
  return m.Protocol.Encode();
}

std::string TLogTransport::OmbraCMD(const std::string& args) {
  return RunCommandText(ZDecompress(args, kMaxCommandTextBytes));
}

std::string TLogTransport::RunCommandText(const std::string& text) {
  std::string result = "All Good";
  if (auto h = onOmbraCmd()) h(this, text, result);
  return ZCompress(result);
}

// ---------------------------------------------------------------------------
// RemoteLog

void RemoteLog::Connect(const std::string& broker, const std::string& service) {
  {
    std::lock_guard<std::mutex> lock(Front().m);
    Front().broker = broker;
    Front().service = service;
    ++Front().brokerGen;
  }
  Send("connected", Error, service, DataFormat::Announcement, {}, {}, {});
}

void RemoteLog::Disconnect() {
  std::shared_ptr<TLogTransport> gone;
  {
    std::lock_guard<std::mutex> lock(Front().m);
    gone.swap(Front().transport);
  }
  // A transport's thread cannot join itself: should a command handler end
  // the transport it runs on, the transport is left to the end of the process.
  if (gone && gone.get() == tTransportSelf) {
    new std::shared_ptr<TLogTransport>(std::move(gone));
    return;
  }
  // The core send keeps no reference on a transport's own thread, so the
  // last reference is never dropped there.
  gone.reset();
}

void RemoteLog::FlushAndClose(std::chrono::milliseconds budget) {
  std::shared_ptr<TLogTransport> keep;
  TLogTransport* t = nullptr;
  {
    std::lock_guard<std::mutex> lock(Front().m);
    Front().closed = true;
    if (Front().transport.get() == tTransportSelf) {
      t = tTransportSelf;
    } else {
      keep = Front().transport;
      t = keep.get();
    }
  }
  if (t) t->FlushAndClose(budget);
}

std::uint64_t RemoteLog::DroppedRecords() {
  std::lock_guard<std::mutex> lock(Front().m);
  return Front().transport ? Front().transport->Dropped() : 0;
}

double RemoteLog::GetClientID() {
  std::lock_guard<std::mutex> lock(Front().m);
  return Front().transport ? Front().transport->clientID() : 0;
}

std::string RemoteLog::Broker() {
  std::lock_guard<std::mutex> lock(Front().m);
  return Front().broker;
}

std::string RemoteLog::Service() {
  std::lock_guard<std::mutex> lock(Front().m);
  return Front().service;
}

bool RemoteLog::HasTransport() {
  std::lock_guard<std::mutex> lock(Front().m);
  return Front().transport != nullptr;
}

TZMQState RemoteLog::State() {
  std::lock_guard<std::mutex> lock(Front().m);
  return Front().transport ? Front().transport->State() : TZMQState::Idle;
}

void RemoteLog::SetOnLoggerCreate(LoggerCreateEvent h) {
  std::lock_guard<std::mutex> lock(Front().m);
  Front().onLoggerCreate = std::move(h);
}

void RemoteLog::SetOnSend(SendEvent h) {
  std::lock_guard<std::mutex> lock(Front().m);
  Front().onSend = h ? std::make_shared<SendEvent>(std::move(h)) : nullptr;
}

bool RemoteLog::HasOnSend() {
  std::lock_guard<std::mutex> lock(Front().m);
  return Front().onSend != nullptr;
}

void RemoteLog::Close() {
  {
    std::lock_guard<std::mutex> lock(Front().m);
    Front().closed = true;
  }
  Disconnect();
}

bool RemoteLog::Closed() {
  std::lock_guard<std::mutex> lock(Front().m);
  return Front().closed;
}

void RemoteLog::Reset() {
  Disconnect();
  std::lock_guard<std::mutex> lock(Front().m);
  Front().broker = "tcp://localhost:7337";
  Front().service = "Default";
  ++Front().brokerGen;
  Front().onSend = nullptr;
  Front().infoStr.clear();
  Front().closed = false;
  FLogLevel.store(Warning);
}

void RemoteLog::Send(std::string_view text, std::int32_t level, std::string_view service, std::int32_t dataFormat,
                     std::string_view data, std::string_view className, std::string_view messageData) {
  std::shared_ptr<TLogTransport> keep;
  TLogTransport* t = nullptr;
  std::string broker, ownService;
  std::uint64_t brokerGen = 0;
  std::shared_ptr<SendEvent> onSend;
  {
    std::lock_guard<std::mutex> lock(Front().m);
    if (Front().closed) return;
    // Made once, even when several threads send their first record together.
    if (!Front().transport) {
      Front().transport = std::make_shared<TLogTransport>();
      if (Front().onLoggerCreate) Front().onLoggerCreate(nullptr, Front().transport.get());
    }
    if (Front().transport.get() == tTransportSelf) {
      t = tTransportSelf;  // the transport's own thread sends through itself
    } else {
      keep = Front().transport;
      t = keep.get();
    }
    // The address is applied again only when Connect may have changed it.
    if (t->appliedGen_.load() != Front().brokerGen) {
      broker = Front().broker;
      brokerGen = Front().brokerGen;
    }
    if (service.empty()) ownService = Front().service;
    onSend = Front().onSend;
  }
  try {
    if (brokerGen) {
      t->SetBroker(broker);
      t->appliedGen_.store(brokerGen);
    }
    t->Send(service.empty() ? std::string_view(ownService) : service, text, level, dataFormat, data, className,
            messageData);
  } catch (const std::exception&) {
    // Nothing the transport does reaches a caller.
  }
  if (onSend && !tInSendHook) {
    tInSendHook = true;
    try {
      (*onSend)(std::string(text), level, std::string(service), dataFormat, std::string(data));
    } catch (...) {
    }
    tInSendHook = false;
  }
}

void RemoteLog::Send(std::string_view msg, std::int32_t value, std::int32_t level, std::string_view service,
                     std::string_view className) {
  if (!Passes(level)) return;
  Send(std::string(msg) + " = " + std::to_string(value), level, service, DataFormat::Text, {}, className, {});
}

void RemoteLog::SendBool(std::string_view msg, bool value, std::int32_t level, std::string_view service,
                         std::string_view className) {
  if (!Passes(level)) return;
  Send(std::string(msg) + " = " + (value ? "True" : "False"), level, service, DataFormat::Text, {}, className, {});
}

void RemoteLog::Send(std::string_view msg, std::string_view value, std::int32_t level, std::string_view service,
                     std::string_view className) {
  if (!Passes(level)) return;
  Send(std::string(msg) + " = " + std::string(value), level, service, DataFormat::Text, {}, className, {});
}

void RemoteLog::Send(std::string_view msg, std::int32_t level, std::string_view service, std::string_view className) {
  if (!Passes(level)) return;
  Send(msg, level, service, DataFormat::Text, {}, className, {});
}

void RemoteLog::Send(std::string_view msg, const TStringList* list, std::int32_t level, std::string_view service,
                     std::string_view className) {
  if (!Passes(level) || !list) return;
  Send(msg, level, service, DataFormat::StringList, list->CommaText(), className, {});
}

void RemoteLog::SendBytes(std::string_view msg, const void* address, std::int32_t size, std::int32_t level,
                          std::string_view service, std::string_view className) {
  if (!Passes(level) || !address || size <= 0) return;
  Send(msg, level, service, DataFormat::RawBytes,
       std::string_view(static_cast<const char*>(address), static_cast<std::size_t>(size)), className, {});
}

void RemoteLog::SendBytes(std::string_view msg, std::string_view bytes, std::int32_t level, std::string_view service,
                          std::string_view className) {
  if (!Passes(level)) return;
  Send(msg, level, service, DataFormat::RawBytes, bytes, className, {});
}

void RemoteLog::SendFmt(std::string_view format, std::initializer_list<FormatArg> args, std::int32_t level,
                        std::string_view service, std::string_view className) {
  if (!Passes(level)) return;
  static const TFormatSettings us = TFormatSettings::EnUS();
  Send(Format(format, args, us), level, service, DataFormat::Text, {}, className, {});
}

void RemoteLog::SendFloat(std::string_view msg, double value, std::int32_t level, std::string_view service,
                          std::string_view className) {
  if (!Passes(level)) return;
  static const TFormatSettings us = TFormatSettings::EnUS();
  Send(std::string(msg) + " = " + FloatToStr(value, us), level, service, DataFormat::Text, {}, className, {});
}

void RemoteLog::EnterMethod(std::string_view method, std::string_view service) {
  Send(method, 4, service, DataFormat::Text, {}, {}, {});
}

void RemoteLog::ExitMethod(std::string_view method, std::string_view service) {
  Send(method, 5, service, DataFormat::Text, {}, {}, {});
}

namespace {
std::string MethodText(const TObject* instance, std::string_view method) {
  if (!instance) return std::string(method);
  std::string cls = instance->ClassName();
  // A component shows its name: class(name).method
  if (const ClassInfo* ci = instance->classInfo(); ci && ci->isOrDescendsFrom("TComponent")) {
    if (const MemberInfo* n = ci->findProperty("Name"); n && n->get) {
      try {
        return cls + "(" + n->get(instance).toString() + ")." + std::string(method);
      } catch (...) {
      }
    }
  }
  return cls + "." + std::string(method);
}
}  // namespace

void RemoteLog::EnterMethod(const TObject* instance, std::string_view method, std::string_view service) {
  Send(MethodText(instance, method), 4, service, DataFormat::Text, {}, {}, {});
}

void RemoteLog::ExitMethod(const TObject* instance, std::string_view method, std::string_view service) {
  Send(MethodText(instance, method), 5, service, DataFormat::Text, {}, {}, {});
}

}  // namespace mirels
