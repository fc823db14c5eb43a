# Compiler cache and warnings shared by every target.
#
# ccache keeps its store outside the source tree (its own default, ~/.cache/ccache,
# or CCACHE_DIR when set). Precompiled headers need the sloppiness flags below or
# ccache refuses to cache anything that includes them.
find_program(VZ_CCACHE ccache)
if(VZ_CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
  set(CMAKE_CXX_COMPILER_LAUNCHER
      ${CMAKE_COMMAND} -E env
      "CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime"
      "CCACHE_BASEDIR=${CMAKE_SOURCE_DIR}"
      ${VZ_CCACHE})
endif()

add_compile_options(-Wall -Wextra -Wno-unused-parameter)
