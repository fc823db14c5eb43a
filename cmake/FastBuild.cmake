# Compiler cache and warnings shared by every target.
#
# ccache keeps its store outside the source tree (its own default, ~/.cache/ccache,
# or CCACHE_DIR when set). The build folder is left out of the hash so another clone
# or worktree of the project hits the same entries. Precompiled headers need the
# sloppiness flags below or ccache refuses to cache anything that includes them.
find_program(VZ_CCACHE ccache)
if(VZ_CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
  set(CMAKE_CXX_COMPILER_LAUNCHER
      ${CMAKE_COMMAND} -E env
      "CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime"
      "CCACHE_BASEDIR=${CMAKE_SOURCE_DIR}"
      "CCACHE_NOHASHDIR=true"
      ${VZ_CCACHE})
endif()

add_compile_options(-Wall -Wextra -Wno-unused-parameter)

# gold links the many test executables noticeably faster than the default linker.
include(CheckLinkerFlag)
check_linker_flag(CXX "-fuse-ld=gold" VZ_HAS_GOLD)
if(VZ_HAS_GOLD)
  add_link_options(-fuse-ld=gold)
endif()

# With globbed sources, a header added later is not always picked up by AUTOMOC in
# an existing build folder (the autogen step's dependencies predate it). Making
# the step depend on a file that changes exactly when the source list changes
# brings it back in.
function(vz_autogen_follows_sources target)
  set(list_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_sources.txt)
  string(REPLACE ";" "\n" content "${ARGN}")
  file(CONFIGURE OUTPUT ${list_file} CONTENT "${content}\n")
  set_property(TARGET ${target} APPEND PROPERTY AUTOGEN_TARGET_DEPENDS ${list_file})
endfunction()
