// The in-process message bus on which the viewer's live-watch and instance
// requests are broadcast, so that any object of the process can contribute.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/log/protobuf.h"

namespace mirels {

class TObject;

class TxLiveWatchesMessage {
 public:
  void Add(std::string name, std::string value, TxWatchAlign align = TxWatchAlign::Left);
  void Add(std::string name, std::int32_t value, TxWatchAlign align = TxWatchAlign::Left);
  void Add(std::string name, bool value, TxWatchAlign align = TxWatchAlign::Left);
  // Fixed-point text with '.' and at most 15 significant digits.
  void Add(std::string name, double value, std::int32_t numDecimals, TxWatchAlign align = TxWatchAlign::Left);
  std::vector<TxLiveWatch> GetWatches() const { return FWatches; }

 private:
  std::vector<TxLiveWatch> FWatches;
};

class TxGetInstancesMessage {
 public:
  explicit TxGetInstancesMessage(std::vector<std::uint64_t> classes) : FClasses(std::move(classes)) {}
  const std::vector<std::uint64_t>& Classes() const { return FClasses; }
  TxLogMemoryUsageProtocol Protocol;

 private:
  std::vector<std::uint64_t> FClasses;
};

// A text the log transport reports about itself, such as a receive that
// failed ("Error! Recv exception: ...").
struct TxTextMessage {
  std::string Text;
};

class MessageBus {
 public:
  using LiveWatchHandler = std::function<void(TObject* sender, TxLiveWatchesMessage& m)>;
  using InstancesHandler = std::function<void(TObject* sender, TxGetInstancesMessage& m)>;
  using TextHandler = std::function<void(TObject* sender, const TxTextMessage& m)>;

  int Subscribe(LiveWatchHandler h);
  int Subscribe(InstancesHandler h);
  int Subscribe(TextHandler h);
  void Unsubscribe(int id);
  // Handlers run on the calling thread, in order of subscription.
  void Broadcast(TObject* sender, TxLiveWatchesMessage& m);
  void Broadcast(TObject* sender, TxGetInstancesMessage& m);
  void Broadcast(TObject* sender, const TxTextMessage& m);

 private:
  std::mutex m_;
  int next_ = 1;
  std::vector<std::pair<int, LiveWatchHandler>> live_;
  std::vector<std::pair<int, InstancesHandler>> instances_;
  std::vector<std::pair<int, TextHandler>> texts_;
};

MessageBus& DefaultMessageBus();

}  // namespace mirels
