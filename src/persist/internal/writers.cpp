/*
 * Queue hands account keys to a small pool of threads, which take them oldest first and run the
 * write callback on each with the mutex released. Destruction sets a flag, wakes the threads and
 * joins them.
 */
#include "persist/internal/writers.hpp"

#include <utility>

namespace persist::internal {

Writers::Writers(unsigned threads, std::function<void(const std::string&)> write)
    : count_(threads == 0 ? 1 : threads), write_(std::move(write)) {}

Writers::~Writers() {
  {
    locks::MutexLock lock(mu_);
    stopping_ = true;
    queue_.clear();
  }
  wake_.NotifyAll();
  // Joined with mu_ released, since each thread must take it again to see stopping_ and return.
  for (auto& t : threads_) t.join();
}

void Writers::Queue(std::string account) {
  {
    locks::MutexLock lock(mu_);
    if (stopping_) return;
    // A server with saving on but nobody playing starts no thread.
    while (threads_.size() < count_) threads_.emplace_back([this] { run(); });
    queue_.push_back(std::move(account));
  }
  wake_.NotifyOne();
}

void Writers::run() {
  for (;;) {
    std::string account;
    {
      locks::MutexLock lock(mu_);
      while (!stopping_ && queue_.empty()) wake_.Wait(mu_);
      if (stopping_) return;
      account = std::move(queue_.front());
      queue_.pop_front();
    }
    write_(account);
  }
}

}  // namespace persist::internal
