// The board's systemd units pass systemd-analyze (with their paths pointed
// at this build), and the check catches a unit systemd would not run as
// written. Nothing here starts systemd.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

int check(const std::string& units = {}) {
    std::string cmd = std::string("sh ") + CVN_SOURCE_DIR + "/tools/check-systemd-units " + CVN_BIN_DIR;
    if (!units.empty()) cmd += " '" + units + "'";
    cmd += " 2>/dev/null";
    const int st = std::system(cmd.c_str());
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

std::string read(const fs::path& p) {
    std::ifstream in(p);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(SystemdUnits, TheBankAndTheNodeTemplateVerify) {
    const int rc = check();
    if (rc == 3) GTEST_SKIP() << "systemd-analyze is not installed";
    EXPECT_EQ(rc, 0);
}

TEST(SystemdUnits, ABrokenUnitFailsTheCheck) {
    if (check() == 3) GTEST_SKIP() << "systemd-analyze is not installed";
    const fs::path src = fs::path(CVN_SOURCE_DIR) / "tools/systemd";
    struct Case {
        const char* what;
        const char* unit;
        std::string from, to;
    };
    const Case cases[] = {
        {"a misspelt setting", "cvnode@.service", "RestartSec=", "RestartSek="},
        {"a program that is not there", "cvmodem.service", "/bin/cvmodem", "/bin/cvmodem-missing"},
        {"a bad restart policy", "cvmodem.service", "Restart=on-failure", "Restart=sometimes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string t = (fs::temp_directory_path() / "cvn_units_XXXXXX").string();
        ASSERT_NE(::mkdtemp(t.data()), nullptr);
        for (const auto& e : fs::directory_iterator(src)) fs::copy_file(e.path(), fs::path(t) / e.path().filename());
        std::string text = read(fs::path(t) / c.unit);
        const auto at = text.find(c.from);
        ASSERT_NE(at, std::string::npos);
        text.replace(at, c.from.size(), c.to);
        std::ofstream(fs::path(t) / c.unit) << text;
        EXPECT_EQ(check(t), 1);
        fs::remove_all(t);
    }
}

}  // namespace
