// LoopbackServer: a cpp-httplib server on 127.0.0.1 at a free port, served from its
// own thread for the life of the object. Fakes of peers build on it.
#pragma once

#include <httplib.h>

#include <string>
#include <thread>

namespace tidewell::testkit {

class LoopbackServer {
 public:
  LoopbackServer() = default;
  ~LoopbackServer() { stop(); }
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  // Register handlers on it before start(), which returns once its threads all run.
  httplib::Server& server() { return server_; }
  void start();
  void stop();
  int port() const { return port_; }
  // "http://127.0.0.1:<port>"
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
};

}  // namespace tidewell::testkit
