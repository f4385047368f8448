# stb from Debian's packaged headers (libstb-dev), patched with our series (third_party/stb/series).
# The headers the engine compiles are copied to the build tree and patched there; every other stb header
# is still found in the packaged folder, which comes after the patched one on the include path.
find_path(STB_INCLUDE_DIR stb_image.h PATH_SUFFIXES stb REQUIRED)
set(STB_PATCHED_HEADERS stb_image.h stb_truetype.h stb_rect_pack.h)
set(STB_PATCH_DIR "${CMAKE_CURRENT_LIST_DIR}/../third_party/stb")
set(STB_SRC "${CMAKE_BINARY_DIR}/_deps/stb")

# Copy and patch again whenever a packaged header or the series changes.
set(stb_from "")
foreach(h IN LISTS STB_PATCHED_HEADERS)
    if(NOT EXISTS "${STB_INCLUDE_DIR}/${h}")
        message(FATAL_ERROR "${h} not found in ${STB_INCLUDE_DIR}. Install libstb-dev (scripts/setup.sh).")
    endif()
    file(SHA256 "${STB_INCLUDE_DIR}/${h}" hh)
    string(APPEND stb_from "${h}:${hh};")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${STB_INCLUDE_DIR}/${h}")
endforeach()
function(tw_stb_prepare dest)
    file(MAKE_DIRECTORY "${dest}")
    foreach(h IN LISTS STB_PATCHED_HEADERS)
        file(COPY "${STB_INCLUDE_DIR}/${h}" DESTINATION "${dest}")
    endforeach()
endfunction()
tw_apply_patch_series(stb "${STB_PATCH_DIR}" "${STB_SRC}" "${stb_from}" tw_stb_prepare)

# stb is header-only; exactly one translation unit defines each implementation (see src/platform and src/tvr).
add_library(tw_dep_stb INTERFACE)
target_include_directories(tw_dep_stb SYSTEM INTERFACE "${STB_SRC}" "${STB_INCLUDE_DIR}")
