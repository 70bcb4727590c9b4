#include "editors/cvcomm/cvcomm.h"

#include "forms/fields.h"
#include "forms/record_editor.h"
#include "global/constants.h"
#include "global/new_records.h"

namespace cvn::editors {

using forms::FieldSpec;
using forms::Form;

int cvcomm_main(Form& f, int argc, char** argv) {
    forms::RecordEditor<COMMAND_RECORD_TYPE> editor;
    editor.file_name = "FILECOMM.CVN";
    editor.title = "Corvane Professional File Transfer Protocol Setup";
    editor.status_quit = "F2=Delete  F3=Quit  PgUp=Prev Command  PgDn=Next Command";
    editor.status_return = "F2=Delete  F3= Return  PgUp=Next  PgDn=Prev    ";
    editor.creating = "Creating new command file...";
    editor.new_record = new_file_protocol();
    editor.blank_record = blank_protocol();
    editor.first_number = 1;
    editor.last_number = 32766;
    editor.read_error = "Error reading the sub-board file";
    editor.write_error = "Error Writing the Sub-Board File";
    editor.delete_row = 20;
    editor.current_column = 1;
    editor.current_row = 14;
    editor.current_label = "Current File : ";
    editor.extra_draw = [](Form& f, const COMMAND_RECORD_TYPE&) {
        forms::put_at(f, 1, 12, "Execution Command : ", forms::LABEL_ATTR);
    };
    editor.fields = [](Form&, COMMAND_RECORD_TYPE& c, long& number) {
        const int L = 10;
        FieldSpec mode;
        mode.column = L;
        mode.row = 8;
        mode.label = "Transmit/Receive  : ";
        mode.shown = [&c] { return std::string(c.MODE == TX ? "Transmit" : "Receive"); };
        mode.edit = [&c](Form& f, int r, int col) {
            const std::string before = c.MODE == TX ? "Transmit" : "Receive";
            const std::string typed = trim(forms::EDIT_FIELD(f, before, r, col, 8));
            c.MODE = !typed.empty() && (typed[0] == 'T' || typed[0] == 't') ? TX : RX;
            forms::put_at(f, col, r, "        ", forms::VALUE_ATTR);
            forms::put_at(f, col, r, c.MODE == TX ? "Transmit" : "Receive", forms::VALUE_ATTR);
        };
        FieldSpec command = forms::text_field(1, 13, "", c.COMMAND, {80});
        return std::vector<FieldSpec>{
            forms::record_number_field(L, 4, "Entry Number      : ", number, 5, 1, 32767),
            forms::text_field(L, 6, "Protocol Name     : ", c.ID, {40, true}),
            forms::text_field(L, 7, "Selection Command : ", c.CODE, {10, true, true}),
            mode,
            forms::number_field(L, 9, "Maximum Files     : ", c.FILES, 3, 0, 255),
            forms::number_field(L, 10, "Block Size (bytes): ", c.BLOCKSIZE, 5, 1, 32767),
            command,
        };
    };
    return forms::run_record_editor(f, argc, argv, editor);
}

}  // namespace cvn::editors
