// SPDX-License-Identifier: GPL-3.0-or-later
#include "files/Csv.hpp"

namespace quendal::files {
namespace {

// The index just past the line that `at` lies on (past its LF), or the end.
std::size_t NextLine(std::string_view text, std::size_t at) {
    // An LF at `at` itself ends this line, giving `at` + 1. A last line without an LF gives
    // text.size(), which ends the loop in ReadCsv.
    const std::size_t end = text.find('\n', at);
    return end == std::string_view::npos ? text.size() : end + 1;
}

// Counts LFs alone, so a CRLF is one line and a lone CR is none, in step with NextLine.
int LinesIn(std::string_view text) {
    int lines = 0;
    for (const char c : text) {
        lines += c == '\n' ? 1 : 0;
    }
    return lines;
}

// A CR ends a line only right before an LF or as the last character; anywhere else it is field
// data. A false result also means `at` is inside the text, so callers may then read text[at].
bool IsLineEnd(std::string_view text, std::size_t at) {
    return at >= text.size() || text[at] == '\n' ||
           (text[at] == '\r' && (at + 1 == text.size() || text[at + 1] == '\n'));
}

// Past the line end at `at` (LF, CRLF, a lone CR at the end, or the end).
std::size_t PastLineEnd(std::string_view text, std::size_t at) {
    if (at < text.size() && text[at] == '\r') {
        ++at;
    }
    if (at < text.size() && text[at] == '\n') {
        ++at;
    }
    return at;
}

}  // namespace

std::vector<CsvRecord> ReadCsv(std::string_view text, bool comments, char separator) {
    std::vector<CsvRecord> records;
    std::size_t at = 0;
    // substr cuts to what is there, so a text shorter than three bytes is safe here.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") {
        at = 3;
    }
    int line = 1;
    while (at < text.size()) {
        const std::size_t start = at;
        // Looks ahead without moving `at`, so the leading spaces of a line that is not blank stay
        // in its first field.
        std::size_t blank = at;
        while (blank < text.size() && (text[blank] == ' ' || text[blank] == '\t')) {
            ++blank;
        }
        // The '#' must be the line's very first character: " #x" is a record. With a tab as
        // separator, a line of tabs alone counts as blank.
        if (IsLineEnd(text, blank) || (comments && text[at] == '#')) {
            at = NextLine(text, at);
            ++line;
            continue;
        }
        CsvRecord record;
        record.line = line;
        std::string field;
        bool done = false;
        // One field per pass. After a separator at the end of a line the next pass reads nothing
        // and stores an empty field, so "a," gives two fields.
        while (!done) {
            if (at < text.size() && text[at] == '"') {
                // A quoted field, up to its closing quote.
                ++at;
                bool closed = false;
                while (at < text.size()) {
                    if (text[at] == '"') {
                        // A doubled quote stands for one and the field goes on: "a""b" in the text
                        // gives a"b.
                        if (at + 1 < text.size() && text[at + 1] == '"') {
                            field += '"';
                            at += 2;
                            continue;
                        }
                        ++at;
                        closed = true;
                        break;
                    }
                    field += text[at++];
                }
                if (!closed) {
                    record.error = "a quote is opened and never closed";
                    break;
                }
                // Even a space between the closing quote and the separator is a fault. The line
                // end is tested first, which keeps text[at] in range.
                if (!IsLineEnd(text, at) && text[at] != separator) {
                    record.error = "text after a closing quote";
                    break;
                }
            } else {
                while (!IsLineEnd(text, at) && text[at] != separator) {
                    if (text[at] == '"') {
                        record.error = "a quote inside a field that does not start with one";
                        break;
                    }
                    field += text[at++];
                }
                // The break above leaves only the inner loop; this one leaves the record before
                // its partial field is stored.
                if (!record.error.empty()) {
                    break;
                }
            }
            record.fields.push_back(std::move(field));
            // A moved-from string has no specified content, so it is cleared before the next
            // field.
            field.clear();
            if (IsLineEnd(text, at)) {
                at = PastLineEnd(text, at);
                done = true;
            } else {
                ++at;  // the separator
            }
        }
        if (!record.error.empty()) {
            // Go on at the line after the one the record started on.
            record.fields.clear();
            // An unclosed quote has read to the end of the text; going back to `start` lets the
            // lines after the first be read as records of their own.
            at = NextLine(text, start);
            ++line;
        } else {
            line += LinesIn(text.substr(start, at - start));
        }
        records.push_back(std::move(record));
    }
    return records;
}

// Both ',' and ';' call for quotes, so the field reads back whole with either as separator.
std::string CsvField(std::string_view field) {
    const bool quote =
        field.find_first_of(",;\"\r\n") != std::string_view::npos ||
        (!field.empty() && (field.front() == ' ' || field.front() == '\t' || field.back() == ' ' ||
                            field.back() == '\t' || field.front() == '#'));
    if (!quote) {
        return std::string(field);
    }
    std::string quoted = "\"";
    for (const char c : field) {
        if (c == '"') {
            quoted += '"';
        }
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

// Joins with a comma, the default separator of ReadCsv; no fields at all give a bare LF.
std::string CsvLine(std::span<const std::string> fields) {
    std::string line;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0) {
            line += ',';
        }
        line += CsvField(fields[i]);
    }
    line += '\n';
    return line;
}

// The result is a view into `text` and lives no longer than its characters. Line breaks are not
// trimmed.
std::string_view Trimmed(std::string_view text) {
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
        return {};
    }
    const std::size_t last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

}  // namespace quendal::files
