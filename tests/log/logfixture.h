// Common set-up of the logging tests: the module started, the front back at
// its start state, and a viewer to connect to.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "foundation/log/logger.h"
#include "foundation/log/remotelog.h"
#include "viewer.h"

namespace mirels::testing {

class LogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    StartLogModule();
    quern().disConnect();
    RemoteLog::Reset();
    quern().setenabled(true);
    quern().setNoInfo(false);
    viewer = std::make_unique<Viewer>();
  }
  void TearDown() override {
    quern().setOnLogSent(nullptr);
    quern().SetOnLogSentSimples(nullptr);
    quern().SetEnableWatches(false);
    quern().onWatches = nullptr;
    RemoteLog::Reset();
    quern().setenabled(true);
  }
  // Points the front at the viewer without leaving the start threshold and
  // returns the announcement.
  ViewerMsg ConnectOnly(const std::string& service = "svc") {
    RemoteLog::Connect(viewer->address(), service);
    auto m = viewer->WaitForText("connected");
    EXPECT_TRUE(m.has_value());
    return m.value_or(ViewerMsg{});
  }
  // Init on the viewer; returns the announcement.
  ViewerMsg InitOnViewer(const std::string& service = "test") {
    quern().Init("127.0.0.1", service, viewer->port());
    auto m = viewer->WaitForText("connected");
    EXPECT_TRUE(m.has_value());
    return m.value_or(ViewerMsg{});
  }
  // Sends a marker through the main logger and returns every record the
  // viewer got before it.
  std::vector<ViewerMsg> Until(const std::string& marker) {
    quern().error(Variant(marker), xError);
    std::vector<ViewerMsg> got;
    for (;;) {
      auto m = viewer->Next();
      if (!m) {
        ADD_FAILURE() << "marker " << marker << " never arrived";
        return got;
      }
      if (m->rec.MessageText == marker) return got;
      got.push_back(*m);
    }
  }
  std::unique_ptr<Viewer> viewer;
};

}  // namespace mirels::testing
