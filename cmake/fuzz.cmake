# Fuzz targets (clang only): libFuzzer with AddressSanitizer and
# UndefinedBehaviorSanitizer over the portable code, the maker's tool's
# readers and its encoder. `fuzz_all` builds them and their seed corpora;
# ctest (label fuzz) replays each target's saved regressions and runs it for
# a few seconds.
set(VL_FUZZ_OUT ${CMAKE_BINARY_DIR})
set(VL_FUZZ_TEST_SECONDS 5 CACHE STRING "Seconds each fuzz target runs under ctest")
set(VL_FUZZ_FLAGS -g -O1 -fno-omit-frame-pointer -fsanitize=address,undefined
  -fno-sanitize-recover=all)

# The code under test, built again with the sanitizers and coverage hooks.
add_library(fuzz_portable STATIC ${VL_PORTABLE_SOURCES})
# The same with the decoder's bit reader one 32-bit word wide, as on i686.
add_library(fuzz_portable_narrow STATIC ${VL_PORTABLE_SOURCES})
target_compile_options(fuzz_portable_narrow PRIVATE
  -include ${CMAKE_SOURCE_DIR}/tests/fuzz/narrow_word.h)
add_library(fuzz_packlib STATIC ${VL_PACK_SOURCES})
# libzstd's decompression part as the stub builds it (cmake/zstd.cmake: the
# same sources, definitions and freestanding prelude), with the sanitizers
# and coverage hooks: the targets on the stub's decoder go through exactly
# what the stub runs, and AddressSanitizer and coverage see into it.
add_library(fuzz_zstd_stub STATIC ${VL_ZSTD_STUB_SOURCES})
target_include_directories(fuzz_zstd_stub SYSTEM PUBLIC ${vl_zstd_lib})
target_compile_definitions(fuzz_zstd_stub PRIVATE ${VL_ZSTD_STUB_DEFINITIONS})
target_compile_options(fuzz_zstd_stub PRIVATE ${VL_FUZZ_FLAGS} -fsanitize=fuzzer-no-link
  -ffreestanding -w -include ${VL_ZSTD_STUB_PRELUDE})
set_target_properties(fuzz_zstd_stub PROPERTIES C_STANDARD 99)
# The LZMA SDK's decoder as the stub builds it (cmake/lzma.cmake), likewise.
add_library(fuzz_lzma_stub STATIC ${VL_LZMA_STUB_SOURCES})
target_include_directories(fuzz_lzma_stub SYSTEM PUBLIC ${VL_LZMA_DIR})
target_compile_options(fuzz_lzma_stub PRIVATE ${VL_FUZZ_FLAGS} -fsanitize=fuzzer-no-link
  -ffreestanding -w)
set_target_properties(fuzz_lzma_stub PROPERTIES C_STANDARD 99)
# The tool's library links libzstd as the tool does (vlzstd, uninstrumented):
# the targets on the tool's side test what our code makes of a frame before
# and around the library. The portable code picks neither; each target
# names the one it means.
target_link_libraries(fuzz_packlib PUBLIC fuzz_portable vlzstd vllzma_encoder)
target_link_libraries(fuzz_portable PUBLIC fuzz_lzma_stub)
target_link_libraries(fuzz_portable_narrow PUBLIC fuzz_lzma_stub)
foreach(lib fuzz_portable fuzz_portable_narrow fuzz_packlib)
  target_include_directories(${lib} PUBLIC ${CMAKE_SOURCE_DIR})
  target_include_directories(${lib} SYSTEM PUBLIC ${vl_zstd_lib} ${VL_LZMA_DIR})
  target_compile_options(${lib} PRIVATE ${VL_FUZZ_FLAGS} -fsanitize=fuzzer-no-link)
endforeach()
# LZHUF's coders spend their time comparing counts and bytes: hooks on
# those compares guide the fuzzer nowhere and took a third of the LZHUF
# targets' time. Their edges are still counted.
set_source_files_properties(${CMAKE_SOURCE_DIR}/src/format/lzhuf.cpp
  ${CMAKE_SOURCE_DIR}/tools/vlpack/codec/lzhuf_encode.cpp PROPERTIES COMPILE_OPTIONS
  "$<$<BOOL:$<TARGET_PROPERTY:VL_FUZZ_INSTRUMENTED>>:-fno-sanitize-coverage=trace-cmp>")
set_target_properties(fuzz_portable fuzz_portable_narrow fuzz_packlib PROPERTIES
  VL_FUZZ_INSTRUMENTED ON)
# The literal LZHUF decoder is the targets' oracle, not code under test: no
# coverage hooks, which cost more than its decoding, and optimized.
add_library(fuzz_lzhuf_reference STATIC ${CMAKE_SOURCE_DIR}/tests/fuzz/lzhuf_reference.cpp)
target_include_directories(fuzz_lzhuf_reference PUBLIC ${CMAKE_SOURCE_DIR})
target_compile_options(fuzz_lzhuf_reference PRIVATE -g -O2 -fsanitize=address,undefined
  -fno-sanitize-recover=all)

add_custom_target(fuzz_all)

# vl_fuzz_target(NAME SOURCE LIBRARIES KIND): KIND names the input format,
# which picks the seeds, the regressions and the corpus the target shares.
function(vl_fuzz_target name source library kind)
  add_executable(${name} ${CMAKE_SOURCE_DIR}/tests/fuzz/${source})
  target_link_libraries(${name} PRIVATE ${library})
  target_compile_options(${name} PRIVATE ${VL_FUZZ_FLAGS} -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${VL_FUZZ_OUT}/bin)
  add_dependencies(fuzz_all ${name})
  set(run ${CMAKE_SOURCE_DIR}/tests/fuzz/run)
  add_test(NAME fuzz.${name}.regressions
    COMMAND ${run} replay $<TARGET_FILE:${name}> ${kind} ${VL_FUZZ_OUT})
  add_test(NAME fuzz.${name}.run
    COMMAND ${run} fuzz $<TARGET_FILE:${name}> ${kind} ${VL_FUZZ_OUT} ${VL_FUZZ_TEST_SECONDS})
  set_tests_properties(fuzz.${name}.regressions fuzz.${name}.run PROPERTIES
    LABELS fuzz TIMEOUT 300)
  file(APPEND ${VL_FUZZ_OUT}/targets.txt "${name} ${kind}\n")
endfunction()

file(REMOVE ${VL_FUZZ_OUT}/targets.txt)
vl_fuzz_target(decode_entry decode_entry_fuzz.cpp "fuzz_portable;fuzz_lzhuf_reference" entry)
vl_fuzz_target(decode_entry_narrow decode_entry_fuzz.cpp
  "fuzz_portable_narrow;fuzz_lzhuf_reference" entry)
vl_fuzz_target(setup_archive setup_archive_fuzz.cpp fuzz_packlib archive)
vl_fuzz_target(setup_script setup_script_fuzz.cpp fuzz_packlib script)
vl_fuzz_target(lzhuf_roundtrip lzhuf_roundtrip_fuzz.cpp "fuzz_packlib;fuzz_lzhuf_reference" data)
vl_fuzz_target(zstd_stream zstd_stream_fuzz.cpp fuzz_packlib zstd)
vl_fuzz_target(zstd_decode zstd_decode_fuzz.cpp "fuzz_portable;fuzz_zstd_stub" zstd)
vl_fuzz_target(zstd_block block_fuzz.cpp "fuzz_portable;fuzz_zstd_stub" block)
vl_fuzz_target(lzma_block block_fuzz.cpp "fuzz_portable;fuzz_zstd_stub" lzma-block)
target_compile_definitions(lzma_block PRIVATE VL_FUZZ_LZMA_BLOCKS)

# Seed corpora: entries from the LZHUF reference streams, setups packed by the
# freshly built tool, scripts, and blocks from the tool's block encoder;
# made in the build tree, never committed.
add_executable(make_block_seeds ${CMAKE_SOURCE_DIR}/tests/fuzz/make_block_seeds.cpp)
target_link_libraries(make_block_seeds PRIVATE vlpacklib)
file(GLOB fuzz_vectors CONFIGURE_DEPENDS ${VL_VECTORS_DIR}/*.lzh)
add_custom_command(OUTPUT ${VL_FUZZ_OUT}/seeds/stamp
  COMMAND ${CMAKE_SOURCE_DIR}/tests/fuzz/make-seeds $<TARGET_FILE:vlpack> ${VL_VECTORS_DIR}
          ${VL_FUZZ_OUT}/seeds $<TARGET_FILE:make_block_seeds>
  DEPENDS vlpack make_block_seeds ${CMAKE_SOURCE_DIR}/tests/fuzz/make-seeds ${fuzz_vectors}
  COMMENT "Making fuzz seed corpora")
add_custom_target(fuzz_seeds DEPENDS ${VL_FUZZ_OUT}/seeds/stamp)
add_dependencies(fuzz_all fuzz_seeds)
