# What the Windows build takes from the Linux machine it is made on: GoogleTest built from
# Debian's sources (googletest) with the cross compiler, and the header-only JSON library.

set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)

# /usr/include as a whole would hide mingw's own C library headers: offer only nlohmann/.
set(nerova_host_headers ${CMAKE_BINARY_DIR}/host-headers)
file(MAKE_DIRECTORY ${nerova_host_headers})
file(CREATE_LINK /usr/include/nlohmann ${nerova_host_headers}/nlohmann SYMBOLIC)
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
target_include_directories(nlohmann_json::nlohmann_json SYSTEM INTERFACE ${nerova_host_headers})

# Windows 10 and later; windows.h without its min/max macros and rarely used parts; the C
# library's reentrant time functions (localtime_r), as on Linux.
add_compile_definitions(_WIN32_WINNT=0x0A00 WIN32_LEAN_AND_MEAN NOMINMAX
    _POSIX_THREAD_SAFE_FUNCTIONS=200112L)
