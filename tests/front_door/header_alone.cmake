# Preprocesses seal/public/seal.h alone and fails, naming the header, when it reaches a
# header of the seal library outside seal/public/.
execute_process(COMMAND ${COMPILER} -std=c++20 -I${TOP} -E -H ${SOURCE} -o /dev/null
                RESULT_VARIABLE result ERROR_VARIABLE included)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "seal/public/seal.h does not preprocess alone:\n${included}")
endif()
string(REGEX MATCHALL "[^\n]*/seal/[a-z_]+/[^\n]*" reached "${included}")
set(count 0)
foreach(line ${reached})
  if(NOT line MATCHES "/seal/public/")
    message(SEND_ERROR "seal/public/seal.h reaches an inside header:${line}")
  endif()
  math(EXPR count "${count} + 1")
endforeach()
if(count EQUAL 0)
  message(FATAL_ERROR "no seal header was seen: the check reads nothing")
endif()
