# Sourced by the launchers that compile their harness with clang directly (no CMake tree): the warnings of the
# engine's own code, as errors, as the trees' TW_WERROR makes them. QuickJS's sources keep -w.
own_warnings=(-Wall -Wextra -Wno-unused-parameter -Werror)
