// What a terminal shows after the bytes a program wrote to it: enough of
// ANSI (cursor moves, clearing, line ends; colours ignored) to read the
// screens the host draws, which only redraw the cells that changed, so the
// raw bytes never hold a changed text whole.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace cvn::test {

class TerminalModel {
public:
    explicit TerminalModel(int rows = 25, int cols = 80);
    void feed(std::string_view bytes);
    // Row y (1-based) as text; each glyph one UTF-8 sequence, as written.
    std::string row(int y) const;
    // Every row, each ending in "\n".
    std::string text() const;
    bool shows(std::string_view s) const;

private:
    void put(std::string glyph);
    void csi(char final_byte);
    void clear();

    int rows_, cols_;
    int x_ = 1, y_ = 1;
    std::vector<std::vector<std::string>> cells_;
    enum class State { text, esc, csi, utf8 } state_ = State::text;
    std::string params_;
    std::string glyph_;
    int glyph_left_ = 0;
};

}  // namespace cvn::test
