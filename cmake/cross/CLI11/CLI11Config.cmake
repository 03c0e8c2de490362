# SPDX-License-Identifier: GPL-3.0-or-later
# CLI11 for cross builds: the build machine's header-only package, seen through a
# folder that holds nothing but its headers, so that no other host header leaks in.
set(_quendal_cli11_headers ${CMAKE_BINARY_DIR}/cross-include/cli11)
if(NOT EXISTS ${_quendal_cli11_headers}/CLI/CLI.hpp)
    file(MAKE_DIRECTORY ${_quendal_cli11_headers})
    file(CREATE_LINK /usr/include/CLI ${_quendal_cli11_headers}/CLI SYMBOLIC)
endif()
if(NOT TARGET CLI11::CLI11)
    add_library(CLI11::CLI11 INTERFACE IMPORTED)
    set_target_properties(CLI11::CLI11 PROPERTIES INTERFACE_INCLUDE_DIRECTORIES
                                                  ${_quendal_cli11_headers})
endif()
set(CLI11_FOUND TRUE)
