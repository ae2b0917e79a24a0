# Cross build for 64-bit Windows with Debian's MinGW-w64 GCC.
#
# The -posix compilers are named explicitly: the unsuffixed ones use the
# win32 thread model, which has no std::thread or std::mutex. Programs are
# linked statically, so that Wine (and Windows) run them without the
# toolchain's DLLs beside them. Wine runs the test programs (ctest and
# GoogleTest's discovery go through CMAKE_CROSSCOMPILING_EMULATOR).
#
# The dependencies that Debian does not package for MinGW (libzmq, libcurl)
# are found under MIRELS_WIN_CACHE (scripts/build-win-deps.sh puts them there).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_SYSTEM_VERSION 10.0)

set(triplet x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${triplet}-gcc-posix)
set(CMAKE_CXX_COMPILER ${triplet}-g++-posix)
set(CMAKE_RC_COMPILER ${triplet}-windres)
set(CMAKE_AR ${triplet}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${triplet}-ranlib CACHE FILEPATH "")

if(NOT MIRELS_WIN_CACHE)
  if(DEFINED ENV{MIRELS_WIN_CACHE})
    set(MIRELS_WIN_CACHE $ENV{MIRELS_WIN_CACHE})
  elseif(DEFINED ENV{MIRELS_CACHE})
    set(MIRELS_WIN_CACHE $ENV{MIRELS_CACHE}/win64)
  elseif(DEFINED ENV{XDG_CACHE_HOME})
    set(MIRELS_WIN_CACHE $ENV{XDG_CACHE_HOME}/mirels/win64)
  else()
    set(MIRELS_WIN_CACHE $ENV{HOME}/.cache/mirels/win64)
  endif()
endif()
set(MIRELS_WIN_CACHE ${MIRELS_WIN_CACHE} CACHE PATH "Built Windows dependencies, one folder per <name>-<version>")
# Try-compiles see the same cache.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES MIRELS_WIN_CACHE)

# Every <name>-<version> folder of the cache is a place to look for packages.
file(GLOB mirels_win_deps LIST_DIRECTORIES true ${MIRELS_WIN_CACHE}/*)
set(CMAKE_FIND_ROOT_PATH /usr/${triplet} ${mirels_win_deps})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# pkg-config reads only the cache's and the toolchain's .pc files.
set(pc_path "")
foreach(dep IN LISTS mirels_win_deps)
  string(APPEND pc_path "${dep}/lib/pkgconfig:")
endforeach()
set(ENV{PKG_CONFIG_LIBDIR} "${pc_path}/usr/${triplet}/lib/pkgconfig")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
set(ENV{PKG_CONFIG_PATH} "")

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
# zlib (the log's compression, libcurl's decoding) from Debian's MinGW package,
# whose import library would make the programs need zlib1.dll.
set(ZLIB_USE_STATIC_LIBS ON)
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
