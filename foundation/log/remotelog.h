// The remote log transport: the process-wide front `RemoteLog` that loggers
// hand their records to, and `TLogTransport`, one ZeroMQ DEALER client whose
// own thread connects to the viewer, sends queued records and answers the
// viewer's commands.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/formatsettings.h"
#include "core/object.h"
#include "foundation/log/protobuf.h"

namespace zmq {
class context_t;
class socket_t;
class message_t;
}  // namespace zmq

namespace mirels {

class TStringList;

// Wire levels; records also carry 4 (method entered) and 5 (method left).
enum TxLogLevel : std::int32_t { Info = 0, FYI = 1, Warning = 2, Error = 3 };

enum class TZMQState { Idle, Bind, Connect, Connected, Disconnect, Disconnected, Shutdown };

// Data formats of a record.
namespace DataFormat {
constexpr std::int32_t Announcement = -1;
constexpr std::int32_t Text = 0;
constexpr std::int32_t StringList = 1;
constexpr std::int32_t RawBytes = 2;
constexpr std::int32_t ObjectDump = 3;
}  // namespace DataFormat

// Command bytes of the client protocol.
namespace ZmqCommand {
constexpr std::uint8_t Ready = 1;
constexpr std::uint8_t Heartbeat = 2;
constexpr std::uint8_t Disconnect = 3;
constexpr std::uint8_t ClientMessage = 5;
}  // namespace ZmqCommand

// The most a viewer's command text (-4) may inflate to; a longer text is
// refused like any command whose arguments do not decode.
constexpr std::size_t kMaxCommandTextBytes = std::size_t{1} << 20;
// The largest frame the transport takes from the viewer. A larger one makes
// ZeroMQ drop that connection before it holds the frame; it then reconnects.
constexpr std::int64_t kMaxViewerFrameBytes = std::int64_t{4} << 20;

// A viewer command, decoded: what answering it needs.
struct ViewerCommand {
  std::int32_t command = 0;
  std::string text;                    // -4: the inflated command text
  std::vector<std::uint64_t> classes;  // -2: the class handles asked for
};
// Decodes a command's arguments; false when the command gets no answer: a
// number outside -2 to -6, or arguments that do not decode (for -4 anything
// but a zlib stream of at most kMaxCommandTextBytes, for -2 anything but a
// handle array).
bool DecodeViewerCommandArgs(std::int32_t command, std::string_view args, ViewerCommand& out);
// The same from an encoded command record (the last frame of a command).
bool DecodeViewerCommand(std::string_view record, ViewerCommand& out);

class TLogTransport {
 public:
  // (transport, command text, result text the handler may change)
  using CommandInEvent = std::function<void(TLogTransport* sender, const std::string& cmd, std::string& r)>;

  TLogTransport();   // the thread starts at once
  ~TLogTransport();  // stops and joins the thread; queued records are dropped
  TLogTransport(const TLogTransport&) = delete;
  TLogTransport& operator=(const TLogTransport&) = delete;

  // Builds, encodes and queues one record; never waits for the viewer.
  void Send(std::string_view service, std::string_view text, std::int32_t level, std::int32_t dataFormat,
            std::string_view data, std::string_view className, std::string_view messageData);
  // Applies an address: nothing when it is the current one; otherwise tells
  // the thread to connect and waits, at most 5 s, until it has.
  void SetBroker(const std::string& address);
  std::string Broker() const;
  double clientID() const { return fClientID; }
  TZMQState State() const { return state_.load(); }
  const std::string& AppName() const { return FAppName; }
  // The viewer's id for this client, as told by its Ready command.
  std::string ReadyId() const;
  double LastHeartbeat() const { return lastHeartbeat_.load(); }

  void setOnOmbraCmd(CommandInEvent h);
  CommandInEvent onOmbraCmd() const;

  // Viewer commands, run on the transport's thread. Each returns false when
  // the command gets no answer (unknown number, arguments that do not decode).
  bool Answer(std::int32_t command, const std::string& args, std::string& data);
  bool Answer(const ViewerCommand& command, std::string& data);
  std::string GetLiveWatches();
  std::string GetMemoryUsage(const std::string& args);
  std::string OmbraCMD(const std::string& args);

  bool IsTransportThread() const { return std::this_thread::get_id() == thread_.get_id(); }

  // For the end of the process: sends what is queued and closes the socket,
  // waiting at most `budget` for the records to be written out. Afterwards
  // the transport sends nothing. On the transport's own thread it runs there
  // (the viewer's commands are handled there); from another thread it stops
  // the transport's thread first.
  void FlushAndClose(std::chrono::milliseconds budget);

  // Records dropped because the queue was full, since construction.
  std::uint64_t Dropped() const { return droppedTotal_.load(std::memory_order_relaxed); }
  std::uint64_t MaxQueueBytes() const { return maxQueueBytes_; }

  // The front's address generation last applied here (see RemoteLog::Send).
  std::atomic<std::uint64_t> appliedGen_{0};

 private:
  // A record on its way out, or, with `dropped` set, the place of that many
  // records that were dropped there (a notice goes out in their place).
  struct Outgoing {
    std::string service;
    std::string payload;
    std::uint64_t dropped = 0;
  };
  void Run();
  void DoConnect();
  void CloseSocket();
  void WatchConnection();
  void ServeConnected();
  void ReceiveWaiting();
  void ReportReceiveFailure(const std::exception& e);
  void HandleIncoming(std::vector<zmq::message_t>& frames);
  void DoRecv(std::vector<zmq::message_t>& frames);
  std::string MemoryUsage(std::vector<std::uint64_t> classes);
  std::string RunCommandText(const std::string& text);
  bool Drain();  // false when the socket refused more for now
  void TakeBatch();
  void WaitForRoom();
  // Wakes the thread from its wait (new records, a new address, the stop).
  void Wake();
  // The thread's one wait: for a wake-up, and, while connected, for the
  // viewer's messages, the connection's events and (when `forRoom`) room on
  // the socket; at most `timeoutMs` (-1: no bound). Returns whether the
  // socket has messages.
  bool WaitForEvents(int timeoutMs, bool forRoom);
  // Drops records from the head of the queue until `bytes` more fit.
  void MakeRoomLocked(std::size_t bytes, std::deque<Outgoing>& gone, std::uint64_t& dropped);

  std::string FAppName;
  std::uint32_t FProcessId = 0;
  double fClientID = 0;

  std::unique_ptr<zmq::context_t> context_;
  std::unique_ptr<zmq::socket_t> socket_;   // touched by the thread only
  std::unique_ptr<zmq::socket_t> monitor_;  // the socket's connection events
  std::uint64_t monitorGen_ = 0;
  // Set when the connection went and ZeroMQ did not say it will come back.
  bool lost_ = false;
  std::chrono::steady_clock::time_point lostAt_{};
  std::chrono::steady_clock::time_point disconnectedAt_{};

  // The wake-up: a pair of in-process sockets. Any thread may write to
  // wakeOut_ (under wakeM_); the thread waits on wakeIn_ with its socket, so
  // an idle transport sleeps until something happens. wakePending_ keeps it
  // to one message per wait, however many records come meanwhile.
  std::mutex wakeM_;
  std::unique_ptr<zmq::socket_t> wakeOut_;  // guarded by wakeM_
  std::unique_ptr<zmq::socket_t> wakeIn_;   // the thread's
  std::atomic<bool> wakePending_{false};

  mutable std::mutex stateM_;
  std::condition_variable stateCv_;
  std::atomic<TZMQState> state_{TZMQState::Idle};
  std::string FBroker;  // guarded by stateM_
  std::uint64_t connectGen_ = 0, doneGen_ = 0;
  std::string readyId_;  // guarded by stateM_
  std::atomic<double> lastHeartbeat_{0};
  CommandInEvent FonOmbraCmd;  // guarded by stateM_

  // The queue holds at most maxQueueBytes_ of records; to make room for a
  // new one the oldest go, and a record that could never fit goes alone;
  // the number of records dropped at a place goes out as one record of its
  // own there once the viewer takes records again.
  std::mutex queueM_;
  std::deque<Outgoing> queue_;
  std::size_t queuedBytes_ = 0;          // of the records in queue_
  std::uint64_t droppedBeforeHead_ = 0;  // dropped just before queue_'s head
  std::uint64_t maxQueueBytes_ = 0;
  std::atomic<std::uint64_t> droppedTotal_{0};
  // Taken from the queue in batches of about a megabyte, not yet on the
  // socket; the thread alone touches it.
  std::deque<Outgoing> sending_;

  void Flush(std::chrono::steady_clock::time_point deadline);

  std::atomic<bool> stop_{false};
  // Set when the thread is to flush before it ends (FlushAndClose).
  std::atomic<bool> flushOnStop_{false};
  std::chrono::steady_clock::time_point flushDeadline_{};
  bool flushed_ = false;  // the thread's own
  std::thread thread_;
};

// The process-wide transport front.
class RemoteLog {
 public:
  using LoggerCreateEvent = std::function<void(TObject* sender, TLogTransport* transport)>;
  using SendEvent = std::function<void(const std::string& msg, std::int32_t level, const std::string& service,
                                       std::int32_t dataFormat, const std::string& data)>;

  static void Connect(const std::string& broker, const std::string& service);
  static void Disconnect();
  static void SetLogLevel(TxLogLevel level) { FLogLevel.store(level, std::memory_order_relaxed); }
  static TxLogLevel LogLevel() { return static_cast<TxLogLevel>(FLogLevel.load(std::memory_order_relaxed)); }
  static bool Passes(std::int32_t level) { return level >= FLogLevel.load(std::memory_order_relaxed); }
  // The threshold itself, which the loggers' inline fronts read.
  static const std::atomic<std::int32_t>& Threshold() { return FLogLevel; }
  static double GetClientID();
  static std::string Broker();
  static std::string Service();
  static bool HasTransport();
  static TZMQState State();  // Idle when no transport exists
  // For the end of the process: the transport sends what is queued within
  // `budget` and closes; later records are dropped.
  static void FlushAndClose(std::chrono::milliseconds budget);
  // Records the transport dropped because its queue was full (0 without one).
  static std::uint64_t DroppedRecords();

  // The core send: no threshold test of its own.
  static void Send(std::string_view text, std::int32_t level, std::string_view service, std::int32_t dataFormat,
                   std::string_view data, std::string_view className, std::string_view messageData);

  // Further send forms; each tests the threshold.
  static void Send(std::string_view msg, std::int32_t value, std::int32_t level, std::string_view service = {},
                   std::string_view className = {});
  static void SendBool(std::string_view msg, bool value, std::int32_t level, std::string_view service = {},
                       std::string_view className = {});
  static void Send(std::string_view msg, std::string_view value, std::int32_t level, std::string_view service = {},
                   std::string_view className = {});
  static void Send(std::string_view msg, std::int32_t level, std::string_view service = {},
                   std::string_view className = {});
  static void SendBytes(std::string_view msg, const void* address, std::int32_t size, std::int32_t level,
                        std::string_view service = {}, std::string_view className = {});
  static void SendBytes(std::string_view msg, std::string_view bytes, std::int32_t level, std::string_view service = {},
                        std::string_view className = {});
  // The format applied to the arguments with US number settings.
  static void SendFmt(std::string_view format, std::initializer_list<FormatArg> args, std::int32_t level,
                      std::string_view service = {}, std::string_view className = {});
  static void SendFloat(std::string_view msg, double value, std::int32_t level, std::string_view service = {},
                        std::string_view className = {});
  static void Send(std::string_view msg, const TStringList* list, std::int32_t level, std::string_view service = {},
                   std::string_view className = {});
  // The object send: a dump of the object (data format 3).
  static void Send(std::string_view msg, const TObject* object, Visibility minVisibility, std::int32_t maxNesting,
                   std::int32_t level, std::string_view service = {}, std::string_view className = {},
                   std::string_view messageData = {});
  static std::string ObjectToJson(const TObject* object, Visibility minVisibility, std::int32_t maxNesting);

  // Method markers (levels 4 and 5), without threshold test.
  static void EnterMethod(std::string_view method, std::string_view service = {});
  static void EnterMethod(const TObject* instance, std::string_view method, std::string_view service = {});
  static void ExitMethod(std::string_view method, std::string_view service = {});
  static void ExitMethod(const TObject* instance, std::string_view method, std::string_view service = {});

  static void SetOnLoggerCreate(LoggerCreateEvent h);
  static void SetOnSend(SendEvent h);
  static bool HasOnSend();

  // The end of the module: the transport goes and later records are dropped.
  static void Close();
  static bool Closed();

  // Brings the front back to its start state (threshold, address, service,
  // no transport, no sent-record hook); the loggers keep their binding of
  // new transports. For tests and for the end of the program.
  static void Reset();

 private:
  static std::atomic<std::int32_t> FLogLevel;
};

// While set, every message text handed to a transport is also kept in
// QuernLog (nothing sets it in the program; a debugging aid).
void SetQuernDebugMode(bool on);
bool QuernDebugMode();
std::vector<std::string> QuernLog();

// The information text last built by a logger, answered to the viewer.
std::string LoggerInfoStr();
void SetLoggerInfoStr(std::string text);

}  // namespace mirels
