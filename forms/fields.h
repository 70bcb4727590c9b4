// Field makers for the record editors' pages: each edits a member of the
// record on screen in place.
#pragma once

#include <cstdint>
#include <string>

#include "forms/page.h"
#include "global/bitmap.h"
#include "global/text.h"

namespace cvn::forms {

inline FieldSpec text_field(int column, int row, std::string label, std::string& value, TextRules rules) {
    FieldSpec fs;
    fs.column = column;
    fs.row = row;
    fs.label = std::move(label);
    fs.shown = [&value] { return value; };
    fs.edit = [&value, rules](Form& f, int r, int c) { value = edit_text(f, value, r, c, rules); };
    return fs;
}

template <class T>
FieldSpec number_field(int column, int row, std::string label, T& value, int width, std::int32_t lowest,
                       std::int32_t highest) {
    FieldSpec fs;
    fs.column = column;
    fs.row = row;
    fs.label = std::move(label);
    fs.shown = [&value] { return int_to_text(value); };
    fs.edit = [&value, width, lowest, highest](Form& f, int r, int c) {
        value = static_cast<T>(EDIT_NUMBER(f, static_cast<std::int32_t>(value), width, r, c, lowest, highest));
    };
    return fs;
}

// Bit `bit` (from 1) of a flag byte, as YES/NO.
inline FieldSpec flag_field(int column, int row, std::string label, std::uint8_t& flags, int bit) {
    FieldSpec fs;
    fs.column = column;
    fs.row = row;
    fs.label = std::move(label);
    fs.shown = [&flags, bit] { return std::string(byte_flag(flags, bit) ? "YES" : "NO"); };
    fs.edit = [&flags, bit](Form& f, int r, int c) {
        set_byte_flag(flags, bit, EDIT_YES_NO(f, byte_flag(flags, bit), r, c));
    };
    return fs;
}

// The record number: changing it ends the record (the editor then jumps).
inline FieldSpec record_number_field(int column, int row, std::string label, long& number, int width,
                                     std::int32_t lowest, std::int32_t highest) {
    return number_field(column, row, std::move(label), number, width, lowest, highest);
}

}  // namespace cvn::forms
