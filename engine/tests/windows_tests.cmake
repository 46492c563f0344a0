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

# The Wintun adapter against a stand-in for the driver's library, built twice (whole, and missing
# a function) beside the test program, where the device test loads it; no wintun.dll is needed.
foreach(variant IN ITEMS fake_wintun fake_wintun_without_send)
    add_library(${variant} SHARED support/fake_wintun.cpp)
    set_target_properties(${variant} PROPERTIES PREFIX "" RUNTIME_OUTPUT_DIRECTORY
        ${CMAKE_CURRENT_BINARY_DIR})
endforeach()
target_compile_definitions(fake_wintun_without_send PRIVATE FAKE_WINTUN_WITHOUT_SEND)
pelix_unit_test(wintun_device_test wintun_device_test.cpp)
target_include_directories(wintun_device_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
set_target_properties(wintun_device_test PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
add_dependencies(wintun_device_test fake_wintun fake_wintun_without_send)
