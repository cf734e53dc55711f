/*
 * Turns a system's error text into one bounded line and sleeps between lock tries, without
 * platform-specific calls.
 */
#include "common/file_system.h"

#include <chrono>
#include <cstring>
#include <thread>

namespace velorund {

void set_reason(FailureReason* reason, const char* text) {
  size_t length = 0;
  // Stops at 127 bytes at most, which leaves room for the NUL.
  while (length + 1 < REASON_SIZE && text[length] != '\0' && text[length] != '\r' &&
         text[length] != '\n') {
    ++length;
  }
  while (length > 0 && (text[length - 1] == '.' || text[length - 1] == ' ')) --length;
  std::memcpy(reason->text, text, length);
  reason->text[length] = '\0';
}

void SystemFileSystem::pause(long milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

}  // namespace velorund
