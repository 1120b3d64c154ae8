# Sourced by the build scripts: where things are and how the compiler cache is shared.
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export CCACHE_BASEDIR="$root"
export CCACHE_NOHASHDIR=true
export CCACHE_SLOPPINESS=include_file_mtime,include_file_ctime,time_macros,pch_defines
# A compiled header is hashed by the checksum written beside it (see cmake/pch_checksum.py), the
# same in every checkout, rather than by its bytes, which name the checkout's paths.
export CCACHE_PCH_EXTSUM=true
# The cache key of a compile comes from the dependency file the compiler writes (-MD), not from a
# run of the preprocessor before it: a miss, as every compile of a cold build is, costs one
# compile, about 5 % less.
export CCACHE_DEPEND=true
export JAVA_HOME=${JAVA_HOME:-/usr/lib/jvm/java-17-openjdk-amd64}
jobs=$(nproc)
# Tests run four and a half to a core (at most eight more than the cores): many of them wait on
# the processes they talk to. On two cores two to a core made the test step a quarter shorter
# than one, three to a core another twentieth (672 s against 706 s for the whole suite), and nine
# jobs an eighth more than six (590 s against 676 s).
test_jobs=$((jobs * 9 / 2 < jobs + 8 ? jobs * 9 / 2 : jobs + 8))

# configure <dir> <cmake options...>
# Optimised, with line tables for backtraces and the sanitizers' reports (full debug information
# made a fifth of gcc's compile time).
configure() {
  local dir=$1
  shift
  cmake -S "$root" -B "$root/build/$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" \
    -DPython3_EXECUTABLE=/usr/bin/python3 -DXQ_WERROR=ON "$@" >/dev/null
}

# build <dir>
build() {
  cmake --build "$root/build/$1" -j "$jobs"
}

# configure_and_build <dir> <cmake options...>
configure_and_build() {
  configure "$@"
  build "$1"
}

# timed <label> <command...>: runs the command and notes how long it took, for print_timings.
phase_timings=()
timed() {
  local label=$1
  shift
  local start=$SECONDS
  local status=0
  "$@" || status=$?
  phase_timings+=("$(printf '%-34s %5d s' "$label" $((SECONDS - start)))")
  return $status
}

print_timings() {
  echo "Time taken (${jobs} build jobs, ${test_jobs} test jobs):"
  printf '  %s\n' "${phase_timings[@]}"
}

# run_ctest <log> <ctest options...>: runs CTest in the current folder, its output also kept in
# the log; the status is CTest's.
run_ctest() {
  local log=$1
  shift
  set -o pipefail
  ctest "$@" 2>&1 | tee "$log"
}

# print_slowest_tests <log>: the ten tests of a CTest log that took longest. awk reads the whole
# sorted list: a reader that stops early (head) would end sort with SIGPIPE, and pipefail would
# end the script with it.
print_slowest_tests() {
  echo "Slowest tests:"
  sed -nE 's/^ *[0-9]+\/[0-9]+ Test +#[0-9]+: ([^ ]+) .* ([0-9]+\.[0-9]+) sec$/\2 \1/p' "$1" |
    sort -rn | awk 'NR <= 10 { printf "  %8.1f s  %s\n", $1, $2 }'
}
