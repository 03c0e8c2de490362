# SPDX-License-Identifier: GPL-3.0-or-later
# The layering check: lower layers include nothing from upper ones.
#   cmake -DSOURCE_DIR=<source tree> -P cmake/CheckLayering.cmake
# Prints every include that points the wrong way and fails if there is one.
# Run by `make check-layering` (part of `make test`) and as the ctest test "layering".

# One row per folder, "folder: what its files (subfolders included) may not include":
#   name    any header under that folder of ours
#   OURS    any header of ours outside the row's own folder
#   QT      any Qt header
# From the bottom up: how files are read and saved (below everything), the
# band plan's file, the board (device, bus, tuning), the panel's model, the
# protocol and signal processing, sound, the operator's tools, the receiver,
# the receiver without a window, the web receiver, then its fronts (rig-control
# server, the SoapySDR module, band view, the window's program, the Windows
# window's program, quendalctl) and the ExtIO library over the board.
# Rows for folders that do not exist yet are skipped.
set(above_tuning "bandplan panel rigctl dsp audio operating receiver headless web remote soapy band ui win32 cli extio")
set(layer_rules
    "files:     OURS QT"
    "bandplan:  device bus tuning panel rigctl dsp audio operating receiver headless web remote soapy band ui win32 cli extio QT"
    "device:    bus tuning ${above_tuning} QT"
    "bus:       tuning ${above_tuning} QT"
    "tuning:    ${above_tuning} QT"
    "panel:     bandplan rigctl dsp audio operating receiver headless web remote soapy band ui win32 cli extio QT"
    "rigctl:    OURS QT"
    "dsp:       device bus tuning bandplan panel rigctl audio operating receiver headless web remote soapy band ui win32 cli extio QT"
    "audio:     device bus tuning bandplan panel rigctl operating receiver headless web remote soapy band ui win32 cli extio"
    "operating: device bus tuning panel rigctl audio receiver headless web remote soapy band ui win32 cli extio"
    "receiver:  rigctl headless web remote soapy band ui win32 cli extio"
    "headless:  rigctl audio operating web remote soapy band ui win32 cli extio"
    "web:       rigctl operating remote soapy band ui win32 cli extio"
    "remote:    audio soapy band ui win32 cli extio"
    "soapy:     bandplan panel rigctl operating receiver headless web remote band ui win32 cli extio QT"
    "band:      rigctl headless web remote soapy ui win32 cli extio"
    "ui:        headless soapy win32 cli extio"
    "win32:     bandplan rigctl dsp audio operating receiver headless web remote soapy band ui cli extio QT"
    "cli:       panel audio operating receiver web soapy band ui win32 extio QT"
    "extio:     bandplan panel rigctl dsp audio operating receiver headless web remote soapy band ui win32 cli QT"
)

if(NOT SOURCE_DIR)
    message(FATAL_ERROR "usage: cmake -DSOURCE_DIR=<source tree> -P CheckLayering.cmake")
endif()
get_filename_component(SOURCE_DIR "${SOURCE_DIR}" ABSOLUTE)

# Where an include lands: the including file's folder first, then the tree's
# root (the include path of every target); relative to the root, or empty for
# a header from outside (the system, Qt, other libraries).
function(resolve_include including_dir header result)
    foreach(base IN ITEMS "${including_dir}" "${SOURCE_DIR}")
        get_filename_component(candidate "${header}" ABSOLUTE BASE_DIR "${base}")
        if(EXISTS "${candidate}")
            file(RELATIVE_PATH relative "${SOURCE_DIR}" "${candidate}")
            if(NOT relative MATCHES "^\\.\\./")
                set(${result} "${relative}" PARENT_SCOPE)
                return()
            endif()
        endif()
    endforeach()
    # A header of ours that does not exist is still ours.
    string(REGEX MATCH "^[^/]+" first "${header}")
    if(header MATCHES "/" AND IS_DIRECTORY "${SOURCE_DIR}/${first}")
        set(${result} "${header}" PARENT_SCOPE)
    else()
        set(${result} "" PARENT_SCOPE)
    endif()
endfunction()

# Whether `header` (as written) or `ours` (where it lands) breaks `forbidden`.
function(breaks forbidden folder header ours result)
    set(hit FALSE)
    if(forbidden STREQUAL "QT")
        if(NOT ours AND header MATCHES "^(Q[A-Za-z0-9]+|Qt[A-Za-z0-9]*/.+|q[a-z0-9_]+\\.h)$")
            set(hit TRUE)
        endif()
    elseif(forbidden STREQUAL "OURS")
        if(ours AND NOT ours MATCHES "^${folder}/")
            set(hit TRUE)
        endif()
    elseif(forbidden MATCHES "^(.+)/\\*$")
        if(ours MATCHES "^${CMAKE_MATCH_1}/[^/]+$")
            set(hit TRUE)
        endif()
    elseif(ours MATCHES "^${forbidden}/")
        set(hit TRUE)
    endif()
    set(${result} ${hit} PARENT_SCOPE)
endfunction()

set(violations "")
foreach(rule IN LISTS layer_rules)
    string(REGEX MATCH "^([^:]+):(.*)$" matched "${rule}")
    set(folder "${CMAKE_MATCH_1}")
    string(STRIP "${CMAKE_MATCH_2}" forbidden_text)
    separate_arguments(forbidden_list UNIX_COMMAND "${forbidden_text}")
    if(NOT IS_DIRECTORY "${SOURCE_DIR}/${folder}")
        continue()
    endif()
    file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE "${SOURCE_DIR}"
         "${SOURCE_DIR}/${folder}/*.cpp" "${SOURCE_DIR}/${folder}/*.hpp"
         "${SOURCE_DIR}/${folder}/*.h" "${SOURCE_DIR}/${folder}/*.cc")
    list(SORT files)
    foreach(file IN LISTS files)
        get_filename_component(file_dir "${SOURCE_DIR}/${file}" DIRECTORY)
        file(STRINGS "${SOURCE_DIR}/${file}" lines REGEX "^[ \t]*#[ \t]*include")
        foreach(line IN LISTS lines)
            if(NOT line MATCHES "^[ \t]*#[ \t]*include[ \t]*[<\"]([^>\"]+)[>\"]")
                continue()
            endif()
            set(header "${CMAKE_MATCH_1}")
            resolve_include("${file_dir}" "${header}" ours)
            foreach(forbidden IN LISTS forbidden_list)
                breaks("${forbidden}" "${folder}" "${header}" "${ours}" hit)
                if(hit)
                    if(forbidden STREQUAL "QT")
                        set(what "Qt")
                    elseif(forbidden STREQUAL "OURS")
                        set(what "anything of ours outside ${folder}/")
                    elseif(forbidden MATCHES "\\*$")
                        set(what "${forbidden}")
                    else()
                        set(what "${forbidden}/")
                    endif()
                    list(APPEND violations
                         "${file}: includes ${header} (${folder}/ may not include ${what})")
                endif()
            endforeach()
        endforeach()
    endforeach()
endforeach()

if(violations)
    list(LENGTH violations count)
    list(JOIN violations "\n" text)
    message("${text}")
    message(FATAL_ERROR "layering: ${count} include(s) point the wrong way")
endif()
message(STATUS "layering: every include points down")
