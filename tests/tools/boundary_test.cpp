// The CI check of the platform boundary, run over small source trees.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

class Boundary : public ::testing::Test {
protected:
    void SetUp() override {
        std::string t = (fs::temp_directory_path() / "cvn_boundary_XXXXXX").string();
        ASSERT_NE(::mkdtemp(t.data()), nullptr);
        root_ = t;
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    void put(const std::string& rel, const std::string& text) {
        fs::create_directories((root_ / rel).parent_path());
        std::ofstream(root_ / rel) << text;
    }
    // The script's exit status over the tree.
    int check() {
        const std::string cmd = std::string("sh ") + CVN_SOURCE_DIR + "/tools/check-platform-boundary '" +
                                root_.string() + "' >/dev/null";
        const int st = std::system(cmd.c_str());
        return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    }
    fs::path root_;
};

TEST_F(Boundary, TheCheckoutItselfKeepsTheBoundary) {
    const std::string cmd = std::string("sh ") + CVN_SOURCE_DIR + "/tools/check-platform-boundary >/dev/null";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
}

TEST_F(Boundary, CleanCodeAndThePlatformsOwnCallsPass) {
    put("host/a.cpp",
        "#include <string>\n"
        "bool open() const;\n"                       // a method named like a call
        "void f(File& file) { file.read(b); x->write(c); Port::close(); }\n"
        "// ::write(fd) in a comment\n"
        "int g() { return platform::rename_file(a, b); }\n"
        "void h() { v.erase(std::remove(v.begin(), v.end(), 0), v.end()); auto b = std::bind(f, 1); }\n");
    put("platform/p.cpp", "#include <unistd.h>\nint f() { return ::write(1, b, 1); }\n");
    put("modem/m.cpp", "#include <sys/socket.h>\nint f() { return ::socket(1, 2, 3); }\n");
    put("tests/t.cpp", "#include <signal.h>\nvoid f() { ::raise(SIGTERM); }\n");
    EXPECT_EQ(check(), 0);
}

TEST_F(Boundary, ADirectCallOutsideThePlatformFails) {
    const struct {
        const char* file;
        const char* text;
    } cases[] = {
        {"host/a.cpp", "#include <unistd.h>\n"},
        {"host/a.cpp", "#include <sys/mman.h>\n"},
        {"utilities/u/a.cpp", "#include <csignal>\n"},
        {"host/a.cpp", "int f() { return ::open(p, 0); }\n"},
        {"host/a.cpp", "int f() { return std::rename(a, b); }\n"},
        {"host/a.cpp", "void f() { kill(pid, 9); }\n"},
        {"tools/a.cpp", "bool t = isatty(1) != 0;\n"},
        {"editors/e/a.h", "void* p = mmap(nullptr, n, 3, 1, fd, 0);\n"},
        {"host/a.cpp", "pid_t p = fork();\n"},
        {"host/a.cpp", "int r = std::system(cmd);\n"},
        {"host/a.cpp", "int r = ::remove(path);\n"},
    };
    for (const auto& c : cases) {
        put(c.file, c.text);
        EXPECT_EQ(check(), 1) << c.file << ": " << c.text;
        fs::remove(root_ / c.file);
    }
    EXPECT_EQ(check(), 0);  // and clean again once each is gone
}

}  // namespace
