#pragma once

#include <deque>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "locks/mutex.hpp"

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
  locks::Mutex mu_;
  locks::CondVar wake_;
  std::deque<std::string> queue_ GUARDED_BY(mu_);
  bool stopping_ GUARDED_BY(mu_) = false;
  std::vector<std::thread> threads_ GUARDED_BY(mu_);  // started by the first Queue
};

}  // namespace persist::internal
