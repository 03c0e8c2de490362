# SPDX-License-Identifier: GPL-3.0-or-later
# GoogleTest for cross builds: no package is built for the target, so build it
# from the sources of Debian's googletest package, with the compiler's defaults
# rather than the project's warnings-as-errors.
set(QUENDAL_GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest sources")
if(NOT TARGET GTest::gtest)
    get_directory_property(_quendal_options COMPILE_OPTIONS)
    set_directory_properties(PROPERTIES COMPILE_OPTIONS "")
    set(BUILD_GMOCK ON)
    set(INSTALL_GTEST OFF)
    add_subdirectory(${QUENDAL_GTEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
    set_directory_properties(PROPERTIES COMPILE_OPTIONS "${_quendal_options}")
endif()
set(GTest_FOUND TRUE)
