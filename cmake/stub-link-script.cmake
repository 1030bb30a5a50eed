# The stub's linker script: the linker's own, with the constants in the
# section of the import tables. Each section costs the image its last
# file-aligned block half-used, and that section is writable, as the
# import address table must be for the oldest loaders. The exact places of
# the import directory and address table are marked for the linker, which
# would otherwise find them only in a section named after them.
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-prog-name=ld
  OUTPUT_VARIABLE stub_ld OUTPUT_STRIP_TRAILING_WHITESPACE)
execute_process(COMMAND ${stub_ld} --verbose OUTPUT_VARIABLE script RESULT_VARIABLE failed)
set(rule "==================================================")
string(FIND "${script}" "${rule}" open)
string(FIND "${script}" "${rule}" close REVERSE)
set(rdata_inputs "*(.rdata)\n\t     *(SORT(.rdata$*))")
string(FIND "${script}" "${rdata_inputs}" rdata_at)
string(FIND "${script}" "KEEP (SORT(*)(.idata$7))" idata_end)
if(failed OR open EQUAL close OR rdata_at EQUAL -1 OR idata_end EQUAL -1)
  message(FATAL_ERROR "${stub_ld} gave no default script of the expected form")
endif()
string(LENGTH "${rule}" rule_length)
math(EXPR open "${open} + ${rule_length}")
math(EXPR length "${close} - ${open}")
string(SUBSTRING "${script}" ${open} ${length} script)
string(REPLACE "${rdata_inputs}" "" script "${script}")
foreach(part 2 4 5 6)
  set(mark "\".idata$${part}\" = ABSOLUTE(.) - __image_base__;\n    ")
  string(REPLACE "KEEP (SORT(*)(.idata$${part}))" "${mark}KEEP (SORT(*)(.idata$${part}))"
    script "${script}")
  string(REPLACE "\n    SORT(*)(.idata$${part})" "\n    ${mark}SORT(*)(.idata$${part})"
    script "${script}")
endforeach()
string(REPLACE "KEEP (SORT(*)(.idata$7))" "KEEP (SORT(*)(.idata$7))\n    ${rdata_inputs}"
  script "${script}")
set(VL_STUB_LINK_SCRIPT ${CMAKE_BINARY_DIR}/stub.ld)
file(WRITE ${VL_STUB_LINK_SCRIPT} "${script}")
