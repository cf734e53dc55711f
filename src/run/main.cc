// velorund: rewrites the FTS-0001 text dates of Local messages in the
// Squish bases of the echo areas named in an echo tag log.
#include <cstdio>

#include "common/file_system.h"
#include "run/platform.h"
#include "run/run.h"

int main(int argc, char** argv) {
  velorund::SystemFileSystem files;
  velorund::prepare_process();
  velorund::prepare_report_stream(stdout);
  return velorund::process_exit_code(velorund::run_with_report(argc, argv, &files, stdout, stderr));
}
