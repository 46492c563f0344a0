# Tests of the Windows build alone.

# pelix.dll exports what pelix.h declares and nothing else.
find_program(NEROVA_OBJDUMP ${NEROVA_MINGW_TRIPLE}-objdump REQUIRED)
add_test(NAME pelix_dll_exports
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/windows/dll_exports.sh ${NEROVA_OBJDUMP} $<TARGET_FILE:pelix>
        ${PROJECT_SOURCE_DIR}/engine/include/pelix.h)
set_tests_properties(pelix_dll_exports PROPERTIES LABELS "unit;windows")

# pelix.dll under Wine through its C interface against the Linux test server on loopback: login,
# heartbeat, logout. NEROVA_LINUX_SERVER is that server (`make windows-test` passes the Linux
# build's).
set(NEROVA_LINUX_SERVER "" CACHE FILEPATH "pelix-server of a Linux build, for the login test")
add_executable(dll_login_test windows/dll_login_test.c)
set_target_properties(dll_login_test PROPERTIES C_STANDARD 11 C_EXTENSIONS OFF)
target_include_directories(dll_login_test PRIVATE ${PROJECT_SOURCE_DIR}/engine/include)
target_compile_options(dll_login_test PRIVATE -Werror)
add_dependencies(dll_login_test pelix)
if(NEROVA_LINUX_SERVER)
    add_test(NAME dll_login_test
        COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/windows/run_dll_login_test.sh ${NEROVA_LINUX_SERVER}
            ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:dll_login_test> $<TARGET_FILE:pelix>)
    set_tests_properties(dll_login_test PROPERTIES LABELS "e2e;windows" TIMEOUT 180)
endif()
