# Sourced by the fuzz launchers: clang_tree OUT [CMAKE_ARGS...] configures the clang sanitizer tree OUT of the
# checkout ROOT (set by the caller), with ccache where the machine has it (setup does not install it). The engine's
# libraries carry libFuzzer's coverage instrumentation, so a fuzzer linking them sees their branches. Warnings are
# errors here too (TW_WERROR), as in the other trees.
clang_tree() {
    local out="$1"
    shift
    local launcher=()
    ! command -v ccache >/dev/null || launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
    CC=clang CXX=clang++ cmake -S "$root" -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTW_SANITIZE=ON \
        -DTW_WERROR=ON -DCMAKE_C_FLAGS=-fsanitize=fuzzer-no-link -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link \
        "${launcher[@]}" -DTW_DEPS_DIR="${TW_DEPS_DIR:-$root/.deps}" "$@" > "$out.cmake.log"
}
