// The pointer update run as a program on boards made with the record
// codecs; the pointer file is read back with this test's own decoding.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "global/config.h"
#include "global/messages.h"
#include "utilities/update/update.h"
#include "utilities/utility_run.h"

namespace cvn::test {
namespace {

template <class R>
std::string bytes_of(const R& r) {
    const auto b = r.bytes();
    return std::string(reinterpret_cast<const char*>(b.data()), b.size());
}

// Entry k of a pointer file, by hand.
std::int32_t entry(const std::string& file, std::size_t k) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<std::uint8_t>(file[k * 4 + static_cast<std::size_t>(i)]);
    return static_cast<std::int32_t>(v);
}

std::string pointer_file(const std::vector<std::int32_t>& entries) {
    std::string b(1024, '\0');
    for (std::size_t k = 0; k < entries.size(); ++k)
        for (std::size_t i = 0; i < 4; ++i)
            b[k * 4 + i] = static_cast<char>((static_cast<std::uint32_t>(entries[k]) >> (8 * i)) & 0xFF);
    return b;
}

class UpdateTest : public ::testing::Test {
protected:
    // A board in the scratch directory: the configuration in the current
    // directory, conferences 0..n with bases in conf<k>/.
    void board(int highest) {
        CONFIG_RECORD c;
        c.WORK_DIRECTORY = (dir->path() / "work").string();
        dir->write("CNFIG1.CVN", bytes_of(c));
        std::string confs;
        for (int k = 0; k <= highest; ++k) {
            CONFERENCE_TYPE rec;
            rec.NAME = "Conference " + std::to_string(k);
            rec.FILE_NAME = "CONF" + std::to_string(k);
            rec.MESSAGE_DIRECTORY = (dir->path() / ("conf" + std::to_string(k))).string();
            confs += bytes_of(rec);
        }
        dir->write("work/CONFRNCE.CVN", confs);
    }
    // A base holding only its control block.
    void base(const std::string& rel_dir, const std::string& name, std::int32_t seq) {
        dir->write(rel_dir + "/" + name + ".MSG", bytes_of(MESSAGE_RECORD_TYPE::control_block(seq)));
        dir->write(rel_dir + "/" + name + ".IDX", "");
    }
    RunResult update(const std::vector<std::string>& args = {"node7", "FIDO"}, const RunOptions& opt = {}) {
        return run_utility("update", args, dir->path(), opt);
    }
    std::unique_ptr<ScratchDir> dir = std::make_unique<ScratchDir>();
};

TEST_F(UpdateTest, FirstRunWritesTheNextNumberOfEveryBase) {
    board(2);
    base("conf0", "NETMAIL", 7);
    base("conf1", "CONF1", 41);
    // conf2 does not exist yet: made, with an empty base.
    const RunResult r = update();
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_EQ(r.out.rfind("\n\nUPDATE -  Version 01.00          Corvane (1.3) Import/Export Pointer Update Program.\n",
                          0),
              0u)
        << r.out;
    const auto ptr = dir->read("NODE7.PTR");  // upper-cased
    ASSERT_TRUE(ptr);
    ASSERT_EQ(ptr->size(), 1024u);
    EXPECT_EQ(entry(*ptr, 0), 8);
    EXPECT_EQ(entry(*ptr, 1), 42);
    EXPECT_EQ(entry(*ptr, 2), 1);
    for (std::size_t k = 3; k < 256; ++k) ASSERT_EQ(entry(*ptr, k), 0) << k;
    EXPECT_EQ(dir->read("conf2/CONF2.MSG"), bytes_of(MESSAGE_RECORD_TYPE::control_block(0)));
    EXPECT_EQ(dir->read("conf2/CONF2.IDX"), std::string());
    // The mail conference's own base is not the network one.
    EXPECT_FALSE(dir->exists("conf0/CONF0.MSG"));
    EXPECT_FALSE(dir->exists("NODE7.$PT"));
}

TEST_F(UpdateTest, PointersOfConferencesThatDoNotExistAreKept) {
    board(1);
    base("conf0", "NETMAIL", 3);
    base("conf1", "CONF1", 9);
    std::vector<std::int32_t> old(256, 77);
    old[0] = 1;
    old[1] = -5;
    dir->write("NODE7.PTR", pointer_file(old));
    ASSERT_EQ(update().exit_code, 0);
    const auto ptr = dir->read("NODE7.PTR");
    ASSERT_TRUE(ptr);
    EXPECT_EQ(entry(*ptr, 0), 4);
    EXPECT_EQ(entry(*ptr, 1), 10);
    for (std::size_t k = 2; k < 256; ++k) ASSERT_EQ(entry(*ptr, k), 77) << k;
}

TEST_F(UpdateTest, AnUnreadableControlBlockIsMinusOne) {
    board(2);
    base("conf0", "NETMAIL", 3);
    dir->write("conf1/CONF1.MSG", std::string(40, ' '));  // shorter than a block
    dir->write("conf1/CONF1.IDX", "");
    base("conf2", "CONF2", 5);
    const RunResult r = update();
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_NE(r.out.find("Can't read the message file.\n"), std::string::npos) << r.out;
    const auto ptr = dir->read("NODE7.PTR");
    ASSERT_TRUE(ptr);
    EXPECT_EQ(entry(*ptr, 1), -1);
    EXPECT_EQ(entry(*ptr, 2), 6);
}

TEST_F(UpdateTest, TheConfigurationFromCvnpath) {
    board(0);
    base("conf0", "NETMAIL", 12);
    const auto config = dir->read("CNFIG1.CVN");
    dir->write("etc/CNFIG1.CVN", *config);
    std::filesystem::remove(*dir / "CNFIG1.CVN");
    const RunResult r = update({"n", "x"}, env_var("CVNPATH", (dir->path() / "etc").string() + "\\\\"));
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_EQ(entry(*dir->read("N.PTR"), 0), 13);
}

// Every error ends with 255 and the pointers as they were.
TEST_F(UpdateTest, ErrorsLeaveTheOldPointersWhole) {
    struct Case {
        const char* what;
        std::function<void(ScratchDir&)> spoil;
        std::vector<std::string> args;
        RunOptions opt;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"one argument", [](ScratchDir&) {}, {"node7"}, {}, "\nUSAGE: UPDATE {NodeId} {SystemType}\n\n\n"},
        {"no configuration", [](ScratchDir& d) { std::filesystem::remove(d / "CNFIG1.CVN"); }, {"node7", "x"}, {},
         "\nError reading configuration file.\nRefer to documentation for further details.\n\n"},
        {"short configuration", [](ScratchDir& d) { d.write("CNFIG1.CVN", "short"); }, {"node7", "x"}, {},
         "Error reading configuration file."},
        {"no conference file", [](ScratchDir& d) { std::filesystem::remove(d / "work/CONFRNCE.CVN"); },
         {"node7", "x"}, {}, "\nError reading the subboard file. "},
        {"torn conference file",
         [](ScratchDir& d) { d.write("work/CONFRNCE.CVN", d.read("work/CONFRNCE.CVN")->substr(0, 200)); },
         {"node7", "x"}, {}, "\nError reading the sub-board file\n"},
        {"index missing", [](ScratchDir& d) { std::filesystem::remove(d / "conf1/CONF1.IDX"); }, {"node7", "x"}, {},
         "\nCouldn't open the index file: "},
        {"pointer file cannot be written", [](ScratchDir&) {}, {"node7", "x"}, file_limit(512),
         "\nCouldn't update the message pointer file\n"},
    };
    for (const Case& c : cases) {
        dir = std::make_unique<ScratchDir>();
        board(2);
        base("conf0", "NETMAIL", 3);
        base("conf1", "CONF1", 9);
        base("conf2", "CONF2", 1);
        const std::string old = pointer_file(std::vector<std::int32_t>(256, 5));
        dir->write("NODE7.PTR", old);
        c.spoil(*dir);
        const RunResult r = update(c.args, c.opt);
        EXPECT_EQ(r.exit_code, 255) << c.what << "\n" << r.out;
        EXPECT_NE(r.out.find(c.text), std::string::npos) << c.what << "\n" << r.out;
        EXPECT_EQ(dir->read("NODE7.PTR"), old) << c.what;
        EXPECT_FALSE(dir->exists("NODE7.$PT")) << c.what;
    }
}

TEST(PointerCodecTest, LayoutAndRoundTrip) {
    update::Pointers p{};
    p[0] = 1;
    p[1] = -1;
    p[255] = 0x12345678;
    const auto b = update::encode_pointers(p);
    EXPECT_EQ(b.size(), 1024u);
    EXPECT_EQ(b[0], 1);
    EXPECT_EQ(b[4], 0xFF);
    EXPECT_EQ(b[7], 0xFF);
    EXPECT_EQ(b[1020], 0x78);
    EXPECT_EQ(b[1023], 0x12);
    EXPECT_EQ(update::decode_pointers(b), p);
}

}  // namespace
}  // namespace cvn::test
