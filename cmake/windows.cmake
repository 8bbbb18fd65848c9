# The Windows build (cross-built with cmake/mingw-w64-x86_64.cmake): the same
# folders as the POSIX build, each with its win32/ files in place of its
# posix/ ones.
add_compile_options("SHELL:-include ${CMAKE_SOURCE_DIR}/host/base/win32/crt/posix_shim.h")
add_compile_definitions(WIN32_LEAN_AND_MEAN NOMINMAX UNICODE _UNICODE _WIN32_WINNT=0x0601)
# Linked into every program: files opened in binary mode, and rename() that
# replaces the target as POSIX's does (the settings file is replaced by
# renaming its finished copy over it).
add_library(zovur_win32_crt OBJECT host/base/win32/crt/binary_files.cpp host/base/win32/crt/rename.cpp)
link_libraries(zovur_win32_crt)
add_link_options(-Wl,--wrap=rename)
find_package(Threads REQUIRED)
set(ZOVUR_SYSTEM_LIBS ws2_32 setupapi cfgmgr32 Threads::Threads)
set(ZOVUR_SYSTEM_INCLUDES)
