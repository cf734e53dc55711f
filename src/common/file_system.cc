/*
 * Builds a head read from the file system's own open, read and close, and pauses by sleeping the
 * calling thread.
 */
#include "common/file_system.h"

#include <chrono>
#include <memory>
#include <thread>

namespace velorund {

Status FileSystem::read_head(const char* name, uint8_t* buffer, size_t length, size_t* got) {
  *got = 0;
  std::unique_ptr<File> file;
  Status status = open(name, OPEN_READ, NAME_AS_GIVEN, &file);
  if (!status.ok()) return status;
  status = file->read_at(0, buffer, length, got);
  // Close's status is dropped so that a failed read is still reported.
  file->close();
  return status;
}

void SystemFileSystem::pause(long milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

}  // namespace velorund
