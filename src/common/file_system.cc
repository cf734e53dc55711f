#include "common/file_system.h"

#include <chrono>
#include <thread>

namespace velorund {

void SystemFileSystem::pause(long milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

}  // namespace velorund
