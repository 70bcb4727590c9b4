#include "tools/sysop.h"

#include <cstdint>
#include <filesystem>
#include <span>
#include <system_error>
#include <vector>

#include "global/bitmap.h"
#include "global/config.h"
#include "global/dates.h"
#include "global/messages.h"
#include "global/text.h"
#include "global/user.h"
#include "platform/clock.h"
#include "platform/files.h"

namespace cvn::tools {

namespace {

namespace fs = std::filesystem;

constexpr std::size_t REC = USERRECORD::SIZE;

SysopResult failed(int code, std::string text) { return {code, std::move(text)}; }

bool printable(const std::string& s) {
    for (unsigned char c : s)
        if (c < 32 || c > 126) return false;
    return true;
}

// The record file is replaced in one step: written beside it, then moved
// over it, so a reader meets the old file or the new one.
int replace_with(const fs::path& file, std::span<const std::uint8_t> bytes) {
    const std::string temp = file.string() + ".NEW";
    if (const int rc = platform::write_file_bytes(temp, bytes); rc != 0) {
        platform::delete_file(temp);
        return rc;
    }
    if (const int rc = platform::replace_file(temp, file.string()); rc != 0) {
        platform::delete_file(temp);
        return rc;
    }
    return 0;
}

USERRECORD sysop_record(const std::string& name, const std::string& password, const CONFIG_RECORD& c,
                        int conferences) {
    USERRECORD u = USERRECORD::filled(' ');
    u.NAME = name;
    u.ALIAS.clear();
    u.CALLING_FROM.clear();
    u.PHONE_NUMBER.clear();
    u.PASSWORD = password;
    u.TRANSFER_TYPE = std::string(1, '\0');
    u.TERMINATOR.clear();
    for (int n = 0; n <= 255; ++n) PUT_SET255(u.ZIP, n, n >= 1);
    u.UPLOADS = u.DOWNLOADS = u.K_UPLOADS = u.K_DOWNLOADS = u.K_DOWNLOADS_TODAY = u.TIME_ON = 0;
    u.MAINT_DATE = 0;
    u.LASTFILE = 0;
    u.FLAGS = BITMAP{};
    for (int bit : {U_HOT_KEYS, U_MESS_BEEP, U_MAIL_CHECK, U_COLOR}) SETBIT(u.FLAGS, bit, true);
    u.LASTBOARD = 1;
    for (auto& r : u.LAST_READ) r = 0;
    const platform::LocalTime t = platform::RealClock().now();
    u.FIRST_CALL = u.LAST_ON = pack_date_time(DateTimeFields{t.year, t.month, t.day, t.hour, t.minute, t.second});
    // The sysop level, and at least what validation gives.
    u.ACCESSLEVEL = std::max(c.SECURITY[11], c.SECURITY[4]);
    u.TIME_ALLOWED = std::max<std::uint16_t>(c.SECURITY[5], 120);
    u.POST_LINES = std::max<std::uint8_t>(c.SECURITY[6], 99);
    u.K_DOWNLOAD_LIMIT = c.VALIDATED_K_DOWNLOAD;
    const std::uint8_t colours[7] = {11, 10, 10, 2, 8, 7, 7};
    for (std::size_t i = 1; i <= 7; ++i) u.COLOR[i] = colours[i - 1];
    u.M_ACCESS = MACTYPE{};
    for (int n = 1; n < conferences && n <= 255; ++n) SET_CONF_ACCESS(u.M_ACCESS, n, 3);
    u.TIMESON = 0;
    u.SCRL_LINES = 23;
    return u;
}

}  // namespace

SysopResult add_sysop(const std::string& work, const std::string& typed_name, const std::string& typed_password) {
    const std::string name = upper(trim(typed_name));
    if (name.empty() || name.size() > 30 || !printable(name) || name.find(' ') == std::string::npos)
        return failed(2, "--sysop: the name must be a first and a last name, 30 characters at most");
    const std::string password = upper(typed_password);
    if (password.empty() || password.size() > 8 || !printable(password) || password.find(' ') != std::string::npos)
        return failed(2, "the password must be 1 to 8 characters without spaces");

    const fs::path dir(work);
    std::vector<fs::path> configs;
    for (int n = 1; n <= 255; ++n) {
        const fs::path p = dir / ("CNFIG" + std::to_string(n) + ".CVN");
        std::error_code ec;
        if (!fs::exists(p, ec)) break;
        configs.push_back(p);
    }
    if (configs.empty()) return failed(1, (dir / "CNFIG1.CVN").string() + ": no configuration");

    CONFIG_RECORD first;
    {
        std::vector<std::uint8_t> b;
        if (platform::read_file_bytes(configs[0].string(), b) != 0 || b.size() != CONFIG_RECORD::SIZE ||
            !first.decode(b))
            return failed(1, configs[0].string() + ": not a configuration record");
    }
    int conferences = 0;
    {
        std::vector<std::uint8_t> b;
        if (platform::read_file_bytes((dir / "CONFRNCE.CVN").string(), b) == 0)
            conferences = static_cast<int>(b.size() / CONFERENCE_TYPE::SIZE);
    }

    // The user file stays locked (exclusive) from the look-up to the move, so
    // no node registers in between.
    const fs::path users = dir / "USERFILE.CVN";
    platform::File f = platform::open_file(users.string(), platform::OpenMode::read_write);
    if (f && !f.still_named()) f = platform::open_file(users.string(), platform::OpenMode::read_write);
    if (!f || !f.still_named())
        return failed(1, users.string() + ": cannot be opened (in use by a node? DOS error " +
                             std::to_string(f.error()) + ")");
    const std::int64_t size = f.size();
    if (size < 0 || size % static_cast<std::int64_t>(REC) != 0)
        return failed(1, users.string() + ": " + std::to_string(size) + " bytes is not a whole number of records");
    std::vector<std::uint8_t> image(static_cast<std::size_t>(size));
    if (!image.empty() && !f.read_exact_at(0, image.data(), image.size()))
        return failed(1, users.string() + ": read failed");

    const std::size_t count = image.size() / REC;
    std::size_t at = count;
    for (std::size_t i = 0; i < count; ++i) {
        USERRECORD r;
        r.decode(std::span<const std::uint8_t>(image.data() + i * REC, REC));
        const std::string held = upper(trim(r.NAME));
        if (held == name || upper(trim(r.ALIAS)) == name)
            return failed(2, users.string() + ": " + name + " is already a user (record " + std::to_string(i + 1) + ")");
        if (at == count && r.NAME.compare(name) > 0) at = i;
    }
    const auto rec = sysop_record(name, password, first, conferences).bytes();
    image.insert(image.begin() + static_cast<std::ptrdiff_t>(at * REC), rec.begin(), rec.end());
    if (const int rc = replace_with(users, image); rc != 0)
        return failed(1, users.string() + ": cannot be written (DOS error " + std::to_string(rc) + ")");
    f.close();

    for (const fs::path& p : configs) {
        std::vector<std::uint8_t> b;
        CONFIG_RECORD c;
        if (platform::read_file_bytes(p.string(), b) != 0 || b.size() != CONFIG_RECORD::SIZE || !c.decode(b))
            return failed(1, p.string() + ": not a configuration record");
        c.SYSOP_NAME = trim(typed_name);
        if (const int rc = replace_with(p, c.bytes()); rc != 0)
            return failed(1, p.string() + ": cannot be written (DOS error " + std::to_string(rc) + ")");
    }
    return {};
}

}  // namespace cvn::tools
