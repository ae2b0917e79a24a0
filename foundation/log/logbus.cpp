/*
 * Builds live-watch lines as text and carries messages between the objects of the process. The
 * bool and number overloads of Add turn their value into text and end in the string overload,
 * which stores it. Subscribers to the three kinds of message share one id counter, and handlers
 * can add to a watch or instance message as it passes them.
 */
#include "foundation/log/logbus.h"

#include <cmath>
#include <cstdio>

namespace mirels {

void TxLiveWatchesMessage::Add(std::string name, std::string value, TxWatchAlign align) {
  FWatches.push_back(TxLiveWatch{std::move(name), std::move(value), align});
}

void TxLiveWatchesMessage::Add(std::string name, std::int32_t value, TxWatchAlign align) {
  Add(std::move(name), std::to_string(value), align);
}

void TxLiveWatchesMessage::Add(std::string name, bool value, TxWatchAlign align) {
  // The explicit std::string matters: a bare const char* converts to bool in preference to
  // std::string, so the call would come back here without end.
  Add(std::move(name), std::string(value ? "True" : "False"), align);
}

void TxLiveWatchesMessage::Add(std::string name, double value, std::int32_t numDecimals, TxWatchAlign align) {
  if (numDecimals < 0) numDecimals = 0;
  // At most 15 significant digits: fewer decimals for large magnitudes.
  int intDigits = value == 0 || !std::isfinite(value)
                      ? 1
                      : std::max(1, static_cast<int>(std::floor(std::log10(std::fabs(value)))) + 1);
  // With 12 decimals asked for, 123456.789 has 6 integer digits and gets 9 decimals; 1e20 has 21
  // and gets none.
  int decimals = std::min(numDecimals, std::max(0, 15 - intDigits));
  char buf[400];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
  Add(std::move(name), std::string(buf), align);
}

int MessageBus::Subscribe(LiveWatchHandler h) {
  std::lock_guard<std::mutex> lock(m_);
  live_.emplace_back(next_, std::move(h));
  return next_++;
}

int MessageBus::Subscribe(InstancesHandler h) {
  std::lock_guard<std::mutex> lock(m_);
  instances_.emplace_back(next_, std::move(h));
  return next_++;
}

int MessageBus::Subscribe(TextHandler h) {
  std::lock_guard<std::mutex> lock(m_);
  texts_.emplace_back(next_, std::move(h));
  return next_++;
}

void MessageBus::Unsubscribe(int id) {
  std::lock_guard<std::mutex> lock(m_);
  std::erase_if(live_, [id](auto& p) { return p.first == id; });
  std::erase_if(instances_, [id](auto& p) { return p.first == id; });
  std::erase_if(texts_, [id](auto& p) { return p.first == id; });
}

void MessageBus::Broadcast(TObject* sender, TxLiveWatchesMessage& m) {
  std::vector<std::pair<int, LiveWatchHandler>> copy;
  {
    // Handlers run on a copy after the lock is released, so they may subscribe or unsubscribe
    // without a deadlock; such a change counts from the next broadcast.
    std::lock_guard<std::mutex> lock(m_);
    copy = live_;
  }
  for (auto& [_, h] : copy) h(sender, m);
}

void MessageBus::Broadcast(TObject* sender, TxGetInstancesMessage& m) {
  std::vector<std::pair<int, InstancesHandler>> copy;
  {
    std::lock_guard<std::mutex> lock(m_);
    copy = instances_;
  }
  for (auto& [_, h] : copy) h(sender, m);
}

void MessageBus::Broadcast(TObject* sender, const TxTextMessage& m) {
  std::vector<std::pair<int, TextHandler>> copy;
  {
    std::lock_guard<std::mutex> lock(m_);
    copy = texts_;
  }
  for (auto& [_, h] : copy) h(sender, m);
}

MessageBus& DefaultMessageBus() {
  // Never destroyed, so it can still be used while other statics are being torn down.
  static MessageBus* bus = new MessageBus();
  return *bus;
}

}  // namespace mirels
