# Cross-compiles for 64-bit Windows with Debian's MinGW-w64 (posix threads).
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
# Qt and GoogleTest for Windows come from the cache that
# `scripts/setup.sh --windows` fills: $VARTEK_WIN64_CACHE, by default
# /opt/vartek-win64. Programs built here run through Wine's loader.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(VARTEK_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${VARTEK_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VARTEK_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${VARTEK_MINGW_TRIPLE}-windres)
set(CMAKE_AR ${VARTEK_MINGW_TRIPLE}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${VARTEK_MINGW_TRIPLE}-gcc-ranlib-posix CACHE FILEPATH "")

# The cache root, remembered in the build tree so that a later run of cmake
# (try_compile projects too) sees the same one.
if(NOT DEFINED VARTEK_WIN64_CACHE)
  if(DEFINED ENV{VARTEK_WIN64_CACHE})
    set(VARTEK_WIN64_CACHE "$ENV{VARTEK_WIN64_CACHE}")
  else()
    set(VARTEK_WIN64_CACHE /opt/vartek-win64)
  endif()
endif()
set(VARTEK_WIN64_CACHE "${VARTEK_WIN64_CACHE}" CACHE PATH "Qt and GoogleTest for Windows")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VARTEK_WIN64_CACHE VARTEK_USE_CCACHE)

# Qt comes from the cache; its tools (moc, rcc, uic) are the host's, Debian's
# Qt of the same version.
file(GLOB VARTEK_WIN64_QT LIST_DIRECTORIES true "${VARTEK_WIN64_CACHE}/qt-6*")
if(NOT VARTEK_WIN64_QT)
  message(FATAL_ERROR "No Qt for Windows in ${VARTEK_WIN64_CACHE}: run `scripts/setup.sh --windows` "
                      "(or set VARTEK_WIN64_CACHE to the folder that holds it)")
endif()
list(GET VARTEK_WIN64_QT -1 VARTEK_WIN64_QT)
if(NOT EXISTS "${VARTEK_WIN64_QT}/.vartek-stamp")
  message(FATAL_ERROR "Qt for Windows in ${VARTEK_WIN64_QT} was not finished: "
                      "run `scripts/setup.sh --windows` to build it again")
endif()
set(CMAKE_FIND_ROOT_PATH /usr/${VARTEK_MINGW_TRIPLE} "${VARTEK_WIN64_QT}"
    "${VARTEK_WIN64_CACHE}/googletest")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
if(NOT DEFINED QT_HOST_PATH)
  set(QT_HOST_PATH /usr)
  set(QT_HOST_PATH_CMAKE_DIR /usr/lib/${CMAKE_HOST_SYSTEM_PROCESSOR}-linux-gnu/cmake)
endif()

# MinGW's runtime DLLs, which every program built here needs beside it (or on
# WINEPATH): for packaging and for running tests.
set(VARTEK_MINGW_RUNTIME_DLLS)
foreach(dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
                  OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT IS_ABSOLUTE "${path}" OR NOT EXISTS "${path}")
    message(FATAL_ERROR "MinGW's ${dll} is missing: run `scripts/setup.sh --windows`")
  endif()
  file(REAL_PATH "${path}" path)
  list(APPEND VARTEK_MINGW_RUNTIME_DLLS "${path}")
endforeach()

# pkg-config must not hand out the build machine's libraries.
set(ENV{PKG_CONFIG_LIBDIR} /usr/${VARTEK_MINGW_TRIPLE}/lib/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")

# Wine's loader runs what is built here: Debian has no wine64 command.
# scripts/wine.sh gives it a private prefix, a persistent wineserver and the
# Qt and MinGW runtime DLLs.
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/lib/wine/wine64)

option(VARTEK_USE_CCACHE "Compile through ccache when it is installed" ON)
if(VARTEK_USE_CCACHE)
  find_program(VARTEK_CCACHE ccache)
  if(VARTEK_CCACHE)
    set(CMAKE_C_COMPILER_LAUNCHER ${VARTEK_CCACHE})
    set(CMAKE_CXX_COMPILER_LAUNCHER ${VARTEK_CCACHE})
  endif()
endif()
