/*
 * Makes Status records that hold their own trimmed copy of the system's words, so they outlive the
 * text passed in.
 */
#include "common/status.h"

#include <cstring>

namespace velorund {

void set_reason(FailureReason* reason, const char* text) {
  size_t length = 0;
  // Stops at 127 bytes at most, which leaves room for the terminator; "Denied.\r\n" stops at 7 and
  // is trimmed to 6.
  while (length + 1 < REASON_SIZE && text[length] != '\0' && text[length] != '\r' &&
         text[length] != '\n') {
    ++length;
  }
  while (length > 0 && (text[length - 1] == '.' || text[length - 1] == ' ')) --length;
  std::memcpy(reason->text, text, length);
  reason->text[length] = '\0';
}

Status status_of(StatusCode code, const char* reason, uint64_t offset) {
  Status status = {.code = code, .offset = offset, .reason = {}};
  if (reason != nullptr) set_reason(&status.reason, reason);
  return status;
}

// Changes its own copy, so the caller's status stays as it was.
Status recoded(Status status, StatusCode code, uint64_t offset) {
  status.code = code;
  status.offset = offset;
  return status;
}

}  // namespace velorund
