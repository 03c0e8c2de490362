// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The CSV reader and writer live in files/, so that programs without Qt read
// the same files; the operator's files use them by these names.
#include "files/Csv.hpp"

namespace quendal::operating {

using files::CsvField;
using files::CsvLine;
using files::CsvRecord;
using files::ReadCsv;
using files::Trimmed;

}  // namespace quendal::operating
