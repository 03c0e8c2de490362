# SPDX-License-Identifier: GPL-3.0-or-later
# Writes the page's files into a C++ source as byte arrays, so that the program
# serves them without reading anything from disk:
#   cmake -DOUTPUT=<file.cpp> -DPAGE_DIR=<dir> -DFILES="a;b" -P EmbedPage.cmake
set(entries "")
set(arrays "")
set(index 0)
foreach(name IN LISTS FILES)
    file(READ "${PAGE_DIR}/${name}" content HEX)
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${content}")
    string(LENGTH "${content}" hex_length)
    math(EXPR length "${hex_length} / 2")
    string(APPEND arrays "constexpr unsigned char kFile${index}[] = {${bytes}0};\n")
    string(APPEND entries "    {\"${name}\", {reinterpret_cast<const char*>(kFile${index}), ${length}}},\n")
    math(EXPR index "${index} + 1")
endforeach()
file(WRITE "${OUTPUT}.new" "// Generated from web/page by web/EmbedPage.cmake.
#include \"web/PageFiles.hpp\"

namespace quendal::web {
namespace {
${arrays}
}  // namespace

std::span<const PageFile> PageFiles() {
    static const PageFile kFiles[] = {
${entries}    };
    return kFiles;
}

}  // namespace quendal::web
")
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")
