#include "tests/support/terminal_model.h"

#include <algorithm>
#include <cstdlib>

namespace cvn::test {

TerminalModel::TerminalModel(int rows, int cols) : rows_(rows), cols_(cols) { clear(); }

void TerminalModel::clear() {
    cells_.assign(static_cast<std::size_t>(rows_), std::vector<std::string>(static_cast<std::size_t>(cols_), " "));
}

void TerminalModel::put(std::string glyph) {
    if (x_ > cols_) {
        x_ = 1;
        if (y_ < rows_) ++y_;
    }
    cells_[static_cast<std::size_t>(y_ - 1)][static_cast<std::size_t>(x_ - 1)] = std::move(glyph);
    ++x_;
}

void TerminalModel::csi(char final_byte) {
    std::vector<int> n;
    std::string cur;
    for (char c : params_ + ";") {
        if (c == ';') {
            n.push_back(cur.empty() ? 0 : std::atoi(cur.c_str()));
            cur.clear();
        } else if (c >= '0' && c <= '9') {
            cur += c;
        }
    }
    auto arg = [&](std::size_t i, int dflt) { return i < n.size() && n[i] > 0 ? n[i] : dflt; };
    const bool priv = !params_.empty() && (params_[0] == '?' || params_[0] == '>');
    if (priv) return;
    switch (final_byte) {
    case 'H':
    case 'f':
        y_ = std::min(arg(0, 1), rows_);
        x_ = std::min(arg(1, 1), cols_);
        break;
    case 'A': y_ = std::max(1, y_ - arg(0, 1)); break;
    case 'B': y_ = std::min(rows_, y_ + arg(0, 1)); break;
    case 'C': x_ = std::min(cols_, x_ + arg(0, 1)); break;
    case 'D': x_ = std::max(1, x_ - arg(0, 1)); break;
    case 'J': {
        // 0: from the cursor to the end, 1: from the start to the cursor.
        const int how = n.empty() ? 0 : n[0];
        if (how == 2) {
            clear();
            break;
        }
        for (int y = 1; y <= rows_; ++y)
            for (int x = 1; x <= cols_; ++x)
                if ((how == 0 && (y > y_ || (y == y_ && x >= x_))) || (how == 1 && (y < y_ || (y == y_ && x <= x_))))
                    cells_[static_cast<std::size_t>(y - 1)][static_cast<std::size_t>(x - 1)] = " ";
        break;
    }
    case 'K': {
        // 0: from the cursor to the end of the row, 1: up to the cursor, 2: all of it.
        const int how = n.empty() ? 0 : n[0];
        for (int x = 1; x <= cols_; ++x)
            if (how == 2 || (how == 0 && x >= x_) || (how == 1 && x <= x_))
                cells_[static_cast<std::size_t>(y_ - 1)][static_cast<std::size_t>(x - 1)] = " ";
        break;
    }
    default: break;  // colours, cursor shapes and the rest change no text
    }
}

void TerminalModel::feed(std::string_view bytes) {
    for (char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        switch (state_) {
        case State::esc:
            if (c == '[') {
                state_ = State::csi;
                params_.clear();
            } else {
                state_ = State::text;  // a two-byte escape: nothing shown
            }
            continue;
        case State::csi:
            if (c >= 0x40 && c <= 0x7e) {
                csi(static_cast<char>(c));
                state_ = State::text;
            } else {
                params_ += static_cast<char>(c);
            }
            continue;
        case State::utf8:
            glyph_ += static_cast<char>(c);
            if (--glyph_left_ == 0) {
                put(glyph_);
                state_ = State::text;
            }
            continue;
        case State::text: break;
        }
        if (c == 0x1b) {
            state_ = State::esc;
        } else if (c == '\r') {
            x_ = 1;
        } else if (c == '\n') {
            if (y_ < rows_) ++y_;
            else cells_.erase(cells_.begin()), cells_.emplace_back(static_cast<std::size_t>(cols_), " ");
        } else if (c >= 0xc0) {
            glyph_ = std::string(1, static_cast<char>(c));
            glyph_left_ = c >= 0xf0 ? 3 : c >= 0xe0 ? 2 : 1;
            state_ = State::utf8;
        } else if (c >= 0x20 && c < 0x7f) {
            put(std::string(1, static_cast<char>(c)));
        }
    }
}

std::string TerminalModel::row(int y) const {
    std::string s;
    for (const auto& g : cells_[static_cast<std::size_t>(y - 1)]) s += g;
    return s;
}

std::string TerminalModel::text() const {
    std::string s;
    for (int y = 1; y <= rows_; ++y) s += row(y) + "\n";
    return s;
}

bool TerminalModel::shows(std::string_view s) const {
    for (int y = 1; y <= rows_; ++y)
        if (row(y).find(s) != std::string::npos) return true;
    return false;
}

}  // namespace cvn::test
