# cmake --install into a fresh prefix, then check what landed there as a desktop
# would see it: exactly the listed files, icons of the size their folder names,
# a launcher and metainfo that the freedesktop validators accept, and an
# executable that finds its library from the installed place alone.
# -DBUILD_DIR=… -DWORK=… -DEXPECTED=installed_files.txt
cmake_minimum_required(VERSION 3.25)
set(prefix ${WORK}/prefix)
file(REMOVE_RECURSE ${WORK})

execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (${rc}):\n${out}${err}")
endif()

file(GLOB_RECURSE installed LIST_DIRECTORIES false RELATIVE ${prefix} ${prefix}/*)
list(SORT installed)
file(STRINGS ${EXPECTED} expected)
list(SORT expected)
if(NOT installed STREQUAL expected)
  set(extra ${installed})
  list(REMOVE_ITEM extra ${expected})
  set(missing ${expected})
  list(REMOVE_ITEM missing ${installed})
  message(FATAL_ERROR "installed tree differs from ${EXPECTED}\n  not installed: ${missing}\n  unexpected: ${extra}")
endif()

# Each PNG is as wide and as high as its folder says (PNG header: width and height at byte 16).
foreach(f ${installed})
  if(f MATCHES "/([0-9]+)x([0-9]+)/apps/.*\\.png$")
    set(want ${CMAKE_MATCH_1})
    file(READ ${prefix}/${f} header LIMIT 24 HEX)
    string(SUBSTRING "${header}" 32 8 w)
    string(SUBSTRING "${header}" 40 8 h)
    math(EXPR w "0x${w}")
    math(EXPR h "0x${h}")
    if(NOT w EQUAL want OR NOT h EQUAL want)
      message(FATAL_ERROR "${f} is ${w} x ${h}, not ${want} x ${want}")
    endif()
  endif()
endforeach()

find_program(DESKTOP_FILE_VALIDATE desktop-file-validate REQUIRED)
find_program(APPSTREAMCLI appstreamcli REQUIRED)
execute_process(COMMAND ${DESKTOP_FILE_VALIDATE} ${prefix}/share/applications/org.kivra.Kivra.desktop
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0 OR NOT "${out}${err}" STREQUAL "")
  message(FATAL_ERROR "desktop-file-validate:\n${out}${err}")
endif()
execute_process(COMMAND ${APPSTREAMCLI} validate --no-net --explain ${prefix}/share/metainfo/org.kivra.Kivra.metainfo.xml
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "appstreamcli validate:\n${out}${err}")
endif()

file(READ ${prefix}/share/applications/org.kivra.Kivra.desktop desktop)
foreach(line "Exec=kivra %f" "Icon=org.kivra.Kivra" "Categories=Graphics;Photography;")
  string(FIND "${desktop}" "${line}\n" at)
  if(at LESS 0)
    message(FATAL_ERROR "the launcher lacks the line \"${line}\"")
  endif()
endforeach()

# The installed executable runs with nothing but its own RUNPATH to find libkivra_app.
execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=LD_LIBRARY_PATH ${prefix}/bin/kivra --version
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0 OR NOT out MATCHES "^kivra [0-9]+\\.[0-9]+\\.[0-9]+")
  message(FATAL_ERROR "installed kivra --version failed (${rc}):\n${out}${err}")
endif()
file(REMOVE_RECURSE ${WORK})
