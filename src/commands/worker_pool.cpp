/*
 * Runs posted tasks on a fixed set of threads sharing one locked queue, which shutdown drains
 * before joining.
 */
#include "commands/worker_pool.hpp"

namespace korvel {

WorkerPool::WorkerPool(unsigned threads) {
  for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { loop(); });
}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard lock(mutex_);
    // Set under the mutex so a worker about to sleep cannot miss the wake-up.
    stopping_ = true;
  }
  ready_.notify_all();
  for (auto& t : threads_) t.join();
}

void WorkerPool::post(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
  }
  ready_.notify_one();
}

void WorkerPool::loop() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(mutex_);
      ready_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
      if (tasks_.empty()) return;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    // Runs unlocked, so a task may post another; an exception escaping it would terminate the
    // process.
    task();
  }
}

WorkerPool& page_worker_pool() {
  static auto* pool = new WorkerPool(4);
  return *pool;
}

}  // namespace korvel
