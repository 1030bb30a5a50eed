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
