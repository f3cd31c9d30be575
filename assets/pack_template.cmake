# Stages the template folder plus the pinned three library and zips it with a
# fixed time stamp, so the same sources always give the same archive.
file(REMOVE_RECURSE ${STAGE})
file(COPY ${SOURCE}/ DESTINATION ${STAGE})
file(MAKE_DIRECTORY ${STAGE}/lib/three)
file(COPY ${THREE}/build/three.module.js ${THREE}/build/three.core.js ${THREE}/LICENSE
     DESTINATION ${STAGE}/lib/three)
file(GLOB_RECURSE entries RELATIVE ${STAGE} ${STAGE}/*)
list(SORT entries)
execute_process(
  COMMAND ${CMAKE_COMMAND} -E tar cf ${OUTPUT} --format=zip "--mtime=2024-01-01 00:00:00 UTC" -- ${entries}
  WORKING_DIRECTORY ${STAGE}
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "could not pack ${OUTPUT}")
endif()
