# Native build: the maker's tool, the unit tests, and the registration of the
# Windows-side tests that run under Wine.
set(CMAKE_CXX_STANDARD 17)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
if(NOT CMAKE_BUILD_TYPE)
  set(CMAKE_BUILD_TYPE Release)
endif()
add_compile_options(-Wall -Wextra)

include(cmake/zstd.cmake)
include(cmake/lzma.cmake)
add_library(vlportable STATIC ${VL_PORTABLE_SOURCES})
target_include_directories(vlportable PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(vlportable PUBLIC vlzstd vllzma)

add_library(vlpacklib STATIC ${VL_PACK_SOURCES})
target_link_libraries(vlpacklib PUBLIC vlportable vlzstd vllzma_encoder)

add_executable(vlpack tools/vlpack/main.cpp)
target_link_libraries(vlpack PRIVATE vlpacklib)
set_target_properties(vlpack PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${VL_OUT})

# `make install` (cmake --install): the tool, both stubs, the README and
# the pages it links to (docs/), so that its links lead somewhere there too.
# The tool finds its default stub from its own place, bin/../share/vlsetup/
# (DefaultStubPlaces in tools/vlpack/pack/stub_places.cpp), so an installed tree works
# wherever it is moved or copied. The stubs are the cross builds' output
# (make build), installed by path.
install(TARGETS vlpack RUNTIME DESTINATION bin)
foreach(arch i686 x86_64)
  install(FILES ${VL_OUT}/stub/${arch}/vlsetup.exe DESTINATION share/${PROJECT_NAME}/${arch})
endforeach()
file(GLOB VL_LICENCE_FILES ${CMAKE_SOURCE_DIR}/LICENSE* ${CMAKE_SOURCE_DIR}/LICENCE* ${CMAKE_SOURCE_DIR}/COPYING*)
install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/CHANGELOG.md ${VL_LICENCE_FILES} DESTINATION share/doc/${PROJECT_NAME})
install(DIRECTORY ${CMAKE_SOURCE_DIR}/docs/ DESTINATION share/doc/${PROJECT_NAME}/docs)

enable_testing()
find_package(GTest REQUIRED)
file(GLOB unit_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/unit/*.cpp)
add_executable(unit_tests ${unit_sources})
target_link_libraries(unit_tests PRIVATE vlpacklib GTest::gtest GTest::gtest_main)
# As the Wine tests: the tests' own code for a quick build, the library
# they exercise at the release flags.
target_compile_options(unit_tests PRIVATE -O1)
target_compile_definitions(unit_tests PRIVATE
  LZHUF_VECTORS_DIR="${VL_VECTORS_DIR}"
  VLPACK_PATH="${VL_OUT}/vlpack"
  VL_OUT_DIR="${VL_OUT}"
  VL_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
  VL_STUB_DIR="${VL_OUT}/stub")
include(GoogleTest)
gtest_discover_tests(unit_tests TEST_PREFIX "unit." DISCOVERY_TIMEOUT 30)

# The corpus that the stub's build of libzstd is held to under Wine
# (wine.zstd_stub_test): frames made and decoded by the whole library
# natively, and blocks as the maker's tool packs them (its library, for the
# block encoder), written once per build of its generator.
add_executable(zstd_corpus tests/differential/zstd_corpus.cpp)
target_link_libraries(zstd_corpus PRIVATE vlpacklib)
target_compile_options(zstd_corpus PRIVATE -O1)
add_custom_command(OUTPUT ${VL_OUT}/zstd-corpus.bin
  COMMAND zstd_corpus ${VL_OUT}/zstd-corpus.bin
  DEPENDS zstd_corpus
  COMMENT "Making the Zstandard and LZMA corpus for wine.zstd_stub_test")
add_custom_target(zstd_corpus_file ALL DEPENDS ${VL_OUT}/zstd-corpus.bin)

# Windows-side tests, one program per file and architecture, each run in a
# fresh Wine prefix on its own virtual display: every test runs against the
# x86_64 stub and against the i686 one, which is what makers ship.
file(GLOB wine_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/wine/*_test.cpp)
# Drive letters a test program needs mapped to failing media
# (scripts/wine-test, VL_WINE_DRIVES).
set(VL_WINE_DRIVES_install_dir_test "m:missing r:readonly")
set(VL_WINE_DRIVES_write_failure_test "m:missing f:tmpfs=4m g:tmpfs=48m")
set(VL_WINE_DRIVES_payload_test "r:readonly")
set(VL_WINE_DRIVES_switches_test "r:readonly f:tmpfs=4m")
set(VL_WINE_DRIVES_readonly_source_test "w:robind=v")
# The programs that take minutes: ctest starts them first, so that a run
# in parallel ends with the longest rather than waits for it (from its
# second run ctest orders by the times it saw).
set(wine_longest large_test install_test robustness_test per_user_test write_failure_test
  large_log_test extract_test upgrade_test)
# The longest also run in parts side by side, each part a share of the
# program's tests (googletest's sharding) in a prefix of its own: one part
# of minutes is what a parallel run waits for at its end.
set(VL_WINE_PARTS_large_test 2)
set(VL_WINE_PARTS_install_test 3)
set(VL_WINE_PARTS_robustness_test 3)
set(VL_WINE_PARTS_per_user_test 2)
set(VL_WINE_PARTS_write_failure_test 2)
foreach(arch x86_64 i686)
  foreach(src ${wine_sources})
    get_filename_component(name ${src} NAME_WE)
    set(parts ${VL_WINE_PARTS_${name}})
    if(NOT parts)
      set(parts 1)
    endif()
    math(EXPR last_part "${parts} - 1")
    foreach(part RANGE ${last_part})
      if(parts EQUAL 1)
        set(test wine.${name}.${arch})
        set(shard "")
      else()
        math(EXPR shown "${part} + 1")
        set(test wine.${name}.${shown}of${parts}.${arch})
        set(shard ";GTEST_TOTAL_SHARDS=${parts};GTEST_SHARD_INDEX=${part}")
      endif()
      add_test(NAME ${test}
        COMMAND ${CMAKE_SOURCE_DIR}/scripts/wine-test ${VL_OUT}/${arch}/tests/${name}.exe)
      # wine-test exits 77 where VL_SKIP_I686 asks to skip the 32-bit runs.
      set_tests_properties(${test} PROPERTIES
        ENVIRONMENT "VL_WINE_TEMPLATE=${VL_OUT}/wine-template;VL_WINE_DRIVES=${VL_WINE_DRIVES_${name}};VL_WINE_ARCH=${arch}${shard}"
        LABELS "wine;${arch}"
        SKIP_RETURN_CODE 77
        TIMEOUT 900
        COST 10)
      if(name IN_LIST wine_longest)
        set_tests_properties(${test} PROPERTIES COST 100)
      endif()
      if(name STREQUAL "large_test")
        # Setups of gigabytes: minutes each; `ctest -L large` picks them
        # out, `-LE large` leaves them out.
        set_tests_properties(${test} PROPERTIES
          LABELS "wine;${arch};large" TIMEOUT 7200)
      elseif(name STREQUAL "many_files_test")
        # Installs and uninstalls 2,000 files: minutes, not seconds.
        set_tests_properties(${test} PROPERTIES LABELS "wine;${arch};many_files")
      endif()
      if(name STREQUAL "vlpack_exe_test")
        # It installs the signed setups that sign.signed_setup makes.
        set_tests_properties(${test} PROPERTIES FIXTURES_REQUIRED signed_setup)
      endif()
    endforeach()
  endforeach()
endforeach()

# The Wine harness itself: it tells machines that run 32-bit programs from
# those that cannot, limits only 64-bit programs' address space, and
# explains a program that Wine could not start.
add_test(NAME harness.machine_detection
  COMMAND ${CMAKE_SOURCE_DIR}/tests/harness/machine-detection ${CMAKE_SOURCE_DIR}/scripts
    ${VL_OUT}/stub/i686/vlsetup.exe ${VL_OUT}/stub/x86_64/vlsetup.exe)
foreach(arch x86_64 i686)
  add_test(NAME harness.loader_failure.${arch}
    COMMAND ${CMAKE_SOURCE_DIR}/tests/harness/loader-failure ${CMAKE_SOURCE_DIR}/scripts
      ${VL_OUT}/${arch}/harness/needs_absent.exe)
  set_tests_properties(harness.loader_failure.${arch} PROPERTIES
    ENVIRONMENT "VL_WINE_TEMPLATE=${VL_OUT}/wine-template"
    LABELS "wine;${arch}" SKIP_RETURN_CODE 77 TIMEOUT 300)
endforeach()

# Programs written and started at once, as the tests do, a few hundred
# times in prefixes side by side: none may fail to start
# (tests/harness/start-stress, which a developer runs for longer).
foreach(arch x86_64 i686)
  add_test(NAME harness.start_stress.${arch}
    COMMAND ${CMAKE_SOURCE_DIR}/tests/harness/start-stress ${VL_OUT} ${arch} 200 4)
  set_tests_properties(harness.start_stress.${arch} PROPERTIES
    ENVIRONMENT "VL_WINE_TEMPLATE=${VL_OUT}/wine-template;VL_WINE_ARCH=${arch}"
    LABELS "wine;${arch}" SKIP_RETURN_CODE 77 TIMEOUT 900 COST 10)
endforeach()

# A signed setup for each stub: osslsigncode signs what vlpack built, and
# the signature must verify and the tool still read the archive.
add_test(NAME sign.signed_setup COMMAND ${CMAKE_SOURCE_DIR}/tests/sign/signed-setup ${VL_OUT})
set_tests_properties(sign.signed_setup PROPERTIES FIXTURES_SETUP signed_setup TIMEOUT 300)
# Setups of the earlier 39,936-byte layout (a committed one) and of today's,
# each also signed: the tool finds each archive from the setup's own headers.
add_test(NAME sign.setup_layouts COMMAND ${CMAKE_SOURCE_DIR}/tests/sign/setup-layouts ${VL_OUT})
set_tests_properties(sign.setup_layouts PROPERTIES TIMEOUT 300)

# The tool as it is handed out: installed into a prefix and moved
# elsewhere, packing without --stub; `make dist`'s archives byte for byte
# the same from two runs; the Windows zip unpacked and its vlpack.exe
# packing under Wine. The zip holds the i686 build, which this test runs
# where the machine runs 32-bit programs (skipped, status 77, where
# VL_SKIP_I686 is set); the same layout made from the x86_64 build runs
# everywhere.
add_test(NAME dist.installed_tool
  COMMAND ${CMAKE_SOURCE_DIR}/tests/dist/installed-tool ${VL_OUT} ${CMAKE_BINARY_DIR})
add_test(NAME dist.reproducible
  COMMAND ${CMAKE_SOURCE_DIR}/tests/dist/reproducible ${VL_OUT})
# A product's setup the same bytes from two copies of it, with
# SOURCE_DATE_EPOCH set, on one core and on all.
add_test(NAME dist.reproducible_setup
  COMMAND ${CMAKE_SOURCE_DIR}/tests/dist/reproducible-setup ${VL_OUT})
set_tests_properties(dist.installed_tool dist.reproducible dist.reproducible_setup
  PROPERTIES LABELS dist TIMEOUT 300)
foreach(arch i686 x86_64)
  add_test(NAME dist.zip_wine.${arch}
    COMMAND ${CMAKE_SOURCE_DIR}/tests/dist/zip-under-wine ${VL_OUT} ${arch})
  set_tests_properties(dist.zip_wine.${arch} PROPERTIES
    ENVIRONMENT "VL_WINE_TEMPLATE=${VL_OUT}/wine-template"
    LABELS "dist;wine;${arch}"
    SKIP_RETURN_CODE 77
    TIMEOUT 600)
endforeach()

# Static checks of the stubs, which hold also where the 32-bit one cannot
# run: a warning-free i686 build (which also evaluates the compile-time
# record-size checks), and each finished image's size, machine, subsystem,
# relocations, hardening flags and imports.
add_test(NAME static.i686_build
  COMMAND ${CMAKE_SOURCE_DIR}/tests/static/i686-build ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/i686-werror)
# The sources include one another in one direction, in layers: base,
# format (no platform), archive, then the rest; the checker is tried on small trees of its own too.
add_test(NAME static.includes
  COMMAND ${CMAKE_SOURCE_DIR}/tests/static/include-graph ${CMAKE_SOURCE_DIR})
add_test(NAME static.include_checker
  COMMAND ${CMAKE_SOURCE_DIR}/tests/static/include-graph-cases ${CMAKE_SOURCE_DIR}/tests/static/include-graph)
# A clone alone builds and tests: nothing names the folder beside the
# repository that the reference streams came from. Every relative link and
# anchor in README.md and docs/ leads somewhere.
add_test(NAME static.self_contained
  COMMAND ${CMAKE_SOURCE_DIR}/tests/static/self-contained ${CMAKE_SOURCE_DIR})
add_test(NAME static.doc_links
  COMMAND ${CMAKE_SOURCE_DIR}/tests/static/doc-links ${CMAKE_SOURCE_DIR})
foreach(arch i686 x86_64)
  add_test(NAME static.${arch}_image
    COMMAND ${CMAKE_SOURCE_DIR}/tests/static/stub-image ${VL_OUT}/stub/${arch}/vlsetup.exe ${arch}
            ${VL_STUB_CEILING})
endforeach()
# Both stubs, and a per-user setup vlpack rewrote, declare DPI awareness
# and themed controls, and carry the icon sizes today's shell asks for.
add_test(NAME static.stub_dpi COMMAND ${CMAKE_SOURCE_DIR}/tests/static/stub-dpi ${VL_OUT})
set_tests_properties(static.i686_build static.i686_image static.x86_64_image static.includes
  static.include_checker static.self_contained static.doc_links static.stub_dpi PROPERTIES
  LABELS static TIMEOUT 600)

# bench/run's runner and the files its results go to, on fake figures:
# no benchmark runs.
add_test(NAME bench.driver COMMAND ${CMAKE_SOURCE_DIR}/tests/bench/driver_test.py)
set_tests_properties(bench.driver PROPERTIES LABELS static TIMEOUT 60)

# Fuzz targets need clang's libFuzzer; the fuzz build tree is configured with it.
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  include(cmake/fuzz.cmake)
endif()
