// Ending the exporter's background threads.
#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>

namespace web {

/// Asks thread t, which waits on wake under lock until stopping is set, to
/// end, and waits for it; nothing when t is not running.
inline void stopthread(std::thread& t,
                       std::mutex& lock,
                       std::condition_variable& wake,
                       bool& stopping) {
  if (!t.joinable())
    return;
  {
    std::lock_guard<std::mutex> hold(lock);
    stopping = true;
  }
  wake.notify_all();
  t.join();
}

}  // namespace web
