# The compiler cache: a second build of the same sources on this machine
# (another clone, the next CI run) takes its objects from the cache instead of
# compiling them again. It lives with the other one-time builds, outside the
# clone: $MIRELS_CACHE/ccache (MIRELS_CACHE defaults to ~/.cache/mirels).
# MIRELS_CCACHE=OFF builds without it.
option(MIRELS_CCACHE "Compile through ccache when it is installed" ON)
find_program(MIRELS_CCACHE_PROGRAM ccache)
if(MIRELS_CCACHE AND MIRELS_CCACHE_PROGRAM)
  if(DEFINED ENV{MIRELS_CACHE} AND NOT "$ENV{MIRELS_CACHE}" STREQUAL "")
    set(mirels_ccache_dir "$ENV{MIRELS_CACHE}/ccache")
  elseif(DEFINED ENV{XDG_CACHE_HOME} AND NOT "$ENV{XDG_CACHE_HOME}" STREQUAL "")
    set(mirels_ccache_dir "$ENV{XDG_CACHE_HOME}/mirels/ccache")
  else()
    set(mirels_ccache_dir "$ENV{HOME}/.cache/mirels/ccache")
  endif()
  # Paths below the source folder are hashed relative to it and the build
  # folder's own path is left out, so clones in other folders share the
  # cache. The precompiled headers' definitions and the time macros are
  # known to be safe here (no __TIME__ or __DATE__ in the sources).
  set(mirels_ccache_launcher
      env "CCACHE_DIR=${mirels_ccache_dir}" "CCACHE_BASEDIR=${CMAKE_SOURCE_DIR}" CCACHE_NOHASHDIR=1
      CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime CCACHE_MAXSIZE=6G
      ${MIRELS_CCACHE_PROGRAM})
  set(CMAKE_C_COMPILER_LAUNCHER ${mirels_ccache_launcher})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${mirels_ccache_launcher})
  message(STATUS "Compiler cache: ${mirels_ccache_dir}")
endif()
