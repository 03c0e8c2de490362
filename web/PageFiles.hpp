// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <span>
#include <string_view>

namespace quendal::web {

// One of the page's files, built into the program.
struct PageFile {
    std::string_view name;  // e.g. "index.html"
    std::string_view content;
};

std::span<const PageFile> PageFiles();

}  // namespace quendal::web
