// Files opened with sharing modes, and what a handle does.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/fake_clock.h"
#include "platform/files.h"
#include "platform/files_fixture.h"

using namespace cvn::platform;

namespace {

class FilesSharing : public ScratchDir {
protected:
    void SetUp() override {
        ScratchDir::SetUp();
        // put() closes its stream before returning, so no handle is open on the file when a test
        // body starts.
        put("USERFILE.CVN", "abcdef");
    }
};

TEST_F(FilesSharing, ReadersCoexist) {
    File a = open_file("userfile.cvn", OpenMode::read);
    // The two spellings have to reach the same file on disk, which exists only in upper case.
    File b = open_file("USERFILE.CVN", OpenMode::read);
    ASSERT_TRUE(a) << a.error();
    ASSERT_TRUE(b) << b.error();
    char buf[7] = {};
    EXPECT_EQ(b.read(buf, 6), 6u);
    EXPECT_STREQ(buf, "abcdef");
}

TEST_F(FilesSharing, WriterExcludesEveryoneAndReaderExcludesWriters) {
    struct Case {
        OpenMode holder, other;
        bool refused;
    };
    // The holder opens first and stays open while the other tries. Seven rows expect a refusal;
    // the last, two readers, shows that a second open is not refused as such.
    const Case cases[] = {
        {OpenMode::read, OpenMode::read_write, true}, {OpenMode::read, OpenMode::create, true},
        {OpenMode::read, OpenMode::append, true},     {OpenMode::read_write, OpenMode::read, true},
        {OpenMode::read_write, OpenMode::read_write, true}, {OpenMode::append, OpenMode::read, true},
        {OpenMode::create, OpenMode::read, true},     {OpenMode::read, OpenMode::read, false},
    };
    for (const Case& c : cases) {
        // Both handles live for one round of the loop, so each row starts with the file unlocked.
        File holder = open_file("USERFILE.CVN", c.holder);
        ASSERT_TRUE(holder) << holder.error();
        File other = open_file("userfile.cvn", c.other);
        EXPECT_EQ(other.is_open(), !c.refused) << int(c.holder) << " then " << int(c.other);
        EXPECT_EQ(other.error(), c.refused ? dos_error::access_denied : 0);
    }
}

TEST_F(FilesSharing, RefusedCreateLeavesTheFileAlone) {
    File reader = open_file("USERFILE.CVN", OpenMode::read);
    ASSERT_TRUE(reader);
    File writer = open_file("USERFILE.CVN", OpenMode::create);
    EXPECT_EQ(writer.error(), dos_error::access_denied);
    // The error alone would not show a create that emptied the file before it was refused; the
    // contents do. slurp() reads through std::ifstream, not through the layer under test.
    EXPECT_EQ(slurp("USERFILE.CVN"), "abcdef");
}

TEST_F(FilesSharing, LocksGoWithCloseDestructionAndMove) {
    File w = open_file("USERFILE.CVN", OpenMode::read_write);
    ASSERT_TRUE(w);
    EXPECT_FALSE(open_file("USERFILE.CVN", OpenMode::read));
    EXPECT_EQ(w.close(), 0);
    // The File here is a temporary that dies with the statement, so its shared lock is gone before
    // the exclusive open in the block below.
    EXPECT_TRUE(open_file("USERFILE.CVN", OpenMode::read));

    {
        File scoped = open_file("USERFILE.CVN", OpenMode::read_write);
        ASSERT_TRUE(scoped);
        File moved = std::move(scoped);
        EXPECT_FALSE(scoped.is_open());
        EXPECT_FALSE(open_file("USERFILE.CVN", OpenMode::read));  // still held, by `moved`
        // Move assignment is a separate path from the move construction above, and the lock has to
        // travel through it as well.
        File target;
        target = std::move(moved);
        EXPECT_FALSE(open_file("USERFILE.CVN", OpenMode::read));
    }
    // An exclusive open succeeds only if none of the three handles in the block left a lock
    // behind.
    EXPECT_TRUE(open_file("USERFILE.CVN", OpenMode::read_write));
}

TEST_F(FilesSharing, HandlesAreNotInheritedByPrograms) {
    // A door started by the host must not keep the host's locks alive.
    File f = open_file("USERFILE.CVN", OpenMode::read);
    ASSERT_TRUE(f);
    EXPECT_NE(::fcntl(f.fd(), F_GETFD) & FD_CLOEXEC, 0);
}

// The same rules between two processes, as between two nodes.
TEST_F(FilesSharing, AcrossProcesses) {
    // One pipe per direction: the parent sends a one-byte command and waits for a one-byte result,
    // so the two processes run in lockstep.
    int to_child[2], to_parent[2];
    ASSERT_EQ(::pipe(to_child), 0);
    ASSERT_EQ(::pipe(to_parent), 0);
    // Forked before either side opens the file, so the child inherits no handle and each lock
    // belongs to one process.
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // Child: report the error of each open it is told to try.
        ::close(to_child[1]);
        ::close(to_parent[0]);
        char cmd;
        File held;
        // Ends when the parent closes its write end. The child had to close its own copy of that
        // end first, or read() would never report end of file.
        while (::read(to_child[0], &cmd, 1) == 1) {
            int rc = 0;
            // 'r' and 'w' open a temporary and release it at once; 'R' keeps the handle in `held`
            // until 'C' closes it.
            if (cmd == 'r') rc = open_file("USERFILE.CVN", OpenMode::read).error();
            if (cmd == 'w') rc = open_file("USERFILE.CVN", OpenMode::read_write).error();
            if (cmd == 'R') {
                held = open_file("USERFILE.CVN", OpenMode::read);
                rc = held.error();
            }
            if (cmd == 'C') rc = held.close();
            char out = static_cast<char>(rc);
            // _exit() skips the test framework's teardown, which in the child would delete the
            // scratch directory the parent is still using.
            if (::write(to_parent[1], &out, 1) != 1) ::_exit(2);
        }
        ::_exit(0);
    }
    ::close(to_child[0]);
    ::close(to_parent[1]);
    auto ask = [&](char cmd) {
        // Starts at a value other than 0, so a reply that never arrives cannot pass for a
        // successful open.
        char out = -1;
        EXPECT_EQ(::write(to_child[1], &cmd, 1), 1);
        EXPECT_EQ(::read(to_parent[0], &out, 1), 1);
        return static_cast<int>(out);
    };

    {
        File w = open_file("USERFILE.CVN", OpenMode::read_write);
        ASSERT_TRUE(w);
        EXPECT_EQ(ask('r'), dos_error::access_denied);
        EXPECT_EQ(ask('w'), dos_error::access_denied);
    }
    EXPECT_EQ(ask('r'), 0);  // released with the parent's close
    EXPECT_EQ(ask('R'), 0);  // child now holds a shared lock
    // Shared with the child's lock, so this read is allowed while the exclusive open on the next
    // line is not.
    EXPECT_TRUE(open_file("USERFILE.CVN", OpenMode::read));
    EXPECT_EQ(open_file("USERFILE.CVN", OpenMode::read_write).error(), dos_error::access_denied);
    EXPECT_EQ(ask('C'), 0);
    EXPECT_TRUE(open_file("USERFILE.CVN", OpenMode::read_write));

    ::close(to_child[1]);
    // The close above ends the child's loop; without it waitpid() would block forever. An exit
    // status of 2 means the child could not write a reply.
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ::close(to_parent[0]);
}

// True while /proc/locks lists a waiter blocked on the file with inode `ino`.
bool someone_blocked_on(ino_t ino) {
    std::ifstream in("/proc/locks");
    const std::string tag = ":" + std::to_string(ino) + " ";
    std::string line;
    while (std::getline(in, line))
        if (line.find("->") != std::string::npos && line.find(tag) != std::string::npos) return true;
    return false;
}

// A waiting open blocks on the lock and has it the moment the holder closes,
// long before its bound; an open without a clock still fails at once.
TEST_F(FilesSharing, WaitingOpenGetsTheLockWhenTheHolderLetsGo) {
    RealClock clock;
    File holder = open_file("USERFILE.CVN", OpenMode::read_write);
    ASSERT_TRUE(holder);
    struct stat st;
    ASSERT_EQ(::fstat(holder.fd(), &st), 0);
    EXPECT_EQ(open_file("USERFILE.CVN", OpenMode::read).error(), dos_error::access_denied);

    std::atomic<bool> done{false};
    std::thread releaser([&] {
        while (!done && !someone_blocked_on(st.st_ino)) std::this_thread::yield();
        holder.close();
    });
    const double start = clock.monotonic();
    File waiter = open_file("USERFILE.CVN", OpenMode::read_write, clock, 60.0);
    const double took = clock.monotonic() - start;
    done = true;
    releaser.join();
    EXPECT_TRUE(waiter) << waiter.error();
    EXPECT_LT(took, 30.0);  // woken by the release, not by the bound
}

// Never let go: the wait gives up at its bound with access_denied, and the
// holder's lock is untouched.
TEST_F(FilesSharing, WaitingOpenGivesUpAtItsBound) {
    RealClock clock;
    File holder = open_file("USERFILE.CVN", OpenMode::read);
    ASSERT_TRUE(holder);
    const double start = clock.monotonic();
    File waiter = open_file("USERFILE.CVN", OpenMode::read_write, clock, 0.05);
    EXPECT_GE(clock.monotonic() - start, 0.05);
    EXPECT_FALSE(waiter);
    EXPECT_EQ(waiter.error(), dos_error::access_denied);
    EXPECT_TRUE(open_file("USERFILE.CVN", OpenMode::read));  // still shared
    EXPECT_EQ(open_file("USERFILE.CVN", OpenMode::read_write).error(), dos_error::access_denied);
}

// On the fake clock the wait moves time to the callback that lets go, and
// no further; with nothing scheduled it takes its whole bound.
TEST_F(FilesSharing, WaitingOpenOnTheFakeClock) {
    FakeClock clock;
    File holder = open_file("USERFILE.CVN", OpenMode::read_write);
    ASSERT_TRUE(holder);
    double start = clock.monotonic();
    EXPECT_FALSE(open_file("USERFILE.CVN", OpenMode::read, clock, 2.0));
    EXPECT_DOUBLE_EQ(clock.monotonic() - start, 2.0);

    clock.after(0.5, [] {});  // an unrelated wake-up
    clock.after(0.75, [&] { holder.close(); });
    start = clock.monotonic();
    File waiter = open_file("USERFILE.CVN", OpenMode::read, clock, 2.0);
    EXPECT_TRUE(waiter) << waiter.error();
    EXPECT_NEAR(clock.monotonic() - start, 0.75, 1e-6);
}

class FilesHandle : public ScratchDir {};

// A missing last component gives file_not_found, a missing directory before it path_not_found, and
// opening a directory access_denied. Append does not create a missing file, unlike
// append_file_text().
TEST_F(FilesHandle, OpenFailuresCarryDosNumbers) {
    mkdir("DIR");
    EXPECT_EQ(open_file("missing.dat", OpenMode::read).error(), dos_error::file_not_found);
    EXPECT_EQ(open_file("missing.dat", OpenMode::read_write).error(), dos_error::file_not_found);
    EXPECT_EQ(open_file("missing.dat", OpenMode::append).error(), dos_error::file_not_found);
    EXPECT_EQ(open_file("nodir\\missing.dat", OpenMode::read).error(), dos_error::path_not_found);
    EXPECT_EQ(open_file("nodir\\new.dat", OpenMode::create).error(), dos_error::path_not_found);
    EXPECT_EQ(open_file("dir", OpenMode::read).error(), dos_error::access_denied);
    EXPECT_EQ(open_file("dir", OpenMode::create).error(), dos_error::access_denied);
}

TEST_F(FilesHandle, SequentialAndPositionedAccess) {
    File f = open_file("REC.DAT", OpenMode::create);
    ASSERT_TRUE(f);
    EXPECT_TRUE(f.write(std::string_view("0123456789")));
    EXPECT_EQ(f.tell(), 10u);
    EXPECT_TRUE(f.write_at(2, "ab", 2));
    EXPECT_EQ(f.tell(), 10u);  // positioned writes leave the position
    // Bytes 10 to 13 are never written; the Z lands at offset 14 and makes the size 15.
    ASSERT_TRUE(f.seek(14));   // past the end: the gap reads as zeros
    EXPECT_TRUE(f.write("Z", 1));
    EXPECT_EQ(f.size(), 15);
    char buf[16] = {};
    EXPECT_EQ(f.read_at(0, buf, sizeof buf), 15u);
    // The explicit length of 15 is needed because the zeros in the gap would end a plain C string.
    EXPECT_EQ(std::string(buf, 15), std::string("01ab456789\0\0\0\0Z", 15));

    ASSERT_TRUE(f.seek(8));
    char rec[4];
    EXPECT_TRUE(f.read_exact(rec, 4));  // 8..11 exists
    EXPECT_EQ(std::string(rec, 4), std::string("89\0\0", 4));
    EXPECT_EQ(f.tell(), 12u);
    // From 12 to the end at 15 there are 3 bytes, fewer than the 4 asked for. read_exact() fails
    // and leaves the position at 12, so the plain read below can still fetch those 3.
    EXPECT_FALSE(f.read_exact(rec, 4));  // only 3 bytes left
    EXPECT_EQ(f.error(), dos_error::disk_read_error);
    EXPECT_EQ(f.tell(), 12u);
    // Cleared so that the 0 checked below speaks for the short read alone: getting fewer bytes
    // than asked is no error for read().
    f.clear_error();
    EXPECT_EQ(f.read(rec, 4), 3u);
    EXPECT_EQ(f.error(), 0);

    EXPECT_TRUE(f.truncate(4));
    EXPECT_EQ(f.size(), 4);
    EXPECT_EQ(f.read_at(0, buf, sizeof buf), 4u);
    EXPECT_EQ(f.close(), 0);
    EXPECT_EQ(slurp("REC.DAT"), "01ab");
}

TEST_F(FilesHandle, AppendStartsAtTheEnd) {
    put("LOG.TXT", "one\r\n");
    File f = open_file("log.txt", OpenMode::append);
    ASSERT_TRUE(f);
    EXPECT_EQ(f.tell(), 5u);
    EXPECT_TRUE(f.write(std::string_view("two\r\n")));
    f.close();
    EXPECT_EQ(slurp("LOG.TXT"), "one\r\ntwo\r\n");
}

TEST_F(FilesHandle, DevicesAndPipesAreWrittenInSequence) {
    // A printer device named by the configuration: appended to, no offsets.
    ASSERT_EQ(::mkfifo("PRN.FIFO", 0600), 0);
    // The read end has to exist first, since a FIFO cannot be opened for writing only without a
    // reader. O_NONBLOCK lets this open return before there is a writer.
    int rd = ::open("PRN.FIFO", O_RDONLY | O_NONBLOCK);
    ASSERT_GE(rd, 0);
    File prn = open_file("prn.fifo", OpenMode::append);
    ASSERT_TRUE(prn) << prn.error();
    EXPECT_TRUE(prn.write(std::string_view("LINE 1\r\n")));
    EXPECT_TRUE(prn.write(std::string_view("LINE 2\r\n")));
    char buf[32] = {};
    // Two lines of 8 bytes each. Both writes have finished by now, so a single read gets them
    // together.
    EXPECT_EQ(::read(rd, buf, sizeof buf), 16);
    EXPECT_STREQ(buf, "LINE 1\r\nLINE 2\r\n");
    ::close(rd);

    File null = open_file("/dev/null", OpenMode::append);
    ASSERT_TRUE(null) << null.error();
    EXPECT_TRUE(null.write(std::string_view("discarded")));
}

TEST_F(FilesHandle, MisuseIsReportedNotCrashed) {
    put("R.DAT", "data");
    File r = open_file("R.DAT", OpenMode::read);
    ASSERT_TRUE(r);
    EXPECT_FALSE(r.write("x", 1));
    EXPECT_EQ(r.error(), dos_error::access_denied);
    EXPECT_FALSE(r.truncate(0));
    EXPECT_EQ(slurp("R.DAT"), "data");

    File closed;
    char c;
    EXPECT_EQ(closed.read(&c, 1), 0u);
    EXPECT_EQ(closed.error(), dos_error::bad_handle);
    EXPECT_EQ(closed.size(), -1);
    // Closing a handle that was never opened returns 0, even though the read above set bad_handle.
    EXPECT_EQ(closed.close(), 0);
}

TEST_F(FilesHandle, WholeFileHelpers) {
    EXPECT_EQ(write_text_lines("T.TXT", {"first", "", "third"}), 0);
    EXPECT_EQ(slurp("T.TXT"), "first\r\n\r\nthird\r\n");
    std::vector<std::string> lines;
    ASSERT_EQ(read_text_lines("t.txt", lines), 0);
    EXPECT_EQ(lines, (std::vector<std::string>{"first", "", "third"}));

    struct Case {
        std::string text;
        std::vector<std::string> lines;
    };
    // CR LF or a lone LF ends a line, and a final terminator adds no empty line: "a\n\n" gives "a"
    // and "". A CR at the very end is dropped, one inside a line stays, and byte 0x1a ends the
    // text. The literal is split after \x1a because the "a" of "after" would otherwise be read as
    // another hex digit.
    const Case cases[] = {
        {"a\r\nb\nc", {"a", "b", "c"}},
        {"a\n\n", {"a", ""}},
        {"", {}},
        {"x\r\ny\r", {"x", "y"}},
        {"keep\r\n\x1a" "after", {"keep"}},
        {"in\rside\r\n", {"in\rside"}},
    };
    for (const Case& c : cases) EXPECT_EQ(split_text_lines(c.text), c.lines) << c.text;

    EXPECT_EQ(append_file_text("NEW.LOG", "1\r\n"), 0);  // created
    EXPECT_EQ(append_file_text("new.log", "2\r\n"), 0);  // appended, same file
    EXPECT_EQ(slurp("NEW.LOG"), "1\r\n2\r\n");

    std::vector<std::uint8_t> bytes;
    EXPECT_EQ(read_file_bytes("NEW.LOG", bytes), 0);
    EXPECT_EQ(bytes.size(), 6u);
    EXPECT_EQ(read_file_bytes("NONE.LOG", bytes), dos_error::file_not_found);
    // Bytes that text handling would treat specially, here expected back unchanged. The comparison
    // gives its length because the first byte is a NUL.
    const std::uint8_t raw[] = {0, 255, 13, 10, 26};
    EXPECT_EQ(write_file_bytes("RAW.BIN", raw), 0);
    EXPECT_EQ(slurp("RAW.BIN"), std::string("\0\xff\r\n\x1a", 5));
}

TEST_F(FilesHandle, DeleteAndRename) {
    put("A.DAT", "a");
    put("B.DAT", "b");
    {
        // Even a shared read handle blocks both deleting and renaming until this block ends.
        File reader = open_file("A.DAT", OpenMode::read);
        ASSERT_TRUE(reader);
        EXPECT_EQ(delete_file("a.dat"), dos_error::access_denied);
        EXPECT_EQ(rename_file("a.dat", "C.DAT"), dos_error::access_denied);
        EXPECT_TRUE(file_exists("A.DAT"));
    }
    EXPECT_EQ(rename_file("a.dat", "b.dat"), dos_error::access_denied);  // never replaces
    EXPECT_EQ(slurp("B.DAT"), "b");
    // The new name keeps the spelling given, while the old one is found ignoring case.
    EXPECT_EQ(rename_file("a.dat", "Moved.Dat"), 0);
    EXPECT_EQ(slurp("Moved.Dat"), "a");
    EXPECT_FALSE(file_exists("A.DAT"));
    EXPECT_EQ(rename_file("a.dat", "x.dat"), dos_error::file_not_found);

    EXPECT_EQ(delete_file("MOVED.DAT"), 0);
    EXPECT_FALSE(file_exists("moved.dat"));
    EXPECT_EQ(delete_file("moved.dat"), dos_error::file_not_found);
    EXPECT_EQ(delete_file("nodir\\moved.dat"), dos_error::path_not_found);
    mkdir("SUB");
    // delete_file() refuses a directory, even an empty one, and leaves it in place.
    EXPECT_EQ(delete_file("sub"), dos_error::access_denied);
    EXPECT_TRUE(directory_exists("sub"));
}

TEST_F(FilesHandle, ReplaceSwapsInANewFileEvenOverAnOpenOne) {
    put("LOG.NEW", "new");
    put("LOG.CVN", "old");
    {
        File held = open_file("LOG.CVN", OpenMode::read_write);
        ASSERT_TRUE(held);
        EXPECT_EQ(replace_file("log.new", "LOG.CVN"), 0);
        // The handle still reads the file it opened; the name is the new one's.
        char b[3] = {};
        EXPECT_EQ(held.read_at(0, b, 3), 3u);
        EXPECT_EQ(std::string(b, 3), "old");
    }
    EXPECT_EQ(slurp("LOG.CVN"), "new");
    EXPECT_FALSE(file_exists("LOG.NEW"));
    EXPECT_EQ(replace_file("LOG.NEW", "LOG.CVN"), dos_error::file_not_found);
    EXPECT_EQ(replace_file("LOG.CVN", "NODIR\\LOG.CVN"), dos_error::path_not_found);
    EXPECT_EQ(slurp("LOG.CVN"), "new");
}

TEST_F(FilesHandle, SameFileSeesThroughSpellingsAndLinks) {
    put("LIST.TXT", "x");
    put("OTHER.TXT", "x");
    ASSERT_EQ(::link((root_ / "LIST.TXT").c_str(), (root_ / "HARD.TXT").c_str()), 0);
    EXPECT_TRUE(same_file("LIST.TXT", "list.txt"));
    EXPECT_TRUE(same_file("LIST.TXT", (root_ / "LIST.TXT").string()));
    EXPECT_TRUE(same_file("hard.txt", "LIST.TXT"));
    EXPECT_FALSE(same_file("LIST.TXT", "OTHER.TXT"));  // equal bytes, two files
    EXPECT_FALSE(same_file("LIST.TXT", "NONE.TXT"));
    EXPECT_FALSE(same_file("NONE.TXT", "NONE.TXT"));
}

TEST_F(FilesHandle, AMappingWritesThroughToTheFileAndGoesWithItsOwner) {
    put("USERS.DAT", "abcdefgh");
    File f = open_file("USERS.DAT", OpenMode::read_write);
    ASSERT_TRUE(f);
    {
        FileMapping m = f.map(8);
        ASSERT_TRUE(m);
        EXPECT_EQ(m.size(), 8u);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(m.data()), 8), "abcdefgh");
        std::memcpy(m.data() + 4, m.data(), 4);
        FileMapping moved = std::move(m);
        EXPECT_FALSE(m);
        ASSERT_TRUE(moved);
        moved.data()[0] = 'X';
    }
    char b[8] = {};
    EXPECT_EQ(f.read_at(0, b, 8), 8u);
    EXPECT_EQ(std::string(b, 8), "Xbcdabcd");
    EXPECT_FALSE(f.map(0));
    f.close();
    EXPECT_FALSE(f.map(8));  // nothing open to map
    EXPECT_EQ(slurp("USERS.DAT"), "Xbcdabcd");
}

}  // namespace
