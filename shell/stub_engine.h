// StubEngine: the sample engine. Plays a fixed sample day (the resource
// "sample-today.json") held in memory, simulates launches with a 1.5 s timer that
// advances the item's run, and answers questions, searches and day loads with fixed
// empty replies. It never writes the day file: the owner shows `data()` while the
// support folder holds no readable today.json and reloads on `onChange`.
#pragma once

#include <filesystem>
#include <map>

#include "common/json_io.h"
#include "day/clock.h"
#include "shell/engine_protocol.h"
#include "shell/main_loop.h"

namespace tidewell {

class StubEngine : public EngineProtocol {
 public:
  // Loads `sampleFile`; timers and replies go through `loop`; `now` stamps "started".
  StubEngine(MainLoop& loop, std::filesystem::path sampleFile, NowFn now = Clock::now);
  ~StubEngine() override;

  // Called after every change of the day made by refresh(), a launch tick or stop().
  std::function<void()> onChange;

  // The day as JSON text; "{\"items\":[]}" when it cannot be written.
  std::string data() const;
  // Reads the sample file again; a missing or malformed file keeps the day as it is.
  void load();

  void refresh() override;
  void refreshIfStale() override {}
  void launch(const std::string& id) override;
  void launch(const std::string& id, const std::string&) override { launch(id); }
  void launch(const std::string& id, const std::string&,
              const std::optional<std::string>&) override {
    launch(id);
  }
  void agentRun(const std::string&) override {}
  void stop(const std::string& id) override;
  void trackSession(const std::string&, const std::string&, const std::string&, const std::string&,
                    const std::string&) override {}
  void ask(const std::string& question, TextFn progress, TextFn done) override;
  void search(const std::string& query, const std::optional<std::string>& app,
              TextFn done) override;
  void askHistory(TextFn done) override;
  void clearAskHistory(std::function<void(const std::optional<std::string>&)> done) override;
  void copyContext(const std::string& id, TextFn done) override;
  void loadDay(const std::string& day, TextFn update) override;

 private:
  Json* item(const std::string& id);
  void patch(const std::string& id, const Json& fields);
  void tick(const std::string& id, double estimate);
  void reply(TextFn fn, const Json& value);

  MainLoop& loop_;
  std::filesystem::path sampleFile_;
  NowFn now_;
  Json json_ = Json::object();
  std::map<std::string, MainLoop::TimerId> timers_;
  std::map<std::string, double> progress_;
};

}  // namespace tidewell
