# Builds the Debian package with CPack (as scripts/package.sh does) and checks
# its name, its contents list and its dependencies.
# -DBUILD_DIR=… -DWORK=… -DEXPECTED=installed_files.txt -DVERSION=…
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE ${WORK})
execute_process(COMMAND ${CMAKE_CPACK_COMMAND} --config ${BUILD_DIR}/CPackConfig.cmake -B ${WORK}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cpack failed (${rc}):\n${out}${err}")
endif()
set(deb ${WORK}/kivra_${VERSION}_amd64.deb)
if(NOT EXISTS ${deb})
  file(GLOB made ${WORK}/*.deb)
  message(FATAL_ERROR "no ${deb}; cpack made: ${made}")
endif()

execute_process(COMMAND dpkg-deb --contents ${deb} RESULT_VARIABLE rc OUTPUT_VARIABLE listing)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "dpkg-deb --contents failed")
endif()
# Lines: "-rwxr-xr-x root/root 123 2026-01-01 00:00 ./usr/bin/kivra"; keep the files.
string(REPLACE "\n" ";" lines "${listing}")
set(files)
foreach(line ${lines})
  if(line MATCHES "^-.* \\./usr/(.*)$")
    list(APPEND files ${CMAKE_MATCH_1})
  endif()
endforeach()
list(SORT files)
file(STRINGS ${EXPECTED} expected)
list(SORT expected)
if(NOT files STREQUAL expected)
  message(FATAL_ERROR "the package holds:\n${listing}\nexpected under ./usr/: ${expected}")
endif()

execute_process(COMMAND dpkg-deb --field ${deb} Package Version Architecture Depends OUTPUT_VARIABLE fields)
foreach(want "Package: kivra" "Version: ${VERSION}" "Architecture: amd64" "libqt6webenginewidgets6" "libqt6widgets6"
             "libzip4" "libstdc++6" "libqt6svg6" "fonts-inter" "fonts-material-design-icons-iconfont")
  string(FIND "${fields}" "${want}" at)
  if(at LESS 0)
    message(FATAL_ERROR "the package's fields lack \"${want}\":\n${fields}")
  endif()
endforeach()
file(REMOVE_RECURSE ${WORK})
