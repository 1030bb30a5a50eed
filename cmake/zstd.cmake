# libzstd for the maker's tool: the version scripts/zstd-pin names, from
# the cache scripts/bootstrap unpacks it into (nothing of it is in the
# repository). Only its compression, decompression and common parts, as
# one static library, without the legacy formats, the dictionary builder,
# the assembly decoder or threads: every tree that links the tool builds
# the same C sources, and the tool packs the same bytes on every system.
file(STRINGS ${CMAKE_SOURCE_DIR}/scripts/zstd-pin vl_zstd_pin REGEX "^ZSTD_VERSION=")
string(REGEX REPLACE "^ZSTD_VERSION=" "" VL_ZSTD_VERSION "${vl_zstd_pin}")
if(DEFINED ENV{VL_ZSTD_DIR})
  set(vl_zstd_default $ENV{VL_ZSTD_DIR})
elseif(DEFINED ENV{XDG_CACHE_HOME})
  set(vl_zstd_default $ENV{XDG_CACHE_HOME}/vlsetup/zstd-${VL_ZSTD_VERSION})
else()
  set(vl_zstd_default $ENV{HOME}/.cache/vlsetup/zstd-${VL_ZSTD_VERSION})
endif()
set(VL_ZSTD_DIR ${vl_zstd_default} CACHE PATH "libzstd ${VL_ZSTD_VERSION} as scripts/bootstrap unpacks it")
if(NOT EXISTS ${VL_ZSTD_DIR}/lib/zstd.h)
  message(FATAL_ERROR "libzstd ${VL_ZSTD_VERSION} is not in ${VL_ZSTD_DIR}: run scripts/bootstrap, "
    "which fetches it (make does so first)")
endif()

set(vl_zstd_lib ${VL_ZSTD_DIR}/lib)
file(GLOB vl_zstd_sources
  ${vl_zstd_lib}/common/*.c ${vl_zstd_lib}/compress/*.c ${vl_zstd_lib}/decompress/*.c)
add_library(vlzstd STATIC ${vl_zstd_sources})
target_include_directories(vlzstd SYSTEM PUBLIC ${vl_zstd_lib})
target_compile_definitions(vlzstd PRIVATE
  ZSTD_LEGACY_SUPPORT=0 ZSTD_DISABLE_ASM=1 ZSTD_TRACE=0 XXH_NAMESPACE=ZSTD_)
# -O2 rather than Release's -O3: natively 13 s of compiling on two cores
# against 15 s, and level 19 packs as fast (8 MB: 18 to 19 s either way).
# Its warnings are not ours to fix.
target_compile_options(vlzstd PRIVATE -O2 -w)
set_target_properties(vlzstd PROPERTIES C_STANDARD 99)

# The stub's decoder: the decompression part alone, built as the stub is
# (freestanding, no C runtime), with the size options the library offers:
# no legacy formats, the single-symbol Huffman decoder, the short sequence
# decoder, no error strings, no second copy of the hot loops for BMI2. Its
# memory comes from the stub through ZstdMemory; the prelude gives the
# library no allocator of its own. The fuzz build compiles the same sources
# with the same definitions and prelude (cmake/fuzz.cmake), so that what it
# fuzzes is what the stub runs.
set(VL_ZSTD_STUB_SOURCES)
foreach(source common/entropy_common.c common/error_private.c common/fse_decompress.c
    common/xxhash.c common/zstd_common.c decompress/huf_decompress.c decompress/zstd_ddict.c
    decompress/zstd_decompress.c decompress/zstd_decompress_block.c)
  list(APPEND VL_ZSTD_STUB_SOURCES ${vl_zstd_lib}/${source})
endforeach()
set(VL_ZSTD_STUB_DEFINITIONS
  ZSTD_LEGACY_SUPPORT=0 ZSTD_DISABLE_ASM=1 ZSTD_TRACE=0 XXH_NAMESPACE=ZSTD_
  HUF_FORCE_DECOMPRESS_X1 ZSTD_FORCE_DECOMPRESS_SEQUENCES_SHORT ZSTD_STRIP_ERROR_STRINGS
  DYNAMIC_BMI2=0 ZSTD_NO_UNUSED_FUNCTIONS XXH_NO_STDLIB)
set(VL_ZSTD_STUB_PRELUDE ${CMAKE_SOURCE_DIR}/src/format/zstd_freestanding.h)
if(CMAKE_SYSTEM_NAME STREQUAL "Windows")
  set(VL_ZSTD_STUB_OPTIMIZE -Os CACHE STRING "How the stub's decoder library is optimized")
  add_library(vlzstd_stub STATIC ${VL_ZSTD_STUB_SOURCES})
  target_include_directories(vlzstd_stub SYSTEM PUBLIC ${vl_zstd_lib})
  target_compile_definitions(vlzstd_stub PRIVATE ${VL_ZSTD_STUB_DEFINITIONS})
  target_compile_options(vlzstd_stub PRIVATE
    ${VL_ZSTD_STUB_OPTIMIZE} -ffreestanding -fno-asynchronous-unwind-tables -fno-stack-protector
    -fno-tree-loop-distribute-patterns -ffunction-sections -fdata-sections -w
    -include ${VL_ZSTD_STUB_PRELUDE})
  set_target_properties(vlzstd_stub PROPERTIES C_STANDARD 99)
endif()
