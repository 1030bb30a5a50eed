# Windows-side tests, for each architecture: googletest programs that start packed
# setups under Wine, drive their windows and check what they leave behind.
# They link the maker's library to pack setups in-process, and the stub's
# own code and resources for tests of single operations.
set(CMAKE_CXX_STANDARD 17)
set(CMAKE_CXX_STANDARD_REQUIRED ON)

set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

# Static runtime: the test programs must start in a bare Wine prefix.
set(VL_WIN_STATIC -static -static-libgcc -static-libstdc++)
# The tests' own code is compiled for a quick build, not for speed: what
# they spend their time in (the maker's library, the stub, Wine) keeps the
# release flags, and -O1 takes a third less time than -O3 over googletest's
# templates.
set(VL_TEST_OPTIMIZE -O1)
target_compile_options(gtest PRIVATE ${VL_TEST_OPTIMIZE})
target_compile_options(gtest_main PRIVATE ${VL_TEST_OPTIMIZE})

# The maker's code, compiled once for vlpack.exe and the tests alike.
add_library(vlportable_win STATIC ${VL_PORTABLE_SOURCES})
target_include_directories(vlportable_win PUBLIC ${CMAKE_SOURCE_DIR})
target_compile_options(vlportable_win PRIVATE -Wall -Wextra)
target_link_libraries(vlportable_win PUBLIC vlzstd vllzma)

add_library(vlpacklib_win STATIC ${VL_PACK_SOURCES})
target_link_libraries(vlpacklib_win PUBLIC vlportable_win vlzstd vllzma_encoder)
target_compile_options(vlpacklib_win PRIVATE -Wall -Wextra)

add_library(winui STATIC ${CMAKE_SOURCE_DIR}/tools/uidrive/winui.cpp)
target_include_directories(winui PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(winui PUBLIC user32 advapi32 shell32 ole32 uuid)

# Off where this architecture's runs are skipped (a kernel that cannot run
# 32-bit programs: scripts/i686-runs): the programs are then only built on
# request, and googletest with them.
option(VL_WINE_TESTS "Build the test programs that run under Wine" ON)
if(VL_WINE_TESTS)
  set(wine_test_all "")
else()
  set(wine_test_all EXCLUDE_FROM_ALL)
endif()
# Fixtures shared by several test programs.
file(GLOB wine_support CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/wine/*.cpp)
list(FILTER wine_support EXCLUDE REGEX "_test\\.cpp$")
add_library(winetest_support STATIC ${wine_test_all} ${wine_support})
target_compile_options(winetest_support PRIVATE ${VL_TEST_OPTIMIZE})
# version: the tests read the stub's version resource as the system does.
target_link_libraries(winetest_support PUBLIC winui stubcore vlpacklib_win gtest
  ${VL_STUB_LIBS} version)
target_compile_definitions(winetest_support PUBLIC
  VL_STUB_PATH="Z:${VL_OUT}/stub/${VL_ARCH}/vlsetup.exe"
  VL_ARCH_DIR="Z:${VL_OUT}/${VL_ARCH}"
  VL_SOURCE_DIR="Z:${CMAKE_SOURCE_DIR}")

# A stand-in for the system's runonce program, which Wine lacks: tests put
# it where setup looks and read how it was started. Kept out of the tests'
# own folder, which a program started from there would search first.
add_executable(runonce_standin WIN32 ${wine_test_all} ${CMAKE_SOURCE_DIR}/tests/wine/standin/runonce.cpp)
target_link_options(runonce_standin PRIVATE ${VL_WIN_STATIC})
set_target_properties(runonce_standin PROPERTIES
  OUTPUT_NAME runonce
  RUNTIME_OUTPUT_DIRECTORY ${VL_OUT}/${VL_ARCH}/standin)
target_compile_definitions(winetest_support PUBLIC
  VL_RUNONCE_STANDIN="Z:${VL_OUT}/${VL_ARCH}/standin/runonce.exe"
  VL_VECTORS_DIR="Z:${VL_VECTORS_DIR}")

file(GLOB wine_tests CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/wine/*_test.cpp)
# Built on its own below: it must not link the maker's library.
set(zstd_stub_test_source ${CMAKE_SOURCE_DIR}/tests/wine/zstd_stub_test.cpp)
list(REMOVE_ITEM wine_tests ${zstd_stub_test_source})
foreach(src ${wine_tests})
  get_filename_component(name ${src} NAME_WE)
  add_executable(${name} ${wine_test_all} ${src} ${stub_resources})
  target_link_libraries(${name} PRIVATE winetest_support gtest_main)
  target_compile_options(${name} PRIVATE ${VL_TEST_OPTIMIZE})
  target_link_options(${name} PRIVATE ${VL_WIN_STATIC})
  # The stub must exist before a test that packs it can run.
  add_dependencies(${name} vlsetup runonce_standin)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${VL_OUT}/${VL_ARCH}/tests)
endforeach()

# The stub's build of libzstd held to the library as the tool builds it,
# over the corpus the native tree writes (tests/differential/). It links the
# portable code and the decoder library as the stub does, and nothing that
# brings the whole library, whose symbols are the same.
add_executable(zstd_stub_test ${wine_test_all} ${zstd_stub_test_source})
target_link_libraries(zstd_stub_test PRIVATE vlportable_stub gtest_main)
target_compile_options(zstd_stub_test PRIVATE ${VL_TEST_OPTIMIZE})
target_compile_definitions(zstd_stub_test PRIVATE VL_ZSTD_CORPUS="Z:${VL_OUT}/zstd-corpus.bin")
target_link_options(zstd_stub_test PRIVATE ${VL_WIN_STATIC})
set_target_properties(zstd_stub_test PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${VL_OUT}/${VL_ARCH}/tests)

# --- The UI driver: a command-line program that scripts and the demo run
# under Wine to find windows, read texts, press buttons and take
# screenshots.
target_link_libraries(winui PUBLIC gdi32)
add_executable(uidrive ${CMAKE_SOURCE_DIR}/tools/uidrive/uidrive.cpp)
target_link_libraries(uidrive PRIVATE winui)
target_link_options(uidrive PRIVATE ${VL_WIN_STATIC})
set_target_properties(uidrive PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${VL_OUT}/${VL_ARCH})

# The benchmarks under Wine are built by `make bench` alone (target
# benches): no test runs them.
#
# Extraction throughput of the stub's file path against its raw decoder,
# under Wine (bench/run).
add_executable(extract_bench EXCLUDE_FROM_ALL ${CMAKE_SOURCE_DIR}/bench/extract_bench.cpp)
# The decoder as the stub builds it (freestanding, for speed), for both figures.
target_link_libraries(extract_bench PRIVATE stubcore vlportable_stub vlpacklib_win ${VL_STUB_LIBS})
target_compile_definitions(extract_bench PRIVATE
  VL_STUB_PATH="Z:${VL_OUT}/stub/${VL_ARCH}/vlsetup.exe"
  VL_ARCH_DIR="Z:${VL_OUT}/${VL_ARCH}")
target_link_options(extract_bench PRIVATE ${VL_WIN_STATIC})
add_dependencies(extract_bench vlsetup)
set_target_properties(extract_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${VL_OUT}/${VL_ARCH})

# What a large payload adds to a whole install by the stub, driven through
# its screens under Wine (bench/run).
add_executable(install_bench EXCLUDE_FROM_ALL ${CMAKE_SOURCE_DIR}/bench/install_bench.cpp)
target_link_libraries(install_bench PRIVATE winetest_support)
target_link_options(install_bench PRIVATE ${VL_WIN_STATIC})
add_dependencies(install_bench vlsetup)
set_target_properties(install_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${VL_OUT}/${VL_ARCH})

# A program whose library is kept away from it: Wine's loader ends it
# before its first line, and scripts/wine-test must say why
# (tests/harness/loader-failure).
add_library(vlabsent SHARED ${CMAKE_SOURCE_DIR}/tests/harness/absent.cpp)
set_target_properties(vlabsent PROPERTIES PREFIX "" OUTPUT_NAME absent
  RUNTIME_OUTPUT_DIRECTORY ${VL_OUT}/${VL_ARCH}/harness/absent)
add_executable(needs_absent ${CMAKE_SOURCE_DIR}/tests/harness/needs_absent.cpp)
target_link_libraries(needs_absent PRIVATE vlabsent)
target_link_options(needs_absent PRIVATE ${VL_WIN_STATIC})
set_target_properties(needs_absent PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${VL_OUT}/${VL_ARCH}/harness)

# A library that leaves a marker when it is loaded: wine.planting_test
# plants it beside setups under system libraries' names.
add_library(plant_probe SHARED ${wine_test_all} ${CMAKE_SOURCE_DIR}/tests/wine/probe/plant_probe.cpp)
set_target_properties(plant_probe PROPERTIES PREFIX ""
  RUNTIME_OUTPUT_DIRECTORY ${VL_OUT}/${VL_ARCH}/probe)
target_link_options(plant_probe PRIVATE -static-libgcc)
if(TARGET planting_test)
  add_dependencies(planting_test plant_probe)
endif()

# Writes setups and starts them at once, thousands of times, as the tests
# do (tests/harness/start-stress).
add_executable(start_stress ${wine_test_all} ${CMAKE_SOURCE_DIR}/tests/harness/start_stress.cpp)
target_compile_options(start_stress PRIVATE -Wall -Wextra ${VL_TEST_OPTIMIZE})
target_link_libraries(start_stress PRIVATE winui)
target_link_options(start_stress PRIVATE ${VL_WIN_STATIC})
set_target_properties(start_stress PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${VL_OUT}/${VL_ARCH}/harness)

# What one file costs a whole install and uninstall by the stub, for small
# and large products, driven through its screens under Wine (bench/run).
add_executable(per_file_bench EXCLUDE_FROM_ALL ${CMAKE_SOURCE_DIR}/bench/per_file_bench.cpp)
target_link_libraries(per_file_bench PRIVATE winetest_support)
target_link_options(per_file_bench PRIVATE ${VL_WIN_STATIC})
add_dependencies(per_file_bench vlsetup)
set_target_properties(per_file_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${VL_OUT}/${VL_ARCH})

# Silent installs (/S) of setups that vlpack built, start to exit, under
# Wine (bench/run --zstd).
add_executable(quiet_install_bench EXCLUDE_FROM_ALL ${CMAKE_SOURCE_DIR}/bench/quiet_install_bench.cpp)
target_link_libraries(quiet_install_bench PRIVATE winetest_support)
target_link_options(quiet_install_bench PRIVATE ${VL_WIN_STATIC})
set_target_properties(quiet_install_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${VL_OUT}/${VL_ARCH})

add_custom_target(benches DEPENDS extract_bench install_bench per_file_bench quiet_install_bench)
