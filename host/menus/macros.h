// The macro language of every text the host shows: colour macros replaced
// where they stand, value macros replaced wherever their pattern occurs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"

namespace cvn::host {

struct Host;

// The working text is a fixed buffer: anything grown past it is cut.
inline constexpr std::size_t MACRO_TEXT_CAPACITY = 255;

// The text with every macro replaced. STRIP_COLOUR lives with the output
// path (host/session/output.h).
std::string EXPAND_MACROS(Host& h, std::string_view text);
// The same with every value macro's value passed through `value_form` (the
// external templates quote them for the shell); `cut`, when given, tells
// whether the text did not fit the working buffer.
std::string EXPAND_MACROS(Host& h, std::string_view text, std::string (*value_form)(std::string_view),
                          bool* cut = nullptr);

// The codes of the value macros, in the order they are matched.
std::vector<std::string_view> value_macro_codes();

// The forms the value macros write.
// "Tuesday March 10, 2026"
std::string macro_date(const platform::LocalTime& t);
// "10:05am", "12:30pm"
std::string macro_time(const platform::LocalTime& t);
// Date and time of a packed stamp, in the same forms.
std::string macro_date(std::int32_t packed);
std::string macro_time(std::int32_t packed);
// "12:05": seconds as minutes, ":", two-digit seconds (0:00 below zero).
std::string minutes_seconds(long seconds);
// Caller number with "," before the last three digits when longer.
std::string caller_number_form(double n);

// QUESTION and ANSWER of questionnaire slot 1..5 as the call holds them.
std::string quest_question(const Host& h, int slot);
std::string quest_answer(const Host& h, int slot);

}  // namespace cvn::host
