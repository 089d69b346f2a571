# Cross-compiling for 64-bit Windows with Debian's mingw-w64 (POSIX-thread
# variant), with the libraries scripts/windows-deps.sh stages in
# PELMOR_WINDOWS_PREFIX (default: <build>/deps/prefix). Tests run under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

# The plain x86_64-w64-mingw32-g++ is the win32-thread variant, which has no
# std::thread, std::mutex or std::future.
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

if(NOT PELMOR_WINDOWS_PREFIX)
  set(PELMOR_WINDOWS_PREFIX "${CMAKE_BINARY_DIR}/deps/prefix")
endif()
# try_compile projects read this file again, in a folder of their own.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES PELMOR_WINDOWS_PREFIX)

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32 "${PELMOR_WINDOWS_PREFIX}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config must see only the staged libraries, never the Linux ones.
set(ENV{PKG_CONFIG_LIBDIR} "${PELMOR_WINDOWS_PREFIX}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")

# Fully static: -static-libgcc -static-libstdc++ alone still leave
# libwinpthread-1.dll as an import, and a program missing a DLL exits under
# Wine without a word. Static zlib for the same reason (Debian ships both).
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(ZLIB_USE_STATIC_LIBS ON)

set(CMAKE_CROSSCOMPILING_EMULATOR wine)
