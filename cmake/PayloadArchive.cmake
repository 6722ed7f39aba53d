# Stages the setup's payload and packs it as a ZIP archive (files deflated, folder entries stored, every
# entry with its file's modification time and mode).
#   cmake -DFILES=PayloadFiles.cmake -DSTAGE=<folder> -DARCHIVE=<zip> -P PayloadArchive.cmake
# FILES sets qln_payload_bundle (the VST3 bundle folder), qln_payload_standalone (the program) and
# qln_payload_app_files (pairs: path below App/, source file).
include(${FILES})

file(REMOVE_RECURSE ${STAGE})
file(MAKE_DIRECTORY ${STAGE}/VST3 ${STAGE}/App ${STAGE}/incoming)

# file(COPY) keeps each file's time and permissions: the setup's unchanged test compares the times, and
# the program must stay executable.
file(COPY ${qln_payload_bundle} DESTINATION ${STAGE}/VST3)
file(COPY ${qln_payload_standalone} DESTINATION ${STAGE}/App)

list(LENGTH qln_payload_app_files count)
math(EXPR last "${count} - 1")
foreach(index RANGE 0 ${last} 2)
    math(EXPR sourceIndex "${index} + 1")
    list(GET qln_payload_app_files ${index} path)
    list(GET qln_payload_app_files ${sourceIndex} source)
    get_filename_component(sourceName ${source} NAME)
    get_filename_component(folder "${STAGE}/App/${path}" DIRECTORY)
    file(MAKE_DIRECTORY ${folder})
    file(COPY ${source} DESTINATION ${STAGE}/incoming)
    file(RENAME ${STAGE}/incoming/${sourceName} "${STAGE}/App/${path}")
endforeach()
file(REMOVE_RECURSE ${STAGE}/incoming)

file(REMOVE ${ARCHIVE}.partial)
execute_process(COMMAND ${CMAKE_COMMAND} -E tar cf ${ARCHIVE}.partial --format=zip -- VST3 App
    WORKING_DIRECTORY ${STAGE}
    RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "Could not pack the payload archive ${ARCHIVE}: ${result}")
endif()
file(RENAME ${ARCHIVE}.partial ${ARCHIVE})
