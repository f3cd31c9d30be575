# Stages the template folder plus the pinned three library and the player scripts,
# minified with esbuild, and zips it with a fixed time stamp, so the same sources
# always give the same archive.
file(REMOVE_RECURSE ${STAGE})
file(COPY ${SOURCE}/ DESTINATION ${STAGE})
file(MAKE_DIRECTORY ${STAGE}/lib/three ${STAGE}/lib/kivra)
file(COPY ${THREE}/LICENSE DESTINATION ${STAGE}/lib/three)

function(minify)
  execute_process(COMMAND ${ESBUILD} ${ARGN} --minify --legal-comments=none --log-level=warning
                  RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "esbuild failed: ${ARGN}")
  endif()
endfunction()
# three in two parts that share one file: three.min.js, what the page's own scripts use
# (loaded before the first picture), and three.all.js, the rest, loaded after it; both
# fill the global THREE. Modules, so that the rest reuses the classes of the first part.
minify(three.min=${PLAYER}/three_player.js three.all=${PLAYER}/three_all.js --bundle --splitting
       --format=esm --target=es2020 --chunk-names=three.shared --outdir=${STAGE}/lib/three)
# The tour player (src/main.js and what it imports) as one module, player.js, and the parts
# only some tours use as modules of their own, loaded when needed: the walk through 3D
# scenes and the tour map. The player's modules import 'three', which is the page's
# global THREE here (src/three.js).
minify(player=${PLAYER}/src/main.js walk=${PLAYER}/src/walk_entry.js tour_map=${PLAYER}/src/tour_map.js
       --bundle --format=esm --target=es2020 --alias:three=${PLAYER}/src/three.js --outdir=${STAGE}/lib/kivra)

file(GLOB_RECURSE entries RELATIVE ${STAGE} ${STAGE}/*)
list(SORT entries)
execute_process(
  COMMAND ${CMAKE_COMMAND} -E tar cf ${OUTPUT} --format=zip "--mtime=2024-01-01 00:00:00 UTC" -- ${entries}
  WORKING_DIRECTORY ${STAGE}
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "could not pack ${OUTPUT}")
endif()
