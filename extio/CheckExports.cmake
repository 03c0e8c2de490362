# SPDX-License-Identifier: GPL-3.0-or-later
# Checks that the ExtIO library exports the calls under the plain names hosts
# look up (InitHW, not InitHW@12 or _InitHW@12), for the 32-bit build, whose
# host test wine cannot run here:
#   cmake -DLIBRARY=<dll> -DOBJDUMP=<objdump> -P extio/CheckExports.cmake
set(expected InitHW OpenHW StartHW StartHW64 StopHW CloseHW SetHWLO SetHWLO64 GetHWLO GetHWLO64
             GetStatus SetCallback GetAttenuators GetActualAttIdx SetAttenuator
             ExtIoGetSetting ExtIoSetSetting)
execute_process(COMMAND ${OBJDUMP} -p ${LIBRARY} OUTPUT_VARIABLE dump RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "${OBJDUMP} cannot read ${LIBRARY}")
endif()
# The names are the rows "[n] name" under the "[Ordinal/Name Pointer] Table" heading.
string(FIND "${dump}" "[Ordinal/Name Pointer] Table" start)
if(start EQUAL -1)
    message(FATAL_ERROR "${LIBRARY} exports nothing")
endif()
string(SUBSTRING "${dump}" ${start} -1 table)
string(REGEX REPLACE "\n[ \t]*\n.*$" "" table "${table}")
string(REGEX MATCHALL "\\[ *[0-9]+\\] [^\n]+" rows "${table}")
set(exported "")
foreach(row IN LISTS rows)
    string(REGEX REPLACE "^\\[ *[0-9]+\\] " "" name "${row}")
    string(STRIP "${name}" name)
    list(APPEND exported ${name})
endforeach()
list(SORT exported)
set(wanted ${expected})
list(SORT wanted)
if(NOT exported STREQUAL wanted)
    message(FATAL_ERROR "${LIBRARY} exports: ${exported}\nexpected exactly: ${wanted}")
endif()
list(LENGTH exported count)
message(STATUS "${LIBRARY}: the ${count} ExtIO calls under their plain names")
