# Writes the helpers, then INPUT, to OUTPUT: cmake -DHELPERS=... -DINPUT=... -DOUTPUT=... -P prologue.cmake
file(READ "${HELPERS}" helpers)
file(READ "${INPUT}" source)
file(WRITE "${OUTPUT}.tmp" "${helpers}${source}")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
