// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quendal::files {

// One record of a CSV text, or why it could not be read.
struct CsvRecord {
    int line = 0;  // the line (from 1) the record starts on
    std::vector<std::string> fields;
    std::string error;  // empty when the fields are good
};

// Splits a CSV text (RFC 4180) into records: fields separated by `separator`,
// a field in double quotes may hold separators, doubled quotes and line
// breaks. Lines end with LF or CRLF; a UTF-8 byte order mark at the start is
// skipped; blank lines give no record, nor do lines starting with '#' when
// `comments` is set. A quoting fault (a quote inside an unquoted field, text
// after a closing quote, a quote never closed) gives a record with an error
// and reading goes on at the next line, so one fault costs one record.
std::vector<CsvRecord> ReadCsv(std::string_view text, bool comments = false, char separator = ',');

// A field as CSV writes it: quoted when it holds a separator, a quote, a line
// break, spaces at either end or a leading '#'; quotes doubled.
std::string CsvField(std::string_view field);

// The fields as one line, ended by LF.
std::string CsvLine(std::span<const std::string> fields);

// The text without spaces and tabs at either end.
std::string_view Trimmed(std::string_view text);

}  // namespace quendal::files
