# Cross-compiling for 64-bit Windows: Debian's mingw-w64 compilers (the -posix ones, whose
# threads std::thread needs), Wine to run what they build, and the Qt for Windows that
# `make windows` unpacks into build-windows-qt/ (KLAS_QT_WINDOWS_PREFIX names another).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_CROSSCOMPILING_EMULATOR wine)

if(NOT KLAS_QT_WINDOWS_PREFIX)
    set(KLAS_QT_WINDOWS_PREFIX "${CMAKE_CURRENT_LIST_DIR}/../build-windows-qt/qt6-mingw")
endif()
get_filename_component(KLAS_QT_WINDOWS_PREFIX "${KLAS_QT_WINDOWS_PREFIX}" ABSOLUTE)
# The checks' own small projects read this file again, with the same prefix.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES KLAS_QT_WINDOWS_PREFIX)

# Libraries and headers of Windows only: the prefix's and the toolchain's, never this host's;
# programs (moc, rcc) are the host's own.
set(CMAKE_FIND_ROOT_PATH "${KLAS_QT_WINDOWS_PREFIX}" /usr/x86_64-w64-mingw32)
list(PREPEND CMAKE_PREFIX_PATH "${KLAS_QT_WINDOWS_PREFIX}/lib/cmake")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
