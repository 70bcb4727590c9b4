// Questionnaires of display files: questions asked with ~QA, recorded with
// ~QW into the node's TEMPQ file, appended to the answer file at the end.
#pragma once

#include <string>
#include <string_view>

namespace cvn::host {

struct Host;
struct DisplayFile;

// ~QN ~QA ~QW ~QU ~QC; true when the command took the rest of the line.
bool QUESTIONNAIRE_COMMAND(Host& h, DisplayFile& d, const std::string& token, const std::string& rest);

// Appends what the file's questionnaire recorded to its answer file, under
// one header, and erases the temporary file. Nothing when it is not active.
void FINISH_QUESTIONNAIRE(Host& h, DisplayFile& d);

// Slot n (1..5) of the call's questionnaire records; texts cut at 80.
void set_quest_slot(Host& h, int slot, std::string_view question, std::string_view answer);

}  // namespace cvn::host
