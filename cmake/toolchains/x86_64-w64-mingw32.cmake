# Cross build for 64-bit Windows with MinGW-w64 (Debian: g++-mingw-w64-x86-64).
# Everything is linked statically, so korvel.exe needs no DLL beside it.
# Programs built here run under Wine, which CTest puts in front of them.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(korvel_mingw_triplet x86_64-w64-mingw32)

# The posix thread model: its C++ library is the complete one (std::thread,
# std::mutex), which the win32 model's is not, so the tests and GoogleTest
# build as they do elsewhere. With -static its runtime is linked in like
# the rest.
set(CMAKE_CXX_COMPILER ${korvel_mingw_triplet}-g++-posix)
set(CMAKE_C_COMPILER ${korvel_mingw_triplet}-gcc-posix)
set(CMAKE_RC_COMPILER ${korvel_mingw_triplet}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${korvel_mingw_triplet})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Debian's wine package installs wine; wine64 alone is the bare loader.
find_program(KORVEL_WINE NAMES wine wine64 PATHS /usr/lib/wine REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${KORVEL_WINE})
