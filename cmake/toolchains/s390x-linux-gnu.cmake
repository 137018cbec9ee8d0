# Cross build for s390x Linux (Debian: g++-s390x-linux-gnu), a big-endian
# host. Programs built here run under QEMU's user-mode emulator with the
# target's libraries from /usr/s390x-linux-gnu.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR s390x)

set(korvel_s390x_triplet s390x-linux-gnu)

set(CMAKE_CXX_COMPILER ${korvel_s390x_triplet}-g++)
set(CMAKE_C_COMPILER ${korvel_s390x_triplet}-gcc)

set(CMAKE_FIND_ROOT_PATH /usr/${korvel_s390x_triplet})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

find_program(KORVEL_QEMU NAMES qemu-s390x qemu-s390x-static REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${KORVEL_QEMU} -L /usr/${korvel_s390x_triplet})
