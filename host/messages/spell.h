// The line editor's spelling check: the message word by word against the
// spelling service, with suggestions to pick from and words to type in.
#pragma once

#include <memory>

#include "platform/spell.h"

namespace cvn::host {

struct Host;

struct SpellState {
    // The dictionary the host opened itself (when Os::speller is not set),
    // from CVN_DICTIONARY or the default; opened at the first question.
    std::unique_ptr<platform::SpellService> owned;
    bool opened = false;
};

// The service the check asks: the test's, or the host's own dictionary.
platform::SpellService* spell_service(Host& h);
// A dictionary is there to ask.
bool SPELL_AVAILABLE(Host& h);
// Checks lines 1..line_count of the edit buffer.
void SPELL_CHECK(Host& h, int line_count);

}  // namespace cvn::host
