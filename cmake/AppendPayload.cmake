# Writes the shipped setup program: the linked program, the payload archive, then the trailer that
# setup/Payload.h reads (the archive's length as 20 decimal digits with leading zeros, its SHA-256 as
# 64 lower-case hexadecimal digits, then the 16-character marker "norvo-payload-v2").
#   cmake -DPROGRAM=<linked setup> -DARCHIVE=<zip> -DOUTPUT=<setup> -P AppendPayload.cmake
file(SIZE ${ARCHIVE} archiveBytes)
string(LENGTH "${archiveBytes}" digits)
math(EXPR padding "20 - ${digits}")
string(REPEAT "0" ${padding} zeros)
file(SHA256 ${ARCHIVE} archiveDigest)
file(WRITE ${OUTPUT}.trailer "${zeros}${archiveBytes}${archiveDigest}norvo-payload-v2")

execute_process(COMMAND ${CMAKE_COMMAND} -E cat ${PROGRAM} ${ARCHIVE} ${OUTPUT}.trailer
    OUTPUT_FILE ${OUTPUT}.partial
    RESULT_VARIABLE result)
file(REMOVE ${OUTPUT}.trailer)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "Could not write the setup program ${OUTPUT}: ${result}")
endif()
file(CHMOD ${OUTPUT}.partial FILE_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
file(RENAME ${OUTPUT}.partial ${OUTPUT})
