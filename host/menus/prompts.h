// The prompt table: 61 texts compiled in, replaced line by line from a
// prompt file, and their expansion (display-file prefix, %1..%6, macros,
// colour removed for callers without colour).
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "global/constants.h"
#include "host/menus/menus_state.h"

namespace cvn::host {

struct Host;

// Longest prompt text; longer lines of a prompt file are cut.
inline constexpr std::size_t PROMPT_CAPACITY = 100;

// The compiled-in texts, entries 1..61 (entry 0 is unused).
extern const std::array<std::string_view, PROMPT_COUNT + 1> DEFAULT_PROMPTS;

// Parameters %1..%6 of a prompt; missing ones are empty.
using PromptParams = std::array<std::string, 6>;

// Reads the prompt file into the table.
void LOAD_PROMPTS(Host& h, const std::string& file_name);
// The text ready to write: a leading "^name " shows that display file at once.
std::string EXPAND_PROMPT(Host& h, std::string_view text, const PromptParams& params = {});

// Entry n of the table as it stands ("" outside 1..61).
const std::string& prompt_text(const Host& h, int n);
// EXPAND_PROMPT of entry n: what "prompt n" means everywhere else.
std::string prompt(Host& h, int n, const PromptParams& params = {});

}  // namespace cvn::host
