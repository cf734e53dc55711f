// velorund: rewrites the FTS-0001 text dates of Local messages in the
// Squish bases of the echo areas named in an echo tag log.
#include <cstdio>

#include "run/run.h"

int main(int argc, char** argv) { return velorund::run_with_report(argc, argv, stdout, stderr); }
