#!/usr/bin/env bash
# Builds the tests with AddressSanitizer + UndefinedBehaviorSanitizer ("address") and with
# ThreadSanitizer ("thread") in their own build folders and runs them. The real-time counting
# tests and qtractor's scans are not part of these builds (see tests/CMakeLists.txt).
#   tools/run-sanitizer-tests.sh                 both
#   tools/run-sanitizer-tests.sh thread -R Smoother   one kind, extra arguments go to ctest
set -euo pipefail
cd "$(dirname "$0")/.."

kinds=(address thread)
if [ $# -gt 0 ] && [[ "$1" =~ ^(address|thread)$ ]]; then kinds=("$1"); shift; fi

# intercept_tls_get_addr=0: GCC 12's sanitizers guess the size of a thread's dynamic TLS block
# (a dlopen'ed library's thread_local, as in the plug-in or libjpeg) from the 16 bytes before it
# whenever the block starts 16 bytes into a page. The blocks come from their own malloc, so
# those bytes are whatever was there. ThreadSanitizer now and then reset the shadow of a range
# hundreds of terabytes long and died ("failed to allocate ... errno: 12"); the address build
# records such a range in every run, which LeakSanitizer would scan if its thread were still
# alive at the exit check. The blocks are malloc'ed through the sanitizers' interceptors, and
# LeakSanitizer takes what the dynamic linker allocates as reachable, so nothing is lost.
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:strict_string_checks=1:detect_stack_use_after_return=1:intercept_tls_get_addr=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:intercept_tls_get_addr=0:suppressions=$PWD/tools/tsan.supp"
export LSAN_OPTIONS="suppressions=$PWD/tools/lsan.supp:print_suppressions=0"

for kind in "${kinds[@]}"; do
    dir="${BUILD_DIR_PREFIX:-build}-$kind"
    # -O1 with line tables only keeps the build quick and the reports readable (file:line).
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" \
        -DMURMEL_SANITIZE="$kind" -DMURMEL_BUILD_BENCH=OFF
    cmake --build "$dir" --parallel "$(nproc)"
    args=("$@")
    if [ "$kind" = thread ] && [ ${#args[@]} -eq 0 ]; then
        # Where threads meet: the graphics cache and widgets' timers (framework), the news
        # checker, state loads beside the audio thread, the parameters' smoothers and the
        # level follower, the CLAP host's audio, state and GUI threads, a launch beside
        # another thread's fork. Single-threaded number crunching (grain engines, fuzzers,
        # 16 MiB loads) runs in the address build.
        args=(-R '^(framework|clap_host|News|NotificationPanel|State|Processor|ParameterCrossThread|ParameterSmoother|LevelFollower|Clipboard|HostileInput|ProgramLauncher|editor)\.' -E 'Largest|Fuzz')
    fi
    BUILD_DIR="$dir" tools/run-tests.sh "${args[@]}"
done
