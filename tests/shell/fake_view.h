// FakeView: a WebView that records what its host loads and runs.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "shell/web_host.h"

namespace tidewell::testing {

struct FakeView : WebView {
  void loadUri(const std::string& uri) override { loads.push_back(uri); }
  void loadHtml(const std::string& html) override { loads.push_back("html:" + html); }
  void run(PageScript script,
           std::function<void(const std::optional<std::string>& error)> done) override {
    ran.push_back(std::move(script));
    if (holdPushes && ran.back().dataPush) {
      held.push_back(std::move(done));
      return;
    }
    done(failWith.empty() ? std::nullopt : std::optional(failWith));
  }
  // The page functions called, in order ("setData" for a payload push, with the payload).
  std::vector<std::string> calls() const {
    std::vector<std::string> out;
    for (const PageScript& s : ran) {
      if (s.dataPush) {
        out.push_back("setData " + s.args.at("payload"));
      } else {
        out.push_back(s.args.at("name") + " " + s.args.at("args"));
      }
    }
    return out;
  }

  std::vector<std::string> loads;
  std::vector<PageScript> ran;
  std::string failWith;
  // Data pushes answer only when the test calls what `held` keeps, in turn.
  bool holdPushes = false;
  std::vector<std::function<void(const std::optional<std::string>&)>> held;
};

// A host on a FakeView; `view` points at it.
struct FakeHost {
  FakeHost(const std::string& name, const std::filesystem::path& webRoot = "/nonexistent")
      : host(name, name + "/index.html", "native=1", webRoot, [this](WebHost&) {
          auto v = std::make_unique<FakeView>();
          view = v.get();
          return v;
        }) {}
  FakeView* view = nullptr;
  WebHost host;
};

// The shell log messages written while `act` runs, without their times.
inline std::vector<std::string> logged(const std::function<void()>& act) {
  ::testing::internal::CaptureStderr();
  act();
  std::istringstream lines(::testing::internal::GetCapturedStderr());
  std::vector<std::string> out;
  for (std::string line; std::getline(lines, line);) out.push_back(line.substr(line.find(' ') + 1));
  return out;
}

}  // namespace tidewell::testing
