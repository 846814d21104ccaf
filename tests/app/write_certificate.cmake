# Writes a real certificate with the tool itself, for the tests of tests/app/output/certificate_test.cpp:
#   cmake -DQUORVEX=<binary> -DBASE=<a> -DTOLERANCE=<t> -DOUT=<stem> -P write_certificate.cmake
# runs `quorvex --enclose --base a --tolerance t --threads 2 --certificate stem.cbor --json
# stem.json` with no input for its final prompt, and keeps its report in stem.txt.
foreach(name QUORVEX BASE TOLERANCE OUT)
  if(NOT DEFINED ${name})
    message(FATAL_ERROR "${name} is not set")
  endif()
endforeach()
get_filename_component(directory ${OUT} DIRECTORY)
file(MAKE_DIRECTORY ${directory})
file(REMOVE ${OUT}.cbor ${OUT}.json ${OUT}.txt)
execute_process(
  COMMAND ${QUORVEX} --enclose --base ${BASE} --tolerance ${TOLERANCE} --threads 2
          --certificate ${OUT}.cbor --json ${OUT}.json
  INPUT_FILE /dev/null
  OUTPUT_FILE ${OUT}.txt
  ERROR_VARIABLE errors
  RESULT_VARIABLE code)
if(NOT code EQUAL 0)
  message(FATAL_ERROR "quorvex ended with ${code}: ${errors}")
endif()
