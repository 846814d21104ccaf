# Writes OUTPUT, a header defining QUORVEX_SOURCE_REVISION as the output of
# git describe --always --dirty in SOURCE_DIR, or "unknown". Run at every build; the header is
# replaced only when the revision changed, so nothing is recompiled otherwise.
execute_process(
  COMMAND git -C ${SOURCE_DIR} describe --always --dirty
  OUTPUT_VARIABLE revision
  OUTPUT_STRIP_TRAILING_WHITESPACE
  RESULT_VARIABLE status
  ERROR_QUIET)
if(NOT status EQUAL 0 OR revision STREQUAL "")
  set(revision "unknown")
endif()
file(WRITE ${OUTPUT}.new "#define QUORVEX_SOURCE_REVISION \"${revision}\"\n")
configure_file(${OUTPUT}.new ${OUTPUT} COPYONLY)
file(REMOVE ${OUTPUT}.new)
