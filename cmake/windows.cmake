# Cross build for Windows: the stub, the Windows-side tests and the UI driver,
# which run under Wine; each architecture's tests run against its own stub.
enable_language(RC)

# The stub carries no C or C++ runtime: nothing hidden runs at start-up and
# the image stays small. Its own globals are not split into data sections:
# split, the compiler files zero-filled ones as initialized data, and a
# section of writable data costs the image a file-aligned block.
set(VL_STUB_FLAGS
  -Os -ffreestanding -fno-exceptions -fno-rtti -fno-asynchronous-unwind-tables
  -fno-stack-protector -fno-tree-loop-distribute-patterns
  -ffunction-sections -Wall -Wextra)

file(GLOB_RECURSE stub_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/*.cpp)
# Start-up code and the compiler's memory helpers belong to the stub alone;
# test programs have their own C runtime.
set(stub_only ${CMAKE_SOURCE_DIR}/src/shell/startup.cpp ${CMAKE_SOURCE_DIR}/src/shell/crt_builtins.cpp)
list(REMOVE_ITEM stub_sources ${stub_only} ${VL_PORTABLE_SOURCES})
file(GLOB_RECURSE stub_resources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/*.rc)
# The manifest is the stub's alone: test programs that link the dialog
# resources keep their own start-up.
set(stub_manifest ${CMAKE_SOURCE_DIR}/src/shell/manifest.rc)
list(REMOVE_ITEM stub_resources ${stub_manifest})
set_source_files_properties(${stub_manifest} PROPERTIES
  OBJECT_DEPENDS "${CMAKE_SOURCE_DIR}/src/shell/vlsetup.manifest;${CMAKE_SOURCE_DIR}/src/base/version.h")

# The stub's Win32 code; the platform-free code goes into a library of its
# own so that test programs can pair stubcore with a normally built copy.
add_library(stubcore STATIC ${stub_sources})
target_include_directories(stubcore PUBLIC ${CMAKE_SOURCE_DIR})
target_compile_options(stubcore PRIVATE ${VL_STUB_FLAGS})
target_compile_definitions(stubcore PUBLIC WIN32_LEAN_AND_MEAN)

# The decoder is where a large install spends its time: it alone is
# compiled for speed.
set(stub_decoder ${CMAKE_SOURCE_DIR}/src/format/lzhuf.cpp)
set_source_files_properties(${stub_decoder} PROPERTIES COMPILE_OPTIONS -O2)
include(cmake/zstd.cmake)
include(cmake/lzma.cmake)
add_library(vlportable_stub STATIC ${VL_PORTABLE_SOURCES})
target_include_directories(vlportable_stub PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(vlportable_stub PUBLIC vlzstd_stub vllzma_stub)
# The portable code is split, so that the stub keeps none of the constants
# only the maker's tool uses (the seal marker must appear once).
target_compile_options(vlportable_stub PRIVATE ${VL_STUB_FLAGS} -fdata-sections)

set(VL_STUB_LIBS kernel32 user32 gdi32 comctl32 comdlg32 ole32 uuid shell32 advapi32 gcc)

add_executable(vlsetup WIN32 ${stub_only} ${stub_resources} ${stub_manifest})
target_compile_options(vlsetup PRIVATE ${VL_STUB_FLAGS})
target_link_libraries(vlsetup PRIVATE stubcore vlportable_stub ${VL_STUB_LIBS})
if(VL_ARCH STREQUAL "i686")
  set(entry _StubStart@0)
else()
  set(entry StubStart)
endif()
include(cmake/stub-link-script.cmake)
# No link time in the header: the same sources give the same image, and
# `make dist`'s archives the same bytes. The relocation table stays, so the
# loader may place the image anywhere: today's Windows refuses an image
# without one where randomisation is enforced.
set(stub_hardening -Wl,--dynamicbase -Wl,--nxcompat)
if(VL_ARCH STREQUAL "x86_64")
  list(APPEND stub_hardening -Wl,--high-entropy-va)
endif()
target_link_options(vlsetup PRIVATE -nostdlib -s -Wl,--gc-sections -Wl,-e,${entry}
  -Wl,--no-insert-timestamp -Wl,-T,${VL_STUB_LINK_SCRIPT} ${stub_hardening})
set_target_properties(vlsetup PROPERTIES LINK_DEPENDS ${VL_STUB_LINK_SCRIPT})
set_target_properties(vlsetup PROPERTIES
  LINKER_LANGUAGE CXX
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/linked)
set(stub_out ${VL_OUT}/stub/${VL_ARCH}/vlsetup.exe)
add_custom_command(TARGET vlsetup POST_BUILD
  COMMAND ${CMAKE_SOURCE_DIR}/scripts/place-stub $<TARGET_FILE:vlsetup> ${stub_out} ${VL_STUB_CEILING}
  VERBATIM)

if(VL_PACK_SOURCES)
  include(cmake/wintests.cmake)
endif()

# The example product's program, packed by `make demo`.
add_executable(demo_product WIN32 ${CMAKE_SOURCE_DIR}/examples/demo/demo.cpp)
target_link_options(demo_product PRIVATE -static -s)
set_target_properties(demo_product PROPERTIES
  OUTPUT_NAME Demo
  RUNTIME_OUTPUT_DIRECTORY ${VL_OUT}/${VL_ARCH})

# ---------------------------------------------------------------------------
# vlpack.exe: the maker's tool for Windows makers (owned by the vlpack work).
# Built for each architecture into ${VL_OUT}/${VL_ARCH}/ with that
# architecture's stub copied beside it as vlsetup.exe, where the tool looks
# for it by default, so the pair can be handed out as it stands.
if(VL_PACK_SOURCES)
  add_executable(vlpack_exe ${CMAKE_SOURCE_DIR}/tools/vlpack/main.cpp)
  target_include_directories(vlpack_exe PRIVATE ${CMAKE_SOURCE_DIR})
  target_compile_options(vlpack_exe PRIVATE -Wall -Wextra)
  target_link_libraries(vlpack_exe PRIVATE vlpacklib_win shell32)
  # Static runtime: the tool runs on a bare system without mingw's DLLs.
  # No link time in the header, as for the stub.
  target_link_options(vlpack_exe PRIVATE -static -s -Wl,--no-insert-timestamp)
  set_target_properties(vlpack_exe PROPERTIES
    OUTPUT_NAME vlpack
    CXX_STANDARD 17
    CXX_STANDARD_REQUIRED ON
    RUNTIME_OUTPUT_DIRECTORY ${VL_OUT}/${VL_ARCH})
  add_custom_target(vlpack_exe_stub ALL
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${stub_out} ${VL_OUT}/${VL_ARCH}/vlsetup.exe
    VERBATIM)
  add_dependencies(vlpack_exe_stub vlsetup)
  add_dependencies(vlpack_exe vlpack_exe_stub)
  # Its smoke test under Wine runs the built tool.
  if(TARGET vlpack_exe_test)
    add_dependencies(vlpack_exe_test vlpack_exe)
  endif()
endif()
# --- end of the vlpack.exe block --------------------------------------------
