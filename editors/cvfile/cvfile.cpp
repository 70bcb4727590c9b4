#include "editors/cvfile/cvfile.h"

#include <cmath>

#include "forms/fields.h"
#include "forms/record_editor.h"
#include "global/constants.h"
#include "global/new_records.h"

namespace cvn::editors {

using forms::FieldSpec;
using forms::Form;

std::string credit_text(double credit) {
    const double whole = std::trunc(credit);
    const long hundredths = std::lround((credit - whole) * 100.0);
    return int_to_text(static_cast<long long>(whole)) + "." + int_to_text(hundredths);
}

double credit_value(const std::string& text) {
    const auto point = text.find('.');
    const ValResult whole = text_to_int(trim(text.substr(0, point)));
    const ValResult hundredths =
        point == std::string::npos ? ValResult{} : text_to_int(trim(text.substr(point + 1)));
    return (whole.ok() ? whole.value : 0) + (hundredths.ok() ? hundredths.value : 0) / 100.0;
}

int cvfile_main(Form& f, int argc, char** argv) {
    forms::RecordEditor<AREA_RECORD_TYPE> editor;
    editor.file_name = "FILEAREA.CVN";
    editor.title = "Corvane Professional File Area Setup";
    // No launch token here: the status is always the same.
    editor.status_quit = editor.status_return = "F2=Delete  F3=Quit  PgUp=Prev Area   PgDn=Next Area";
    editor.new_record = new_file_area();
    editor.blank_record = blank_area();
    editor.first_number = 1;
    editor.last_number = 32766;
    editor.read_error = "Error reading the File Area file";
    editor.write_error = "Error Writing the Sub-Board File";
    editor.delete_row = 20;
    editor.current_column = 14;
    editor.current_row = 17;
    editor.current_label = "Current File     : ";
    editor.fields = [](Form&, AREA_RECORD_TYPE& a, long& number) {
        const int L = 14;
        const forms::TextRules dir{31, true, true, true};
        const forms::TextRules list{40, true, true};
        FieldSpec credit;
        credit.column = L;
        credit.row = 15;
        credit.label = "Upload Time Credit: ";
        credit.shown = [&a] { return credit_text(a.UPLOAD_TIME_CREDIT); };
        credit.edit = [&a](Form& f, int r, int c) {
            const std::string before = credit_text(a.UPLOAD_TIME_CREDIT);
            const std::string typed = forms::EDIT_FIELD(f, before, r, c, 5);
            if (typed != before) a.UPLOAD_TIME_CREDIT = credit_value(typed);
            forms::put_at(f, c, r, "     ", forms::VALUE_ATTR);
            forms::put_at(f, c, r, credit_text(a.UPLOAD_TIME_CREDIT), forms::VALUE_ATTR);
        };
        return std::vector<FieldSpec>{
            forms::record_number_field(25, 5, "AREA #: ", number, 3, 1, 32767),
            forms::text_field(L, 7, "Area Name         : ", a.NAME, {35}),
            forms::text_field(L, 8, "File Directory    : ", a.FILE_DIRECTORY, dir),
            forms::text_field(L, 9, "Upload Directory  : ", a.UPLOAD_DIRECTORY, dir),
            forms::text_field(L, 10, "Listing Filename  : ", a.FILE_LIST_FILENAME, list),
            forms::text_field(L, 11, "Master File List  : ", a.MASTER_LIST, list),
            forms::flag_field(L, 12, "Private Uploads   : ", a.FLAGS, PRIVATE_UPLOADS),
            forms::flag_field(L, 13, "User Name on Dir  : ", a.FLAGS, USER_NAME_ON_DIR),
            forms::flag_field(L, 14, "Free Downloads    : ", a.FLAGS, FREE_DOWNLOADS),
            credit,
        };
    };
    return forms::run_record_editor(f, argc, argv, editor);
}

}  // namespace cvn::editors
