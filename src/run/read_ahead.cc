/*
 * Hands file names from the offering thread to workers, which read them through the file system.
 * One mutex guards the queue and the counters both sides use. Each worker's result steers later
 * offers: a long row of warm ones thins out what is queued, and a single other result ends that.
 */
#include "run/read_ahead.h"

#include <utility>

namespace velorund {

ReadAhead::ReadAhead(FileSystem* files, bool enabled)
    : files_(files),
      enabled_(enabled),
      offers_(0),
      busy_(0),
      warm_streak_(0),
      offers_while_idle_(0),
      stopping_(false) {}

ReadAhead::~ReadAhead() {
  {
    // Set under the mutex, so that a worker between its check and its sleep cannot miss the wake.
    std::lock_guard<std::mutex> hold(mutex_);
    stopping_ = true;
    queue_.clear();
  }
  wake_.notify_all();
  for (std::thread& worker : workers_) worker.join();
}

void ReadAhead::offer(const std::string& name) {
  if (!enabled_) return;
  if (workers_.empty()) {
    // Until a base is found not cached, the run looks itself, at the first
    // few and then now and then, and no thread is started.
    long offer = offers_++;
    // Offers 0 to 7 pass, then 128, 256 and so on.
    if (offer >= READ_AHEAD_FIRST_LOOKS && offer % READ_AHEAD_PROBE_EVERY != 0) return;
    if (files_->read_ahead(name.c_str()) == CACHE_WARM) return;
    std::lock_guard<std::mutex> hold(mutex_);
    workers_.emplace_back(&ReadAhead::work, this);
    return;
  }
  {
    std::lock_guard<std::mutex> hold(mutex_);
    // Counted only during a warm streak: the first such offer, at 0, still passes.
    if (warm_streak_ >= READ_AHEAD_WARM_STREAK &&
        offers_while_idle_++ % READ_AHEAD_PROBE_EVERY != 0) {
      return;
    }
    if (queue_.size() >= READ_AHEAD_QUEUE) return;
    queue_.push_back(name);
    // Another worker whenever each started one is busy.
    if (busy_ + queue_.size() > workers_.size() && workers_.size() < READ_AHEAD_THREADS) {
      // One worker reading and one name queued: 1 + 1 > 1 starts a second.
      workers_.emplace_back(&ReadAhead::work, this);
    }
  }
  wake_.notify_one();
}

void ReadAhead::work() {
  std::unique_lock<std::mutex> hold(mutex_);
  for (;;) {
    wake_.wait(hold, [this] { return stopping_ || !queue_.empty(); });
    if (stopping_) return;
    std::string name = std::move(queue_.front());
    queue_.pop_front();
    ++busy_;
    // Unlocked, so that offer and the other workers go on during the read.
    hold.unlock();
    CacheState state = files_->read_ahead(name.c_str());
    hold.lock();
    --busy_;
    if (state == CACHE_WARM) {
      ++warm_streak_;
    } else {
      warm_streak_ = 0;
      offers_while_idle_ = 0;
    }
  }
}

}  // namespace velorund
