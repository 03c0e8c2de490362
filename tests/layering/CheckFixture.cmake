# SPDX-License-Identifier: GPL-3.0-or-later
# The layering check run on a small tree that breaks each kind of rule once
# beside includes that are allowed: it must fail and name exactly the breaches.
#   cmake -DCHECK=<CheckLayering.cmake> -DFIXTURE=<tree> -DEXPECTED=<file> -P CheckFixture.cmake
execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${FIXTURE} -P ${CHECK}
                RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(status EQUAL 0)
    message(FATAL_ERROR "the check passed a tree that breaks the rules:\n${output}")
endif()
string(REGEX MATCHALL "[^\n]+: includes [^\n]+" found "${output}")
file(STRINGS ${EXPECTED} expected)
if(NOT found STREQUAL expected)
    list(JOIN found "\n" found_text)
    list(JOIN expected "\n" expected_text)
    message(FATAL_ERROR "expected:\n${expected_text}\nfound:\n${found_text}")
endif()
message(STATUS "the check names every breach of the fixture and nothing else")
