#include "editors/cvuser/cvuser.h"

#include <algorithm>
#include <array>
#include <vector>

#include "forms/page.h"
#include "global/bitmap.h"
#include "global/config.h"
#include "global/dates.h"
#include "global/messages.h"
#include "global/text.h"
#include "global/user.h"
#include "platform/files.h"

namespace cvn::editors {

namespace {

using forms::FieldSpec;
using forms::Form;
namespace key = forms::key;

constexpr std::size_t REC = USERRECORD::SIZE;
constexpr std::string_view STATUS = "F2=Del F3=Quit F4=Mnt Date F5=Validate F6=New PgUp=Prev PgDn=Next";

// ------------------------------------------------------------ the user file
//
// Opened for each read, lookup or write and closed again; a write holds the
// exclusive lock for the time of one record, so a node never sees half of it.
class UserFile {
public:
    // The user file of work directory `work`.
    UserFile(Form& f, const std::string& work)
        : f_(f), path_(work + "\\USERFILE.CVN"), temp_(work + "\\USEREDIT.NEW") {}

    const std::string& path() const { return path_; }
    long count() const { return count_; }

    // Opens for reading or writing; a lock held elsewhere is waited out a
    // second at a time, five times.
    bool open(bool write, platform::File& file) {
        for (int attempt = 0;; ++attempt) {
            file = platform::open_file(path_, write ? platform::OpenMode::read_write : platform::OpenMode::read);
            // A node's registration replaces the file; one opened just before
            // that is the old one: open again.
            if (file && !file.still_named()) {
                file.close();
                continue;
            }
            if (file) break;
            if (file.error() != platform::dos_error::access_denied || attempt == 5) {
                forms::show_message(f_, path_ + " is missing or unavailable.");
                return false;
            }
            forms::pause_seconds(f_, 1.0);
        }
        const std::int64_t size = file.size();
        if (size < 0 || size % static_cast<std::int64_t>(REC) != 0) {
            forms::show_message(f_, path_ + " is not a whole number of user records; it is left as it is.");
            file.close();
            return false;
        }
        count_ = static_cast<long>(size / static_cast<std::int64_t>(REC));
        return true;
    }

    bool read(long n, USERRECORD& rec) {
        platform::File file;
        if (!open(false, file)) return false;
        return read_at(file, n, rec);
    }

    // Binary search by name in an open file: the record number where the
    // name is or would go.
    bool search(platform::File& file, const std::string& name, long& where, bool& found) {
        long lo = 0, hi = count_ - 1;
        found = false;
        while (lo <= hi) {
            const long mid = (lo + hi) / 2;
            USERRECORD r;
            if (!read_at(file, mid, r)) return false;
            const int c = r.NAME.compare(name);
            if (c == 0) {
                where = mid;
                found = true;
                return true;
            }
            if (c < 0)
                lo = mid + 1;
            else
                hi = mid - 1;
        }
        where = lo;
        return true;
    }

    bool find(const std::string& name, long& where, bool& found) {
        platform::File file;
        if (!open(false, file)) return false;
        return search(file, name, where, found);
    }

    // Writes the sysop's changes to the user named `name`: the record is
    // found again and read under the lock, and only the bytes the sysop
    // changed (edited against shown) go over it, so what a node wrote to the
    // record meanwhile is kept. 0 written, 1 not found, -1 failed.
    int write_changes(const std::string& name, const USERRECORD& shown, const USERRECORD& edited, long& where,
                      USERRECORD& now) {
        platform::File file;
        if (!open(true, file)) return -1;
        bool found = false;
        if (!search(file, name, where, found)) return -1;
        if (!found) return 1;
        std::array<std::uint8_t, REC> current{};
        if (!file.read_exact_at(static_cast<std::uint64_t>(where) * REC, current.data(), REC)) return -1;
        const auto before = shown.bytes();
        const auto after = edited.bytes();
        for (std::size_t i = 0; i < REC; ++i)
            if (after[i] != before[i]) current[i] = after[i];
        if (!file.write_at(static_cast<std::uint64_t>(where) * REC, current.data(), REC)) return -1;
        now.decode(current);
        return file.close() == 0 ? 0 : -1;
    }

    // Puts a new user in name order; an existing name is only found. The
    // new file is written beside the old one and moved over it while the
    // lock is held, as the host does it: stopped at any moment, the editor
    // leaves the old file or the new one, never a record twice or lost.
    bool insert(const USERRECORD& rec, long& where, bool& existed) {
        platform::File file;
        if (!open(true, file)) return false;
        if (!search(file, rec.NAME, where, existed)) return false;
        if (existed) return true;
        const std::string& temp = temp_;
        bool ok = true;
        {
            platform::File out = platform::open_file(temp, platform::OpenMode::create);
            ok = static_cast<bool>(out);
            std::vector<std::uint8_t> b(REC);
            auto copy = [&](long from, long to) {
                for (long n = from; ok && n < to; ++n)
                    ok = file.read_exact_at(static_cast<std::uint64_t>(n) * REC, b.data(), REC) && out.write(b.data(), REC);
            };
            copy(0, where);
            const auto bytes = rec.bytes();
            ok = ok && out.write(bytes.data(), bytes.size());
            copy(where, count_);
            ok = ok && out.flush() && out.close() == 0;
        }
        if (ok) ok = platform::replace_file(temp, path_) == 0;
        if (!ok) {
            platform::delete_file(temp);
            return false;
        }
        ++count_;
        file.close();
        return true;
    }

private:
    bool read_at(platform::File& file, long n, USERRECORD& rec) {
        std::array<std::uint8_t, REC> b{};
        if (n < 0 || n >= count_ || !file.read_exact_at(static_cast<std::uint64_t>(n) * REC, b.data(), REC))
            return false;
        rec.decode(b);
        return true;
    }

    Form& f_;
    std::string path_;
    std::string temp_;  // the new file an insertion writes
    long count_ = 0;
};

// ---------------------------------------------------------------- the form

std::string two(int n) { return zero_pad(n, 2); }

std::string date_text(std::int32_t packed) {
    const DateTimeFields t = unpack_date_time(packed);
    return two(t.month) + "/" + two(t.day) + "/" + two(t.year % 100);
}

std::string date_time_text(std::int32_t packed) {
    const DateTimeFields t = unpack_date_time(packed);
    const int hour12 = t.hour % 12 == 0 ? 12 : t.hour % 12;
    return date_text(packed) + " - " + pad_left(int_to_text(hour12), 2) + ":" + two(t.minute) +
           (t.hour < 12 ? " am" : " pm");
}

// month/day/year; spaces count as 0 and a two-digit year below 90 is 20xx.
bool parse_date(std::string text, std::int32_t& packed) {
    std::replace(text.begin(), text.end(), ' ', '0');
    const auto a = text.find('/');
    const auto b = a == std::string::npos ? a : text.find('/', a + 1);
    if (b == std::string::npos) return false;
    const ValResult m = text_to_int(text.substr(0, a));
    const ValResult d = text_to_int(text.substr(a + 1, b - a - 1));
    const ValResult y = text_to_int(text.substr(b + 1));
    if (!m.ok() || !d.ok() || !y.ok() || m.value < 1 || m.value > 12 || d.value < 1 || d.value > 31 || y.value < 0 ||
        y.value > 99)
        return false;
    packed = pack_date_time({y.value < 90 ? 2000 + y.value : 1900 + y.value, m.value, d.value, 0, 0, 0});
    return true;
}

std::int32_t today(Form& f) {
    const platform::LocalTime t = f.clock.now();
    return pack_date_time({t.year, t.month, t.day, 0, 0, 0});
}

// Where conference c's level stands on the form.
void conference_cell(int c, int& column, int& row) {
    if (c <= 79) {
        row = 10;
        column = c + 1;
    } else if (c <= 159) {
        row = 13;
        column = c - 79;
    } else if (c <= 239) {
        row = 16;
        column = c - 159;
    } else {
        row = 19;
        column = c - 239;
    }
}

const char* const RULERS[4] = {
    "|         |    10   |    20   |    30   |    40   |    50   |    60   |    70",
    "|   80    |    90   |   100   |   110   |   120   |  130    |  140    |   150",
    "|   160   |   170   |   180   |   190   |   200   |  210    |  220    |   230",
    "|   240   |250 |",
};

struct Editor {
    Form& f;
    CONFIG_RECORD cfg;
    UserFile users;
    std::vector<CONFERENCE_TYPE> conferences;  // index = conference number
    USERRECORD shown;   // as read
    USERRECORD rec;     // as edited
    long index = 0;
    bool touched = false;  // F2/F4/F5 count as changes even when they cancel out
    std::vector<FieldSpec> fields;

    bool modified() const { return touched || rec.bytes() != shown.bytes(); }
};

template <class T>
FieldSpec number(Editor& e, int col, int row, std::string label, T USERRECORD::*m, int width, std::int32_t hi,
                 std::string suffix = {}) {
    FieldSpec fs;
    fs.column = col;
    fs.row = row;
    fs.label = std::move(label);
    fs.shown = [&e, m, suffix] { return int_to_text(e.rec.*m) + suffix; };
    fs.edit = [&e, m, width, hi, suffix](Form& f, int r, int c) {
        e.rec.*m = static_cast<T>(forms::EDIT_NUMBER(f, e.rec.*m, width, r, c, 0, hi));
        if (!suffix.empty())
            forms::put_at(f, c, r, pad_right(int_to_text(e.rec.*m) + suffix, static_cast<std::size_t>(width) + suffix.size()),
                          forms::VALUE_ATTR);
    };
    return fs;
}

FieldSpec text(Editor& e, int col, int row, std::string label, std::string USERRECORD::*m, int width,
               bool upper_case = false) {
    FieldSpec fs;
    fs.column = col;
    fs.row = row;
    fs.label = std::move(label);
    fs.shown = [&e, m] { return e.rec.*m; };
    fs.edit = [&e, m, width, upper_case](Form& f, int r, int c) {
        e.rec.*m = forms::edit_text(f, e.rec.*m, r, c, {width, upper_case, upper_case});
    };
    return fs;
}

// A value edited on the form without a label of its own (the second number
// of a pair, a conference level).
FieldSpec bare(int col, int row, std::function<std::string()> shown, std::function<void(Form&, int, int)> edit) {
    FieldSpec fs;
    fs.column = col;
    fs.row = row;
    fs.shown = std::move(shown);
    fs.edit = std::move(edit);
    return fs;
}

// Field numbers of the rows of the form, for Up and Down.
std::vector<std::vector<int>> rows_of(const Editor& e) {
    std::vector<std::vector<int>> rows;
    int last_row = -1;
    for (std::size_t i = 0; i < e.fields.size(); ++i) {
        const int r = e.fields[i].row;
        if (r != last_row) rows.emplace_back();
        rows.back().push_back(static_cast<int>(i) + 1);
        last_row = r;
    }
    return rows;
}

void build_fields(Editor& e) {
    auto& F = e.fields;
    F.clear();
    F.push_back(text(e, 1, 2, "Name      : ", &USERRECORD::NAME, 30, true));
    F.push_back(number(e, 44, 2, "Access Level: ", &USERRECORD::ACCESSLEVEL, 3, 255));
    F.push_back(number(e, 1, 3, "Time Limit: ", &USERRECORD::TIME_ALLOWED, 5, 65534, "Min."));
    F.push_back(text(e, 44, 3, "Password    : ", &USERRECORD::PASSWORD, 8));
    F.push_back(number(e, 1, 4, "Post Lines: ", &USERRECORD::POST_LINES, 2, 99));
    F.push_back(number(e, 44, 4, "Downld Limit: ", &USERRECORD::K_DOWNLOAD_LIMIT, 5, 65534, "k"));
    FieldSpec maint;
    maint.column = 1;
    maint.row = 5;
    maint.label = "Maint Date: ";
    maint.shown = [&e] { return date_text(e.rec.MAINT_DATE); };
    maint.edit = [&e](Form& f, int r, int c) {
        const std::string t = forms::EDIT_FIELD(f, date_text(e.rec.MAINT_DATE), r, c, 8);
        std::int32_t packed = e.rec.MAINT_DATE;
        if (t != date_text(e.rec.MAINT_DATE) && parse_date(t, packed)) e.rec.MAINT_DATE = packed;
        forms::put_at(f, c, r, std::string(8, ' '), forms::VALUE_ATTR);
        forms::put_at(f, c, r, date_text(e.rec.MAINT_DATE), forms::VALUE_ATTR);
    };
    F.push_back(maint);
    F.push_back(text(e, 44, 5, "Phone       : ", &USERRECORD::PHONE_NUMBER, 20));
    F.push_back(number(e, 1, 6, "Downloads: ", &USERRECORD::DOWNLOADS, 5, 65534));
    F.back().shown_column = 13;
    F.push_back(bare(20, 6, [&e] { return int_to_text(e.rec.K_DOWNLOADS) + "k"; },
                     [&e](Form& f, int r, int c) {
                         e.rec.K_DOWNLOADS = static_cast<std::uint16_t>(
                             forms::EDIT_NUMBER(f, e.rec.K_DOWNLOADS, 5, r, c, 0, 65534));
                     }));
    F.push_back(text(e, 44, 6, "From: ", &USERRECORD::CALLING_FROM, 30));
    F.push_back(number(e, 1, 7, "Uploads  : ", &USERRECORD::UPLOADS, 5, 65534));
    F.back().shown_column = 13;
    F.push_back(bare(20, 7, [&e] { return int_to_text(e.rec.K_UPLOADS) + "k"; },
                     [&e](Form& f, int r, int c) {
                         e.rec.K_UPLOADS = static_cast<std::uint16_t>(
                             forms::EDIT_NUMBER(f, e.rec.K_UPLOADS, 5, r, c, 0, 65534));
                     }));
    for (int c = 1; c <= 255; ++c) {
        int col = 0, row = 0;
        conference_cell(c, col, row);
        F.push_back(bare(col, row, [&e, c] { return int_to_text(GET_CONF_ACCESS(e.rec.M_ACCESS, c)); },
                         [&e, c](Form& f, int r, int cl) {
                             SET_CONF_ACCESS(e.rec.M_ACCESS, c,
                                             forms::EDIT_NUMBER(f, GET_CONF_ACCESS(e.rec.M_ACCESS, c), 1, r, cl, 0, 3));
                         }));
    }
}

void draw(Editor& e) {
    Form& f = e.f;
    forms::clear_form_window(f);
    forms::SHOW_TITLE(f, "Corvane Professional User Configuration");
    if (user_killed(e.rec)) forms::put_at(f, 31, 1, "*** INACTIVE ***", forms::STATUS_ATTR);
    for (int i = 0; i < 4; ++i) forms::put_at(f, 1, 9 + 3 * i, RULERS[i], forms::LABEL_ATTR);
    forms::draw_fields(f, e.fields);
    forms::show_label_at(f, 27, 18, "1st Call  : ", date_time_text(e.rec.FIRST_CALL));
    forms::show_label_at(f, 27, 19, "Last Call : ", date_time_text(e.rec.LAST_ON));
    forms::SHOW_STATUS_LINE(f);
}

int move(const Editor& e, int field, std::uint8_t k) {
    const int count = static_cast<int>(e.fields.size());
    if (k == key::left) return field == 1 ? count : field - 1;
    if (k == key::right) return field == count ? 1 : field + 1;
    const auto rows = rows_of(e);
    const int first_conf = count - 254;  // field of conference 1
    if (field >= first_conf) {
        const int c = field - first_conf + 1;
        if (k == key::down) return c + 80 <= 255 ? field + 80 : 1;
        if (c - 80 >= 1) return field - 80;
        return rows[5].front();  // from the first grid row up to the uploads
    }
    // Rows 0..5 are the form's; the grid starts at row 6.
    std::size_t r = 0, at = 0;
    for (std::size_t i = 0; i < 6; ++i)
        for (std::size_t j = 0; j < rows[i].size(); ++j)
            if (rows[i][j] == field) r = i, at = j;
    if (k == key::down) {
        if (r == 5) return first_conf;
        return rows[r + 1][std::min(at, rows[r + 1].size() - 1)];
    }
    if (r == 0) return first_conf + 239;  // up from the top: conference 240
    return rows[r - 1][std::min(at, rows[r - 1].size() - 1)];
}

USERRECORD new_user(const Editor& e, const std::string& name) {
    USERRECORD u = USERRECORD::filled(' ');
    u.NAME = name;
    u.ALIAS.clear();
    u.CALLING_FROM.clear();
    u.PASSWORD.clear();
    u.PHONE_NUMBER.clear();
    u.TRANSFER_TYPE = std::string(1, '\0');
    u.TERMINATOR.clear();
    for (int c = 0; c <= 255; ++c) PUT_SET255(u.ZIP, c, c >= 1);
    u.UPLOADS = u.DOWNLOADS = u.K_UPLOADS = u.K_DOWNLOADS = u.K_DOWNLOADS_TODAY = u.TIME_ON = u.TIMESON = 0;
    u.FIRST_CALL = u.LAST_ON = u.MAINT_DATE = 0;
    u.LASTFILE = 0;
    u.FLAGS = BITMAP{};
    SETBIT(u.FLAGS, U_HOT_KEYS, true);
    SETBIT(u.FLAGS, U_MESS_BEEP, true);
    SETBIT(u.FLAGS, U_MAIL_CHECK, true);
    u.LASTBOARD = 1;
    for (auto& r : u.LAST_READ) r = 0;
    u.ACCESSLEVEL = e.cfg.SECURITY[1];
    u.TIME_ALLOWED = e.cfg.SECURITY[2];
    u.POST_LINES = e.cfg.SECURITY[3];
    u.K_DOWNLOAD_LIMIT = e.cfg.NEW_K_DOWNLOAD;
    const std::uint8_t colours[7] = {11, 10, 10, 2, 8, 7, 7};
    for (std::size_t i = 1; i <= 7; ++i) u.COLOR[i] = colours[i - 1];
    u.M_ACCESS = MACTYPE{};
    for (std::size_t c = 1; c < e.conferences.size() && c <= 255; ++c)
        SET_CONF_ACCESS(u.M_ACCESS, static_cast<int>(c), e.conferences[c].DEFAULT_ACCESS & 3);
    u.SCRL_LINES = 23;
    return u;
}

void validate(Editor& e) {
    USERRECORD& u = e.rec;
    u.ACCESSLEVEL = std::max(u.ACCESSLEVEL, e.cfg.SECURITY[4]);
    u.POST_LINES = std::max(u.POST_LINES, e.cfg.SECURITY[6]);
    u.TIME_ALLOWED = std::max<std::uint16_t>(u.TIME_ALLOWED, e.cfg.SECURITY[5]);
    u.K_DOWNLOAD_LIMIT = std::max(u.K_DOWNLOAD_LIMIT, e.cfg.VALIDATED_K_DOWNLOAD);
    u.MAINT_DATE = today(e.f);
    for (std::size_t c = 1; c < e.conferences.size() && c <= 255; ++c) {
        const int want = e.conferences[c].VALIDATED_ACCESS & 3;
        if (GET_CONF_ACCESS(u.M_ACCESS, static_cast<int>(c)) < want) SET_CONF_ACCESS(u.M_ACCESS, static_cast<int>(c), want);
    }
}

bool show(Editor& e, long n) {
    platform::File file;
    if (!e.users.open(false, file)) return false;
    file.close();
    if (e.users.count() == 0) {
        // Nothing to show yet: a blank form from which F6 adds the first user.
        e.index = -1;
        e.shown = e.rec = USERRECORD{};
        e.touched = false;
        return true;
    }
    USERRECORD r;
    if (!e.users.read(n, r)) return false;
    e.index = n;
    e.shown = e.rec = r;
    e.touched = false;
    return true;
}

// Writes the changes of the record on screen (under the name it was shown
// with). False when the file could not be written.
bool save(Editor& e) {
    if (!e.modified() || e.index < 0) return true;
    long where = e.index;
    USERRECORD now;
    const int r = e.users.write_changes(e.shown.NAME, e.shown, e.rec, where, now);
    if (r == 1) {
        forms::show_message(e.f, "User does not exist");
        return true;
    }
    if (r < 0) return false;
    e.index = where;
    e.shown = e.rec = now;
    e.touched = false;
    return true;
}

}  // namespace

int cvuser_main(Form& f, int argc, char** argv) {
    f.status = std::string(STATUS);
    f.extra_exit_keys = {key::f4, key::f5, key::f6};
    forms::SET_CURSOR_SHAPE(f, false);
    f.screen.full_window();
    f.screen.set_text_attr(forms::MESSAGE_ATTR);
    f.screen.clr_scr();

    const std::string config_name = argc >= 2 ? std::string(argv[1]) : std::string("CNFIG1.CVN");
    std::vector<std::uint8_t> bytes;
    if (platform::read_file_bytes(config_name, bytes) != 0 || bytes.size() != CONFIG_RECORD::SIZE) {
        forms::write_line(f, "Invalid or mising configuration file: " + config_name);
        forms::pause_seconds(f, 2.0);
        return 255;
    }
    const CONFIG_RECORD cfg = CONFIG_RECORD::from_bytes(bytes);
    const std::string work = cfg.WORK_DIRECTORY;
    Editor e{f, cfg, UserFile(f, work), {}, {}, {}, 0, false, {}};
    std::vector<std::uint8_t> confs;
    if (platform::read_file_bytes(work + "\\CONFRNCE.CVN", confs) == 0)
        for (std::size_t off = 0; off + CONFERENCE_TYPE::SIZE <= confs.size(); off += CONFERENCE_TYPE::SIZE)
            e.conferences.push_back(CONFERENCE_TYPE::from_bytes(Bytes(confs).subspan(off, CONFERENCE_TYPE::SIZE)));

    std::string wanted;
    for (int i = 2; i < argc; ++i) wanted += (i > 2 ? " " : "") + std::string(argv[i]);
    if (wanted.size() > 30) wanted.resize(30);
    wanted = upper(trim(wanted));
    long start = 0;
    if (!wanted.empty()) {
        bool found = false;
        long where = 0;
        if (!e.users.find(wanted, where, found)) return 0;
        if (found) {
            start = where;
        } else {
            forms::SHOW_TITLE(f, "Corvane Professional User Configuration");
            forms::show_message(f, wanted + " is not in the userfile specified.  Continuing with first record.");
        }
    }
    if (!show(e, start)) return 0;

    build_fields(e);
    forms::PageMoves moves;
    moves.next = [&e](int field, std::uint8_t k) { return move(e, field, k); };
    int exit_code = 0;
    bool first = true;
    int current = 1;
    for (;;) {
        draw(e);
        const std::uint8_t k = forms::run_fields(f, e.fields, current, moves);
        if (f.gone) break;  // the terminal went: nothing more is written
        const bool changed = e.modified();
        if (e.rec.NAME != e.shown.NAME) {
            // Another name typed: this user keeps his and his other changes
            // are saved; then the named user is shown, if there is one.
            const std::string typed = e.rec.NAME;
            e.rec.NAME = e.shown.NAME;
            if (first) exit_code = e.modified() ? 1 : 0, first = false;
            if (!save(e)) break;
            bool found = false;
            long where = 0;
            if (!e.users.find(typed, where, found)) break;
            if (found) {
                if (!show(e, where)) break;
            } else {
                forms::show_message(f, "User does not exist");
            }
            current = 1;
            continue;
        }
        if (k == key::f2) {
            SETBIT(e.rec.FLAGS, U_KILLED, !user_killed(e.rec));
            e.touched = true;
            continue;
        }
        if (k == key::f4) {
            e.rec.MAINT_DATE = today(f);
            e.touched = true;
            continue;
        }
        if (k == key::f5) {
            validate(e);
            e.touched = true;
            continue;
        }
        // Every other key leaves this record: its changes go to the file.
        if (first) exit_code = changed ? 1 : 0, first = false;
        if (!save(e)) break;
        if (k == key::f3) break;
        if (k == key::f6) {
            forms::put_at(f, 17, forms::MESSAGE_ROW, "User to add: ", forms::MESSAGE_ATTR);
            const std::string name = upper(trim(forms::EDIT_FIELD(f, "", forms::MESSAGE_ROW, 30, 30)));
            if (f.gone) break;
            if (name.empty()) continue;
            long where = 0;
            bool existed = false;
            if (!e.users.insert(new_user(e, name), where, existed)) {
                forms::show_message(f, "ERROR READING THE USERFILE");
                continue;
            }
            if (!show(e, where)) break;
            current = 1;
            continue;
        }
        long count = e.users.count();
        platform::File probe;
        if (e.users.open(false, probe)) count = e.users.count();
        probe.close();
        if (count <= 0) break;
        long next = e.index;
        if (k == key::page_up) next = e.index <= 0 ? count - 1 : e.index - 1;
        if (k == key::page_down) next = e.index >= count - 1 ? 0 : e.index + 1;
        if (!show(e, next)) break;
    }
    return exit_code;
}

}  // namespace cvn::editors
