#include "search/withheld_cache.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

#include "testkit/background_process.h"

namespace tidewell {
namespace {

using namespace std::chrono_literals;

// A registry whose reads are counted and, when asked, held until released.
struct Registry {
  std::atomic<int> reads = 0;
  std::atomic<int64_t> next = 1;
  std::mutex gate;

  WithheldCache::Ids read() {
    std::lock_guard hold(gate);
    ++reads;
    return {next.load()};
  }
};

struct Fixture {
  Registry registry;
  Date now = Date{} + 1000s;
  std::mutex nowLock;
  std::condition_variable readOffThread;
  bool readOff = false;
  const std::thread::id testThread = std::this_thread::get_id();
  WithheldCache cache{[this] { return registry.read(); },
                      [this] {
                        std::lock_guard lock(nowLock);
                        if (std::this_thread::get_id() != testThread) {
                          readOff = true;
                          readOffThread.notify_all();
                        }
                        return now;
                      }};
  void advance(std::chrono::seconds s) {
    std::lock_guard lock(nowLock);
    now += s;
  }
  // Waits until the worker has run everything posted so far: warm() queues a task
  // behind them that reads the clock on the worker.
  void settle() {
    std::unique_lock lock(nowLock);
    readOff = false;
    cache.warm();
    readOffThread.wait(lock, [this] { return readOff; });
  }
};

TEST(WithheldCache, FirstCallReadsThenAnswersFromMemory) {
  Fixture f;
  EXPECT_EQ(f.cache.get(), WithheldCache::Ids{1});
  EXPECT_EQ(f.registry.reads, 1);
  f.registry.next = 2;
  f.advance(4s);
  EXPECT_EQ(f.cache.get(), WithheldCache::Ids{1});
  EXPECT_EQ(f.registry.reads, 1);
  EXPECT_FALSE(f.cache.refreshing());
}

TEST(WithheldCache, AStaleAnswerStartsOneBackgroundRefresh) {
  Fixture f;
  f.cache.get();
  f.registry.next = 2;
  f.advance(5s);
  {
    std::lock_guard hold(f.registry.gate);  // the refresh waits here
    EXPECT_EQ(f.cache.get(), WithheldCache::Ids{1});
    EXPECT_TRUE(f.cache.refreshing());
    f.advance(60s);
    EXPECT_EQ(f.cache.get(), WithheldCache::Ids{1});
    EXPECT_EQ(f.cache.get(), WithheldCache::Ids{1});
  }
  f.settle();
  EXPECT_EQ(f.registry.reads, 2);
  EXPECT_EQ(f.cache.get(), WithheldCache::Ids{2});
  EXPECT_EQ(f.registry.reads, 2);
}

TEST(WithheldCache, WarmReadsOnTheWorkerAndReturnsAtOnce) {
  Registry registry;
  std::unique_lock hold(registry.gate);
  {
    WithheldCache cache([&] { return registry.read(); }, [] { return Date{}; });
    cache.warm();  // returns although the registry is held
    EXPECT_EQ(registry.reads, 0);
    hold.unlock();
  }  // the worker finishes what was posted before it stops
  EXPECT_EQ(registry.reads, 1);
}

// Whether thread `tid` of this process still runs.
bool running(pid_t tid) {
  return std::filesystem::exists("/proc/self/task/" + std::to_string(tid));
}

// The worker is a thread only while it has work: none is left behind once it is done.
// (Other threads of the program may come and go meanwhile: the worker is told by its id.)
TEST(WithheldCache, TheWorkerEndsOnceItsWorkIsDone) {
  Registry registry;
  std::atomic<pid_t> worker = 0;
  WithheldCache cache(
      [&] {
        worker = ::gettid();
        return registry.read();
      },
      [] { return Date{}; });
  {
    std::lock_guard hold(registry.gate);
    cache.warm();
    cache.warm();
    ASSERT_TRUE(testkit::eventually([&] { return worker != 0; }));
    EXPECT_NE(worker, ::gettid());
    EXPECT_TRUE(running(worker));
  }
  EXPECT_TRUE(testkit::eventually([&] { return !running(worker); }));
  EXPECT_EQ(registry.reads, 1);  // the second warm found the ids in memory
  cache.warm();                  // a later task starts a new worker; the ended one is joined
  EXPECT_EQ(cache.get(), WithheldCache::Ids{1});
}

}  // namespace
}  // namespace tidewell
