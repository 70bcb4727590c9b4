// Files with sharing modes, whole-file helpers, names, sizes and times.
#include "platform/files.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "global/dates.h"
#include "platform/clock.h"
#include "platform/descriptor.h"
#include "platform/files_internal.h"

namespace cvn::platform {

// Lock conflicts arrive here as EAGAIN and existing targets as EEXIST, so both come out as 5, the
// number a caller's retry rule looks for. An errno outside the table becomes 101 or 100 depending
// on `writing`: EIO from a write gives 101, from a read 100.
int dos_error_from_errno(int err, bool writing) {
    switch (err) {
        case 0: return dos_error::none;
        case ENOENT: return dos_error::file_not_found;
        case ENOTDIR:
        case ENAMETOOLONG:
        case ELOOP: return dos_error::path_not_found;
        case EMFILE:
        case ENFILE: return dos_error::too_many_open_files;
        case EACCES:
        case EPERM:
        case EAGAIN:
        case EISDIR:
        case EEXIST:
        case ENOTEMPTY:
        case EBUSY:
        case ETXTBSY:
        case ENXIO: return dos_error::access_denied;
        case EBADF: return dos_error::bad_handle;
        case ENOMEM: return dos_error::not_enough_memory;
        case EXDEV: return dos_error::not_same_device;
        case EROFS: return dos_error::write_protected;
        case ENOSPC:
        case EDQUOT: return dos_error::disk_write_error;
        case EINVAL: return dos_error::invalid_function;
        default: return writing ? dos_error::disk_write_error : dos_error::disk_read_error;
    }
}

namespace detail {

// ENOENT alone does not tell a missing file from a missing directory, so the parent is examined to
// choose between 2 and 3. For "/a/b/c.txt" it looks at "/a/b": if that is a directory the answer
// is 2, otherwise 3. Other errors go straight through the table.
int open_error(int err, const std::string& host) {
    if (err != ENOENT) return dos_error_from_errno(err);
    // Trailing slashes are skipped so that the parent is taken from the last real name; a lone "/"
    // is kept.
    std::size_t end = host.size();
    while (end > 1 && host[end - 1] == '/') --end;
    std::size_t slash = host.rfind('/', end - 1);
    // "c.txt" has no slash and is looked for in ".", while "/c.txt" has its slash at 0 and needs
    // "/" rather than an empty string.
    std::string dir = slash == std::string::npos ? std::string(".") : host.substr(0, slash == 0 ? 1 : slash);
    struct stat st;
    if (::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return dos_error::file_not_found;
    return dos_error::path_not_found;
}

// A lock the file system cannot give is refused like a held one: running
// unprotected could corrupt a shared record file.
bool lock_whole(int fd, bool exclusive) {
    struct flock fl;
    // The zeroing matters beyond tidiness: the kernel demands l_pid to be 0 for
    // open-file-description locks and refuses the call otherwise.
    std::memset(&fl, 0, sizeof fl);
    fl.l_type = exclusive ? F_WRLCK : F_RDLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    // Length 0 reaches to the end of the file however far it grows, so records appended later are
    // covered too.
    fl.l_len = 0;
    for (;;) {
        if (::fcntl(fd, F_OFD_SETLK, &fl) == 0) return true;
        // Only an interrupted call is repeated. A held lock fails at once, and the callers turn
        // the false into access_denied.
        if (errno != EINTR) return false;
    }
}

}  // namespace detail

// ---------------------------------------------------------------- File

File::File(File&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      error_(std::exchange(other.error_, 0)),
      pos_(std::exchange(other.pos_, 0)),
      stream_(std::exchange(other.stream_, false)),
      path_(std::move(other.path_)) {}

// The old file is closed first, which also gives up its lock. An error from that close is
// overwritten by the state taken over, so call close() beforehand where it matters. The source is
// left closed, with no error and at position 0.
File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        close();
        fd_ = std::exchange(other.fd_, -1);
        error_ = std::exchange(other.error_, 0);
        pos_ = std::exchange(other.pos_, 0);
        stream_ = std::exchange(other.stream_, false);
        path_ = std::move(other.path_);
    }
    return *this;
}

// The result of this close has nowhere to go; writers that must report a late error call close()
// themselves, as write_file_bytes() does.
File::~File() { close(); }

FileMapping File::map(std::size_t length) {
    if (fd_ < 0 || length == 0) return {};
    void* p = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
    if (p == MAP_FAILED) return {};
    return FileMapping(static_cast<std::uint8_t*>(p), length);
}

FileMapping::FileMapping(FileMapping&& other) noexcept
    : base_(std::exchange(other.base_, nullptr)), length_(std::exchange(other.length_, 0)) {}

FileMapping& FileMapping::operator=(FileMapping&& other) noexcept {
    if (this != &other) {
        unmap();
        base_ = std::exchange(other.base_, nullptr);
        length_ = std::exchange(other.length_, 0);
    }
    return *this;
}

FileMapping::~FileMapping() { unmap(); }

void FileMapping::unmap() {
    if (base_ != nullptr) ::munmap(base_, length_);
    base_ = nullptr;
    length_ = 0;
}

int File::close() {
    if (fd_ < 0) return 0;
    // The member is cleared before the system call, so a second close() or the destructor finds -1
    // and cannot close a descriptor number that has since been given to another file.
    int fd = std::exchange(fd_, -1);
    // Linux releases the descriptor even when close reports an error, so it
    // is never retried.
    if (::close(fd) != 0 && errno != EINTR) {
        error_ = dos_error_from_errno(errno, true);
        return error_;
    }
    return 0;
}

// Common loop behind the reading methods. It repeats short reads until `size` bytes have come or
// the input ends; the end is not a failure, so the caller must compare `done` with `size`. For a
// stream the offset is ignored and the bytes come in sequence.
bool File::pread_all(std::uint64_t offset, void* buf, std::size_t size, std::size_t& done) {
    done = 0;
    if (fd_ < 0) return fail(dos_error::bad_handle);
    auto* p = static_cast<char*>(buf);
    while (done < size) {
        ssize_t n = stream_ ? ::read(fd_, p + done, size - done)
                            : ::pread(fd_, p + done, size - done, static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(dos_error_from_errno(errno, false));
        }
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// A failure part way returns 0, not the bytes that did arrive, so 0 means either end of file or an
// error. Since a success leaves an old error in place, clear_error() first if the two must be told
// apart.
std::size_t File::read_at(std::uint64_t offset, void* buf, std::size_t size) {
    std::size_t done = 0;
    if (!pread_all(offset, buf, size, done)) return 0;
    return done;
}

bool File::read_exact_at(std::uint64_t offset, void* buf, std::size_t size) {
    std::size_t done = 0;
    if (!pread_all(offset, buf, size, done)) return false;
    // Asking for 128 bytes where 100 remain fails with 100, although those 100 bytes are already
    // in the buffer. Do not use the buffer after a false.
    if (done != size) return fail(dos_error::disk_read_error);
    return true;
}

bool File::write_at(std::uint64_t offset, const void* buf, std::size_t size) {
    if (fd_ < 0) return fail(dos_error::bad_handle);
    auto* p = static_cast<const char*>(buf);
    // A write that fails half-way (disk full, the size limit) must not leave
    // the file longer by a part of it: a record file would no longer be
    // whole records. What it added is cut off again.
    off_t before = -1;
    if (!stream_) {
        struct stat st;
        if (::fstat(fd_, &st) == 0) before = st.st_size;
    }
    auto cut_back = [&](std::size_t done) {
        if (before >= 0 && static_cast<std::uint64_t>(before) < offset + done) {
            [[maybe_unused]] const int rc = ::ftruncate(fd_, before);
        }
    };
    std::size_t done = 0;
    while (done < size) {
        ssize_t n = stream_ ? ::write(fd_, p + done, size - done)
                            : ::pwrite(fd_, p + done, size - done, static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            const int code = errno == EBADF ? dos_error::access_denied : dos_error_from_errno(errno, true);
            cut_back(done);
            return fail(code);
        }
        if (n == 0) {
            cut_back(done);
            return fail(dos_error::disk_write_error);
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

std::size_t File::read(void* buf, std::size_t size) {
    std::size_t n = read_at(pos_, buf, size);
    // After a failure n is 0, so the position stays where it was and the same read can be
    // repeated.
    pos_ += n;
    return n;
}

bool File::read_exact(void* buf, std::size_t size) {
    // The position moves only when the whole record was read. At position 256 with 128 bytes
    // wanted and 60 left, it stays at 256.
    if (!read_exact_at(pos_, buf, size)) return false;
    pos_ += size;
    return true;
}

bool File::write(const void* buf, std::size_t size) {
    // A failed write leaves the position at the start of the record, so a retry covers the same
    // range, including the part that may already be on disk.
    if (!write_at(pos_, buf, size)) return false;
    pos_ += size;
    return true;
}

bool File::seek(std::uint64_t offset) {
    if (fd_ < 0) return fail(dos_error::bad_handle);
    // File offsets are signed 64-bit values on the host; a larger number would turn negative when
    // it is cast to off_t in the read and write loops.
    if (offset > static_cast<std::uint64_t>(LLONG_MAX)) return fail(dos_error::invalid_function);
    pos_ = offset;
    return true;
}

std::int64_t File::size() {
    struct stat st;
    if (!fstat_ok(st)) return -1;
    return st.st_size;
}

bool File::truncate(std::uint64_t length) {
    if (fd_ < 0) return fail(dos_error::bad_handle);
    if (::ftruncate(fd_, static_cast<off_t>(length)) != 0) {
        // On a descriptor opened for reading only, ftruncate reports EINVAL or EBADF. The general
        // table would make these 1 and 6, which would hide that the file simply may not be
        // written.
        return fail(errno == EINVAL || errno == EBADF ? dos_error::access_denied
                                                      : dos_error_from_errno(errno, true));
    }
    return true;
}

bool File::flush() {
    if (fd_ < 0) return fail(dos_error::bad_handle);
    // EINVAL means the object does not support syncing, as with a pipe or some devices. There is
    // nothing to force to disk then, so it counts as success.
    if (::fsync(fd_) != 0 && errno != EINVAL) return fail(dos_error_from_errno(errno, true));
    return true;
}

bool File::fstat_ok(struct ::stat& st) {
    if (fd_ < 0) return fail(dos_error::bad_handle);
    if (::fstat(fd_, &st) != 0) return fail(dos_error_from_errno(errno));
    return true;
}

std::uint32_t File::time() {
    struct stat st;
    if (!fstat_ok(st)) return 0;
    return pack_time(st.st_mtime);
}

File open_file(std::string_view dos_path, OpenMode mode) { return open_file(dos_path, mode, nullptr, 0); }

File open_file(std::string_view dos_path, OpenMode mode, Clock& clock, double seconds) {
    return open_file(dos_path, mode, &clock, seconds);
}

File open_file(std::string_view dos_path, OpenMode mode, Clock* clock, double seconds) {
    File f;
    f.path_ = host_path(dos_path);
    int flags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;  // NONBLOCK: never hang on a FIFO
    flags |= (mode == OpenMode::read) ? O_RDONLY : O_RDWR;
    if (mode == OpenMode::create) flags |= O_CREAT;
    int fd = ::open(f.path_.c_str(), flags, 0666);
    if (fd < 0) {
        f.error_ = detail::open_error(errno, f.path_);
        return f;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        f.error_ = dos_error_from_errno(errno);
        ::close(fd);
        return f;
    }
    if (S_ISDIR(st.st_mode)) {
        f.error_ = dos_error::access_denied;
        ::close(fd);
        return f;
    }
    int fl = ::fcntl(fd, F_GETFL);
    if (fl >= 0) ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
    // Only regular files take part in sharing; a device (a printer, the
    // null device) is simply opened.
    const bool exclusive = mode != OpenMode::read;
    if (S_ISREG(st.st_mode) && !detail::lock_whole(fd, exclusive) &&
        (clock == nullptr || seconds <= 0 || !clock->wait_lock(fd, exclusive, seconds))) {
        f.error_ = dos_error::access_denied;
        ::close(fd);
        return f;
    }
    f.fd_ = fd;
    f.stream_ = !S_ISREG(st.st_mode);  // devices and pipes have no offsets
    if (mode == OpenMode::create && S_ISREG(st.st_mode) && st.st_size != 0) {
        // Emptied only now that the exclusive lock is ours.
        if (::ftruncate(fd, 0) != 0) {
            f.error_ = dos_error_from_errno(errno, true);
            f.close();
            return f;
        }
    }
    if (mode == OpenMode::append && S_ISREG(st.st_mode)) f.pos_ = static_cast<std::uint64_t>(st.st_size);
    return f;
}

// ------------------------------------------------------- whole-file helpers

int read_file_bytes(std::string_view dos_path, std::vector<std::uint8_t>& out) {
    out.clear();
    File f = open_file(dos_path, OpenMode::read);
    if (!f) return f.error();
    std::uint8_t buf[65536];
    for (;;) {
        std::size_t n = f.read(buf, sizeof buf);
        // This test must come before the one for 0, because read() returns 0 for a failure as well
        // as at the end. On an error `out` keeps the blocks read so far.
        if (f.error() != 0) return f.error();
        if (n == 0) break;
        out.insert(out.end(), buf, buf + n);
    }
    return 0;
}

// "a\r\n\r\nb" gives "a", "" and "b": empty lines in the middle are kept. "a\r\n" gives just "a",
// as the loop ends once nothing follows the last LF.
std::vector<std::string> split_text_lines(std::string_view text) {
    std::size_t eof = text.find('\x1a');
    if (eof != std::string_view::npos) text = text.substr(0, eof);
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t lf = text.find('\n', start);
        std::size_t end = (lf == std::string_view::npos) ? text.size() : lf;
        std::size_t stop = end;
        // Only one CR is dropped. The comparison with `start` keeps an empty first line from
        // looking at the character before the text.
        if (stop > start && text[stop - 1] == '\r') --stop;
        lines.emplace_back(text.substr(start, stop - start));
        if (lf == std::string_view::npos) break;
        start = lf + 1;
    }
    return lines;
}

int read_text_lines(std::string_view dos_path, std::vector<std::string>& lines) {
    std::vector<std::uint8_t> bytes;
    int rc = read_file_bytes(dos_path, bytes);
    // Cleared whatever the result, so after an error the caller does not go on with lines from an
    // earlier file.
    lines.clear();
    if (rc != 0) return rc;
    lines = split_text_lines(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    return 0;
}

int write_file_bytes(std::string_view dos_path, std::span<const std::uint8_t> bytes) {
    File f = open_file(dos_path, OpenMode::create);
    if (!f) return f.error();
    if (!f.write(bytes)) return f.error();
    // The close result is returned because some file systems report a failed write only then;
    // leaving it to the destructor would lose it.
    return f.close();
}

int write_file_text(std::string_view dos_path, std::string_view text) {
    return write_file_bytes(dos_path, std::span<const std::uint8_t>(
                                          reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// The text is put together first and written under one open, so another program cannot get the
// lock between two lines. An empty list leaves an empty file.
int write_text_lines(std::string_view dos_path, const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        text += line;
        text += "\r\n";
    }
    return write_file_text(dos_path, text);
}

int append_file_text(std::string_view dos_path, std::string_view text) {
    File f = open_file(dos_path, OpenMode::append);
    // Only a missing file in an existing directory leads to a create. A missing directory (3) or a
    // refused lock (5) goes back to the caller.
    if (!f && f.error() == dos_error::file_not_found) f = open_file(dos_path, OpenMode::create);
    if (!f) return f.error();
    if (!f.write(text)) return f.error();
    return f.close();
}

// ------------------------------------------------ names, sizes, time stamps

namespace {

// Opens the file exclusively to learn whether another handle has it open.
// Returns 0 with `held` set (or empty when the file cannot be opened for
// writing, e.g. read-only, in which case nothing can be learned and nothing
// is held), or access_denied when another handle holds it.
int hold_exclusive(const std::string& host, Descriptor& held) {
    held.reset(::open(host.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!held) return 0;
    struct stat st;
    if (::fstat(held.get(), &st) == 0 && S_ISREG(st.st_mode) && !detail::lock_whole(held.get(), true)) {
        held.reset();
        return dos_error::access_denied;
    }
    return 0;
}

}  // namespace

int delete_file(std::string_view dos_path) {
    std::string host = host_path(dos_path);
    struct stat st;
    if (::lstat(host.c_str(), &st) != 0) return detail::open_error(errno, host);
    if (S_ISDIR(st.st_mode)) return dos_error::access_denied;
    Descriptor held;
    if (int rc = hold_exclusive(host, held); rc != 0) return rc;
    return (::unlink(host.c_str()) == 0) ? 0 : dos_error_from_errno(errno, true);
}

bool File::still_named() {
    struct ::stat mine {}, named {};
    if (fd_ < 0 || ::fstat(fd_, &mine) != 0 || ::stat(path_.c_str(), &named) != 0) return false;
    return mine.st_dev == named.st_dev && mine.st_ino == named.st_ino;
}

int replace_file(std::string_view from, std::string_view to) {
    const std::string src = host_path(from);
    const std::string dst = host_path(to);
    if (::rename(src.c_str(), dst.c_str()) != 0) return detail::open_error(errno, dst);
    return 0;
}

int rename_file(std::string_view from, std::string_view to) {
    std::string src = host_path(from);
    std::string dst = host_path(to);
    struct stat st;
    if (::lstat(src.c_str(), &st) != 0) return detail::open_error(errno, src);
    Descriptor held;
    if (!S_ISDIR(st.st_mode)) {
        if (int rc = hold_exclusive(src, held); rc != 0) return rc;
    }
    int rc = 0;
    if (::renameat2(AT_FDCWD, src.c_str(), AT_FDCWD, dst.c_str(), RENAME_NOREPLACE) != 0) {
        if (errno == EINVAL || errno == ENOSYS) {
            // File system without no-replace renames: check, then rename.
            struct stat dst_st;
            if (::lstat(dst.c_str(), &dst_st) == 0) {
                rc = dos_error::access_denied;
            } else if (::rename(src.c_str(), dst.c_str()) != 0) {
                rc = detail::open_error(errno, dst);
            }
        } else {
            rc = detail::open_error(errno, dst);
        }
    }
    return rc;
}

bool same_file(std::string_view a, std::string_view b) {
    struct stat sa {}, sb {};
    if (::stat(host_path(a).c_str(), &sa) != 0) return false;
    if (::stat(host_path(b).c_str(), &sb) != 0) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool file_exists(std::string_view dos_path) {
    if (has_wildcards(dos_path)) {
        DirSearch search;
        // The archive bit alone leaves out directories and hidden names, so "*.ZIP" is true only
        // if a visible regular file matches.
        return search.first(dos_path, attr::archive) == 0;
    }
    struct stat st;
    return ::stat(host_path(dos_path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool directory_exists(std::string_view dos_path) {
    struct stat st;
    return ::stat(host_path(dos_path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::int64_t file_size(std::string_view dos_path) {
    struct stat st;
    if (::stat(host_path(dos_path).c_str(), &st) != 0) return -1;
    // The host gives directories a size of their own; it is hidden so that callers see 0, as a
    // directory search gives.
    return S_ISDIR(st.st_mode) ? 0 : st.st_size;
}

std::uint32_t file_time(std::string_view dos_path) {
    struct stat st;
    if (::stat(host_path(dos_path).c_str(), &st) != 0) return 0;
    return pack_time(st.st_mtime);
}

int set_file_time(std::string_view dos_path, std::uint32_t packed) {
    std::string host = host_path(dos_path);
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;  // access time stays
    times[1].tv_sec = unpack_time(packed);
    times[1].tv_nsec = 0;
    if (::utimensat(AT_FDCWD, host.c_str(), times, 0) != 0) return detail::open_error(errno, host);
    return 0;
}

std::uint32_t pack_time(std::time_t t) {
    struct tm tm;
    cvn::DateTimeFields f;  // 1980-01-01 00:00:00
    // If the conversion fails or the year is too early, `f` keeps its starting value. A tm_year of
    // 79 is 1979 and so packs as the first moment of 1980.
    if (::localtime_r(&t, &tm) && tm.tm_year + 1900 >= 1980) {
        // The packed year has 7 bits counted from 1980, so 1980 + 127 = 2107 is the last one that
        // fits.
        if (tm.tm_year + 1900 > 2107) {
            f = {2107, 12, 31, 23, 59, 59};
        } else {
            f = {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
        }
    }
    return static_cast<std::uint32_t>(cvn::pack_date_time(f));
}

std::time_t unpack_time(std::uint32_t packed) {
    // From 2044 on the year field is 64 or more and sets bit 31, so the signed value is negative.
    // The cast keeps the bits, which is all the unpacking needs.
    const cvn::DateTimeFields f = cvn::unpack_date_time(static_cast<std::int32_t>(packed));
    struct tm tm;
    std::memset(&tm, 0, sizeof tm);
    tm.tm_year = f.year - 1900;
    tm.tm_mon = f.month - 1;
    tm.tm_mday = f.day;
    tm.tm_hour = f.hour;
    tm.tm_min = f.minute;
    tm.tm_sec = f.second;
    tm.tm_isdst = -1;  // whatever summer time says on that day
    // mktime carries a field that is out of range into its neighbours instead of refusing it, so a
    // damaged stamp still yields some time.
    return ::mktime(&tm);
}

// ------------------------------------------------------------ directories

int make_directory(std::string_view dos_path) {
    std::string host = host_path(dos_path);
    if (::mkdir(host.c_str(), 0777) != 0) {
        // ENOENT from mkdir means the parent is missing. The general table would call that
        // file_not_found, so it is singled out.
        return errno == ENOENT ? dos_error::path_not_found : dos_error_from_errno(errno, true);
    }
    return 0;
}

// Goes through the path from the top, one level longer each time: "/a/b" is handled as "/a", then
// "/a/b", and the empty piece before the first slash is skipped. Levels already made stay when a
// later one fails.
int make_directories(std::string_view dos_path) {
    // host_path() has already matched the levels that exist under another
    // case, so only the missing ones are created, with the given spelling.
    std::string host = host_path(dos_path);
    std::size_t pos = 0;
    while (pos <= host.size()) {
        std::size_t slash = host.find('/', pos);
        if (slash == std::string::npos) slash = host.size();
        if (slash > 0) {
            std::string level = host.substr(0, slash);
            struct stat st;
            if (::stat(level.c_str(), &st) != 0) {
                // Another process may create the same level between the stat and the mkdir, so
                // EEXIST is accepted. The check after the loop still makes sure that the result is
                // a directory.
                if (::mkdir(level.c_str(), 0777) != 0 && errno != EEXIST) return dos_error_from_errno(errno, true);
            } else if (!S_ISDIR(st.st_mode)) {
                return dos_error::path_not_found;
            }
        }
        // For the last level `slash` is the length of the path, so this goes one past it and ends
        // the loop.
        pos = slash + 1;
    }
    struct stat st;
    return (::stat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) ? 0 : dos_error::path_not_found;
}

int remove_directory(std::string_view dos_path) {
    std::string host = host_path(dos_path);
    if (::rmdir(host.c_str()) != 0) {
        // A name that is missing or is not a directory gives 3. A directory that still has entries
        // goes through the table, where ENOTEMPTY becomes 5.
        if (errno == ENOENT || errno == ENOTDIR) return dos_error::path_not_found;
        return dos_error_from_errno(errno, true);
    }
    return 0;
}

// The current directory belongs to the whole process, so this changes what relative paths mean for
// all threads, including those that host_path() returns.
int change_directory(std::string_view dos_path) {
    std::string host = host_path(dos_path);
    if (::chdir(host.c_str()) != 0) {
        return (errno == EACCES) ? dos_error::access_denied : dos_error::path_not_found;
    }
    return 0;
}

std::string current_directory() {
    std::string buf(4096, '\0');
    for (;;) {
        if (::getcwd(buf.data(), buf.size())) {
            buf.resize(std::strlen(buf.c_str()));
            return buf;
        }
        // Only a buffer that is too small is worth another try. Doubling runs from 4096 up to 2
        // MiB, the last size tried; after that the result is empty.
        if (errno != ERANGE || buf.size() > (1u << 20)) return std::string();
        buf.resize(buf.size() * 2);
    }
}

std::int64_t free_disk_space(std::string_view dos_path) {
    // The space of the drive, as DOS gave it: a directory not made yet
    // counts as the nearest one above it that exists.
    std::string host = host_path(dos_path);
    struct statvfs vfs;
    // Drops one name at a time until something exists: "/CVN/NEW/X", "/CVN/NEW", "/CVN", "/". A
    // relative "NEW/X" goes to "NEW" and then to ".".
    while (::statvfs(host.c_str(), &vfs) != 0) {
        if (errno != ENOENT) return -1;
        std::size_t slash = host.rfind('/');
        if (slash == std::string::npos) {
            // Once "." or "/" itself has failed there is nothing above to try; without this stop,
            // and the one for "/", the loop would never end.
            if (host == ".") return -1;
            host = ".";
        } else if (slash == 0) {
            if (host == "/") return -1;
            host = "/";
        } else {
            host.resize(slash);
        }
    }
    // f_bavail leaves out blocks reserved for the superuser and is counted in units of f_frsize,
    // not f_bsize. Both are widened before multiplying so that large disks do not overflow.
    return static_cast<std::int64_t>(vfs.f_bavail) * static_cast<std::int64_t>(vfs.f_frsize);
}

// ------------------------------------------------------------ environment

std::optional<std::string> get_env(std::string_view name) {
    // The name is copied because a string_view need not end in a NUL. A variable that is set but
    // empty returns an empty string, not nullopt, so callers can tell the two apart.
    const char* v = std::getenv(std::string(name).c_str());
    if (!v) return std::nullopt;
    return std::string(v);
}

}  // namespace cvn::platform
