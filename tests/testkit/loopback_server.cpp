#include "testkit/loopback_server.h"

#include <future>
#include <memory>
#include <stdexcept>

namespace tidewell::testkit {

void LoopbackServer::start() {
  port_ = server_.bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("cannot bind a loopback port");
  // The server makes its pool of workers as it begins to listen: once the pool is made,
  // every thread of the server runs, and a test that counts threads sees them all.
  auto serving = std::make_shared<std::promise<void>>();
  server_.new_task_queue = [serving] {
    auto* pool = new httplib::ThreadPool(CPPHTTPLIB_THREAD_POOL_COUNT);
    serving->set_value();
    return pool;
  };
  auto started = serving->get_future();
  thread_ = std::thread([this] { server_.listen_after_bind(); });
  started.wait();
}

void LoopbackServer::stop() {
  if (!thread_.joinable()) return;
  server_.stop();
  thread_.join();
}

}  // namespace tidewell::testkit
