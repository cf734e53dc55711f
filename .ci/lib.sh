# Shared by the CI steps (sourced, not run): strict mode, the repository's
# root as the working directory and $root, and fail().
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
root=$(pwd)

# fail MESSAGE...: prints FAILED: MESSAGE on standard error and exits 1.
fail() {
  echo "FAILED: $*" >&2
  exit 1
}
