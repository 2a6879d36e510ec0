# Cross build of the Windows programs with Debian's MinGW-w64, win32 threads variant: the C++
# library then runs on Win32 calls alone and links no POSIX thread layer into the programs. It
# has no std::thread, std::mutex or std::condition_variable: the programs use Win32 threads and
# locks (bridge/src/threads_win.cpp, core/signin/WorkThread_win.cpp, winsys/Thread.h).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-win32)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-win32)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
