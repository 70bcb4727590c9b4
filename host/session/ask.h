// The three small questions every Part asks: a key from a set, a number in
// a range, yes or no.
#pragma once

#include <cstdint>
#include <string_view>

#include "global/bitmap.h"

namespace cvn::host {

struct Host;

// A set of accepted keys from their characters ("\rALNS").
CHARSET key_set(std::string_view keys);
// Every key 0..255.
CHARSET any_key();

// The accepted key as typed (13 for Enter); callers upper-case it.
int OPTION_INPUT(Host& h, std::string_view prompt, bool hint, const CHARSET& set);
std::int32_t NUMBER_INPUT(Host& h, std::string_view prompt, std::int32_t low, std::int32_t high,
                          std::int32_t def);
// def: YYES (0), YNO (1), YNONE (2).
bool YES_NO(Host& h, std::string_view prompt, int def);

}  // namespace cvn::host
