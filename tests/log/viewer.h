// A real ZeroMQ ROUTER on an ephemeral loopback port, playing the log viewer.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>
#include <zmq.hpp>

#include "foundation/log/protobuf.h"

namespace mirels::testing {

struct ViewerMsg {
  std::string id;  // the client's routing id
  std::uint8_t command = 0;
  std::string service;
  TxLogMessageProtocol rec;
};

class Viewer {
 public:
  explicit Viewer(int port = 0) : router_(ctx_, zmq::socket_type::router) {
    router_.set(zmq::sockopt::linger, 0);
    router_.bind(port ? "tcp://127.0.0.1:" + std::to_string(port) : std::string("tcp://127.0.0.1:*"));
    std::string ep = router_.get(zmq::sockopt::last_endpoint);
    port_ = std::stoi(ep.substr(ep.rfind(':') + 1));
  }
  int port() const { return port_; }
  // Makes the viewer hold little of what it does not read yet: few messages
  // and a small socket buffer. Takes effect for clients that connect later.
  void HoldLittle() {
    router_.set(zmq::sockopt::rcvhwm, 10);
    router_.set(zmq::sockopt::rcvbuf, 4096);
  }
  std::string address() const { return "tcp://127.0.0.1:" + std::to_string(port_); }

  // The next client message, or nothing within the time-out.
  std::optional<ViewerMsg> Next(int timeoutMs = 5000) {
    zmq::pollitem_t item{static_cast<void*>(router_), 0, ZMQ_POLLIN, 0};
    zmq::poll(&item, 1, std::chrono::milliseconds(timeoutMs));
    if (!(item.revents & ZMQ_POLLIN)) return std::nullopt;
    std::vector<zmq::message_t> frames;
    for (;;) {
      zmq::message_t m;
      (void)router_.recv(m);
      bool more = m.more();
      frames.push_back(std::move(m));
      if (!more) break;
    }
    ViewerMsg out;
    if (frames.size() < 5) return out;
    out.id = frames[0].to_string();
    out.command = frames[2].size() ? *static_cast<const std::uint8_t*>(frames[2].data()) : 0;
    out.service = frames[3].to_string();
    out.rec = TxLogMessageProtocol::Decode(frames[4].to_string_view());
    return out;
  }

  // Skips messages until one matches.
  std::optional<ViewerMsg> WaitFor(const std::function<bool(const ViewerMsg&)>& pred, int timeoutMs = 5000) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end) {
      int left = static_cast<int>(
          std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count());
      auto m = Next(std::max(left, 1));
      if (!m) return std::nullopt;
      if (pred(*m)) return m;
    }
    return std::nullopt;
  }
  std::optional<ViewerMsg> WaitForText(const std::string& text, int timeoutMs = 5000) {
    return WaitFor([&](const ViewerMsg& m) { return m.rec.MessageText == text; }, timeoutMs);
  }

  // Sends a viewer command to a client.
  void Command(const std::string& id, std::int32_t cmd, const std::string& args, const std::string& service = "svc") {
    TxLogCommandProtocol c;
    c.Command = cmd;
    c.Args = args;
    SendFrames(id, {std::string(), std::string(1, '\x05'), service, c.Encode()});
  }
  void SendFrames(const std::string& id, const std::vector<std::string>& frames) {
    router_.send(zmq::buffer(id), zmq::send_flags::sndmore);
    for (std::size_t i = 0; i < frames.size(); ++i)
      router_.send(zmq::buffer(frames[i]), i + 1 < frames.size() ? zmq::send_flags::sndmore : zmq::send_flags::none);
  }

 private:
  zmq::context_t ctx_{1};
  zmq::socket_t router_;
  int port_ = 0;
};

}  // namespace mirels::testing
