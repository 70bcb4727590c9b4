#include "editors/cvconf/cvconf.h"

#include "forms/fields.h"
#include "forms/record_editor.h"
#include "global/bitmap.h"
#include "global/constants.h"
#include "global/new_records.h"

namespace cvn::editors {

using forms::FieldSpec;
using forms::Form;

namespace {
constexpr int ALIAS_NAMES = 2;  // conference FLAGS bit: callers may post under an alias
}

int cvconf_main(Form& f, int argc, char** argv) {
    forms::RecordEditor<CONFERENCE_TYPE> editor;
    editor.file_name = "CONFRNCE.CVN";
    editor.title = "Corvane Professional Conference Setup";
    editor.status_quit = "F2=Delete  F3=Quit  F6=Menus  F7=File Areas  PgUp=Prev  PgDn=Next";
    editor.status_return = "F2=Delete  F3=Return  F6=Menus  F7=File Areas  PgUp=Prev  PgDn=Next";
    editor.creating = "Creating new conference file...";
    editor.new_record = new_file_conference();
    editor.blank_record = blank_conference();
    editor.first_number = 0;
    editor.last_number = 255;
    editor.read_error = "Error reading the sub-board file";
    editor.write_error = "Error Writing the Sub-Board File";
    editor.delete_row = 20;
    editor.current_column = 10;
    editor.current_row = 17;
    editor.current_label = "Current File : ";
    f.launch_keys = {forms::key::f6, forms::key::f7};
    // The siblings get the directories as they stand on the screen.
    auto follow = [&f](const CONFERENCE_TYPE& c) {
        f.menu_directory = c.MENU_DIRECTORY;
        f.file_directory = c.FILE_DIRECTORY;
    };
    editor.extra_draw = [follow](Form&, const CONFERENCE_TYPE& c) { follow(c); };
    editor.fields = [follow](Form&, CONFERENCE_TYPE& c, long& number) {
        const int L = 10;
        const forms::TextRules dir{40, true, true, true};
        auto followed = [follow, &c](FieldSpec fs) {
            auto edit = fs.edit;
            fs.edit = [edit, follow, &c](Form& f, int r, int col) {
                edit(f, r, col);
                follow(c);
            };
            return fs;
        };
        return std::vector<FieldSpec>{
            forms::record_number_field(L, 4, "Conference #      : ", number, 3, 0, 255),
            forms::text_field(L, 5, "Board name        : ", c.NAME, {30, true}),
            forms::text_field(L, 6, "File Name         : ", c.FILE_NAME, {8, true, true}),
            forms::text_field(L, 7, "Message Directory : ", c.MESSAGE_DIRECTORY, dir),
            followed(forms::text_field(L, 8, "Menu Directory    : ", c.MENU_DIRECTORY, dir)),
            followed(forms::text_field(L, 9, "File Directory    : ", c.FILE_DIRECTORY, dir)),
            forms::flag_field(L, 10, "Echo Messages     : ", c.FLAGS, ECHO_MESS),
            forms::number_field(L, 11, "Default Access    : ", c.DEFAULT_ACCESS, 1, 0, 3),
            forms::number_field(L, 12, "Validate Access   : ", c.VALIDATED_ACCESS, 1, 0, 3),
            forms::flag_field(L, 13, "Allow Alias Names : ", c.FLAGS, ALIAS_NAMES),
        };
    };
    return forms::run_record_editor(f, argc, argv, editor);
}

}  // namespace cvn::editors
