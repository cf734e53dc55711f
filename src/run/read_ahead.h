// Bases brought into the system's cache ahead of the run, in parallel, on
// a cold cache.
//
// On a cold cache a run over many small bases waits, for each base, for
// its directory entry, its inode and its first block, one request after
// another. While the run works on one area, a few worker threads read
// ahead the bases of the areas it selects next (FileSystem::read_ahead:
// open for reading, read the first READ_AHEAD_SIZE bytes, close), so that
// the requests are in flight together. The run itself is unchanged: it
// works one base at a time, in its order, and takes the lock, walks and
// writes as without. Reading ahead only reads, takes no lock, and its
// failures are ignored: a base it could not read the run opens and
// reports as it would have.
//
// On a warm cache reading ahead costs almost nothing: until a base is
// found not cached, no thread is started, and the run itself reads ahead
// the first READ_AHEAD_FIRST_LOOKS bases it is offered and one in
// READ_AHEAD_PROBE_EVERY after them, which costs it nothing it would not
// read anyway. Once the workers run, they idle when the bases turn out to
// be cached (READ_AHEAD_WARM_STREAK in a row), reading one base in
// READ_AHEAD_PROBE_EVERY to notice a cold stretch and wake.
#ifndef VELORUND_RUN_READ_AHEAD_H_
#define VELORUND_RUN_READ_AHEAD_H_

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/file_system.h"

namespace velorund {

// The worker threads, at most; the names waiting for them, at most; the
// areas the run's scan may read ahead of the area it works on.
constexpr size_t READ_AHEAD_THREADS = 8;
constexpr size_t READ_AHEAD_QUEUE = 64;
constexpr size_t READ_AHEAD_AREAS = 48;
// Bases found cached in a row before reading ahead idles, and how often
// an idle read-ahead still reads one.
constexpr long READ_AHEAD_FIRST_LOOKS = 8;
constexpr long READ_AHEAD_WARM_STREAK = 32;
constexpr long READ_AHEAD_PROBE_EVERY = 128;

class ReadAhead {
 public:
  // Reads ahead through `files`; with `enabled` false, offer does nothing
  // and no thread is started.
  ReadAhead(FileSystem* files, bool enabled);
  // Stops: the names not yet read are dropped, and every worker has ended
  // when it returns.
  ~ReadAhead();
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  // Offers the data file `name` (as the run will open it) to be read
  // ahead. Before any worker runs, reads it itself where it looks (see
  // above), and starts the first worker when it was not cached. After,
  // never waits: a name is dropped when the queue is full, and while idle
  // all but one in READ_AHEAD_PROBE_EVERY; another worker starts, up to
  // READ_AHEAD_THREADS, whenever every one started is busy. Called from
  // one thread only.
  void offer(const std::string& name);

 private:
  void work();

  FileSystem* files_;
  bool enabled_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::string> queue_;
  std::vector<std::thread> workers_;  // changed by offer only
  long offers_;                       // offers before the first worker
  size_t busy_;                       // workers reading a base
  long warm_streak_;                  // bases found cached in a row
  long offers_while_idle_;
  bool stopping_;
};

}  // namespace velorund

#endif  // VELORUND_RUN_READ_AHEAD_H_
