# The LZMA SDK's C coder: the version scripts/lzma-pin names, from the
# cache scripts/bootstrap unpacks it into (nothing of it is in the
# repository). The tool links the encoder and the decoder, single-threaded
# (_7ZIP_ST: blocks are packed side by side instead), so that every tree
# packs a product to the same bytes; the stub links the decoder alone.
file(STRINGS ${CMAKE_SOURCE_DIR}/scripts/lzma-pin vl_lzma_pin REGEX "^LZMA_SDK_VERSION=")
string(REGEX REPLACE "^LZMA_SDK_VERSION=" "" VL_LZMA_VERSION "${vl_lzma_pin}")
if(DEFINED ENV{VL_LZMA_DIR})
  set(vl_lzma_default $ENV{VL_LZMA_DIR})
elseif(DEFINED ENV{XDG_CACHE_HOME})
  set(vl_lzma_default $ENV{XDG_CACHE_HOME}/vlsetup/lzma-sdk-${VL_LZMA_VERSION})
else()
  set(vl_lzma_default $ENV{HOME}/.cache/vlsetup/lzma-sdk-${VL_LZMA_VERSION})
endif()
set(VL_LZMA_DIR ${vl_lzma_default} CACHE PATH "The LZMA SDK ${VL_LZMA_VERSION} as scripts/bootstrap unpacks it")
if(NOT EXISTS ${VL_LZMA_DIR}/LzmaDec.c)
  message(FATAL_ERROR "The LZMA SDK ${VL_LZMA_VERSION} is not in ${VL_LZMA_DIR}: run scripts/bootstrap, "
    "which fetches it (make does so first)")
endif()

# The decoder (for the portable code, which the stub links with its own
# build of it) and the encoder apart, so that a tree links one decoder.
add_library(vllzma STATIC ${VL_LZMA_DIR}/LzmaDec.c)
add_library(vllzma_encoder STATIC ${VL_LZMA_DIR}/LzmaEnc.c ${VL_LZMA_DIR}/LzFind.c)
foreach(lib vllzma vllzma_encoder)
  target_include_directories(${lib} SYSTEM PUBLIC ${VL_LZMA_DIR})
  target_compile_definitions(${lib} PRIVATE _7ZIP_ST)
  target_compile_options(${lib} PRIVATE -O2 -w)
  set_target_properties(${lib} PROPERTIES C_STANDARD 99)
endforeach()

# The stub's decoder: LzmaDec.c alone, built as the stub is (freestanding,
# no C runtime; its memory comes from the stub's heap through LzmaSlot).
# The fuzz build compiles the same source with the same options.
set(VL_LZMA_STUB_SOURCES ${VL_LZMA_DIR}/LzmaDec.c)
if(CMAKE_SYSTEM_NAME STREQUAL "Windows")
  set(VL_LZMA_STUB_OPTIMIZE -O2 CACHE STRING "How the stub's LZMA decoder is optimized")
  add_library(vllzma_stub STATIC ${VL_LZMA_STUB_SOURCES})
  target_include_directories(vllzma_stub SYSTEM PUBLIC ${VL_LZMA_DIR})
  target_compile_options(vllzma_stub PRIVATE
    ${VL_LZMA_STUB_OPTIMIZE} -ffreestanding -fno-asynchronous-unwind-tables -fno-stack-protector
    -fno-tree-loop-distribute-patterns -ffunction-sections -fdata-sections -w)
  set_target_properties(vllzma_stub PROPERTIES C_STANDARD 99)
endif()
