#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// The threads that write state files, so that no network thread waits on a disk.
namespace persist::internal {

// A few threads taking account keys in order of arrival and running write on
// each. The caller queues a key at most once at a time, so the queue is bounded
// by the number of accounts. Keys still queued when it goes are dropped; a
// write under way is finished. Thread-safe.
class Writers {
 public:
  Writers(unsigned threads, std::function<void(const std::string&)> write);
  ~Writers();
  Writers(const Writers&) = delete;
  Writers& operator=(const Writers&) = delete;

  void Queue(std::string account);

 private:
  void run();

  const unsigned count_;
  const std::function<void(const std::string&)> write_;
  std::mutex mu_;
  std::condition_variable wake_;
  std::deque<std::string> queue_;     // guarded by mu_
  bool stopping_ = false;             // guarded by mu_
  std::vector<std::thread> threads_;  // started under mu_ by the first Queue
};

}  // namespace persist::internal
