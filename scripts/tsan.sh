#!/usr/bin/env bash
# ThreadSanitizer run of the threaded paths (not part of CI): engine start-up and the global thread, views on
# several threads, host files and messages across threads, script runtimes and class lists made on several
# threads, the store's locks and processes, fonts loaded off the main thread, the media library's decoding threads,
# addons, native modules, the media library's look-up and the location plug-in used from windows on several threads
# (many_views_tests: views on their own threads with all of these and requests at once, then added class names and
# window messages through proxies; TW_MANY_VIEWS_ROUNDS rounds per view), and the headless tool and
# page compiler (whole engine runs in child processes). Builds build/tsan with TW_SANITIZE=thread (QuickJS and stb
# with it) and runs the test programs that start threads or processes, each test in its own process; any report
# fails the test. Settings (environment): TW_BUILD_DIR (default build/tsan), TW_JOBS (default 2), TW_DEPS_DIR, REPEAT
# (runs of each test, default 3), TW_MANY_VIEWS_ROUNDS (default 300).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${TW_BUILD_DIR:-$here/build/tsan}"
jobs="${TW_JOBS:-2}"
targets=(plugin_tests core_helper_tests core_html_tests core_script_tests scriptengine_tests storage_tests
    storage_multiprocess_tests common_private_tests platform_tests font_tests gallery_tests tools_cli_tests
    exports_tests tovvideo_tests core_lunapi_tests core_loadlib_tests location_plugin_tests many_views_tests)
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTW_SANITIZE=thread \
    -DTW_DEPS_DIR="$(realpath -m -- "${TW_DEPS_DIR:-$here/.deps}")" >/dev/null
ninja -C "$build" -j "$jobs" "${targets[@]}"
export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1 second_deadlock_stack=1}"
# A few hundred rounds per view: about a minute for each many-views test.
export TW_MANY_VIEWS_ROUNDS="${TW_MANY_VIEWS_ROUNDS:-300}"
# Only the tests of the programs built here.
suites=$(for t in "${targets[@]}"; do find "$build/tests" -name "$t" -type f -executable -exec {} --gtest_list_tests \;; done |
    grep -v '^ \|^Running' | tr -d '.' | sort -u | paste -sd '|')
# The bytecode bit-flip sweeps run on one thread and take minutes under the sanitizer.
slow='^BytecodeVerifier\.(BitFlipAndTruncation|ReadersPassAnswersAsTheFull)Sweep$'
# 100,000 and 200,000 nested calls on switched stacks: more than the sanitizer's shadow call stack (64K frames)
# holds, so they crash there; the ASan build runs them.
slow="$slow|^StackSegment\.DeepRecursionOnASmallStackEndsWithItsAnswer$"
slow="$slow|^DeepSegment\.PassesNestAtMostTheBoundAndLogItOncePerPass$"
# One thread each, trees of 3,000 and 20,000 levels: past five minutes under the sanitizer.
slow="$slow|^DeepSegment\.TransitionEndHandlerOfTheDeepestElementRunsAndRecordsItsDepth$"
slow="$slow|^BoxTest\.DeepTreesAreWalkedWithoutRecursion$"
# A 300,000-level chain removed, cloned and destroyed: past ten minutes under the sanitizer (the ASan build runs it).
slow="$slow|^DeepSegment\.AChainDeeperThanTheStackIsRemovedClonedInsertedAndDestroyed$"
# Chains of 20,000 levels laid out and stepped on stack segments: past the sanitizer's shadow call stack too.
slow="$slow|^DeepChainFrameTest\.FramesOfADeepChainWithSomethingRunningCostInProportionToIt$"
# One view, 105,000 new formulas over 210 frames on one thread: past five minutes under the sanitizer (the ASan
# build runs it).
slow="$slow|^CssAsAuthorsWrite\.NewFormulasEveryFrameKeepResolvingInAViewLeftOpen$"
ctest --test-dir "$build" -R "^($suites)\." -E "$slow" -j "$jobs" --timeout 600 --repeat "until-fail:${REPEAT:-3}" --output-on-failure
