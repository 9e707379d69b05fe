# Cross-compiling norvi for 64-bit Windows with MinGW-w64 (posix threads, so
# that std::thread and std::mutex are there).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(NORVI_MINGW_PREFIX x86_64-w64-mingw32)
find_program(CMAKE_C_COMPILER NAMES ${NORVI_MINGW_PREFIX}-gcc-posix ${NORVI_MINGW_PREFIX}-gcc)
find_program(CMAKE_CXX_COMPILER NAMES ${NORVI_MINGW_PREFIX}-g++-posix ${NORVI_MINGW_PREFIX}-g++)
find_program(CMAKE_RC_COMPILER NAMES ${NORVI_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${NORVI_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The programs run on machines without the MinGW runtime DLLs.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
