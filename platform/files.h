// The file system as the programs see it: DOS-style stored paths, files
// opened for one operation with sharing modes, directory searches with
// wildcards, packed time stamps and DOS error numbers.
//
// Stored paths come from records written on (and for) a DOS machine:
// "C:\CVN\WORK\USERFILE.CVN". Every function here takes such a path and maps
// it onto the host with host_path(); callers never build host paths by hand.
//
// Failures are return values carrying DOS error numbers (dos_error below),
// so the callers' report and retry rules work unchanged. Nothing here throws.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct stat;

namespace cvn::platform {

class Clock;

// DOS error numbers produced by this layer.
namespace dos_error {
inline constexpr int none = 0;
inline constexpr int invalid_function = 1;
inline constexpr int file_not_found = 2;
inline constexpr int path_not_found = 3;
inline constexpr int too_many_open_files = 4;
inline constexpr int access_denied = 5;   // also: refused by another program's lock
inline constexpr int bad_handle = 6;       // operation on a handle that is not open
inline constexpr int not_enough_memory = 8;
inline constexpr int not_same_device = 17;  // rename across file systems
inline constexpr int no_more_files = 18;    // directory search found nothing (more)
inline constexpr int disk_read_error = 100;   // I/O error or record past end of file
inline constexpr int disk_write_error = 101;  // I/O error or disk full
inline constexpr int write_protected = 150;   // read-only file system
}  // namespace dos_error

// errno -> DOS error number. `writing` picks 101 instead of 100 for plain
// I/O errors.
int dos_error_from_errno(int err, bool writing = false);

// ---------------------------------------------------------------- paths

// Maps a stored DOS path onto the host:
// - "\" and "/" both separate components; empty components, "." and
//   trailing separators are ignored; ".." goes up one level (never above
//   the root, nor above the directory a drive letter maps to);
// - "X:" maps to the directory in environment variable CVN_DRIVE_X
//   (X upper-cased; "C:\X" and "C:X" both start there, there being no
//   current directory per drive), or is dropped when that is unset or
//   empty, so "C:\CVN" is "/CVN" and "C:CVN" is "CVN" in the current
//   directory;
// - a component that does not exist with its exact spelling takes the
//   spelling of an entry of its directory that matches it ignoring ASCII
//   case (the lowest in byte order when several do); one that does not
//   exist at all keeps the given spelling, so new files get the name as
//   written;
// - relative paths stay relative to the current directory.
// An empty path is the current directory, ".".
// A host path this returned maps to itself again (as long as its names hold
// no "\" and its first name is not a drive, "X:..."), so callers may pass
// either form to the functions below.
std::string host_path(std::string_view dos_path);

// ---------------------------------------------------------------- files

enum class OpenMode {
    read,        // existing file, read only; shared lock (deny-none reader)
    read_write,  // existing file, read and write; exclusive lock
    create,      // create or empty, read and write; exclusive lock
    append,      // existing file, read and write, positioned at its end; exclusive lock
};

// A shared, writable mapping of the start of an open file (File::map);
// unmapped when it goes. Stores through it reach the file as writes do.
class FileMapping {
public:
    FileMapping() = default;
    FileMapping(FileMapping&& other) noexcept;
    FileMapping& operator=(FileMapping&& other) noexcept;
    FileMapping(const FileMapping&) = delete;
    FileMapping& operator=(const FileMapping&) = delete;
    ~FileMapping();

    std::uint8_t* data() const { return base_; }
    std::size_t size() const { return length_; }
    explicit operator bool() const { return base_ != nullptr; }

private:
    friend class File;
    FileMapping(std::uint8_t* base, std::size_t length) : base_(base), length_(length) {}
    void unmap();
    std::uint8_t* base_ = nullptr;
    std::size_t length_ = 0;
};

// An open file. Move-only; closes (and so unlocks) on destruction.
//
// The whole file is locked for as long as it is open: shared for
// OpenMode::read, exclusive otherwise (open-file-description locks, so two
// handles in one process exclude each other just as two processes do). A
// lock another handle holds is not waited for unless the open is given a
// clock and a time: the open fails with access_denied and the caller's retry
// rule decides.
//
// A failing operation returns false (or 0 / -1) and leaves its DOS error
// number in error(); successful operations do not reset it, so error()
// holds the last failure until clear_error(). A File that open_file could
// not open carries the reason there.
class File {
public:
    File() = default;
    File(File&& other) noexcept;
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    ~File();

    bool is_open() const { return fd_ >= 0; }
    explicit operator bool() const { return is_open(); }
    int error() const { return error_; }
    void clear_error() { error_ = 0; }
    // The host path it was opened under.
    const std::string& path() const { return path_; }
    // The descriptor, for tests that look at how it was opened.
    int fd() const { return fd_; }

    // Sequential access from the current position, which each call moves on.
    // read() returns the bytes read (fewer than asked only at end of file;
    // 0 with error() set on failure).
    std::size_t read(void* buf, std::size_t size);
    // Reads exactly `size` bytes; a short read is disk_read_error.
    bool read_exact(void* buf, std::size_t size);
    bool write(const void* buf, std::size_t size);
    bool write(std::span<const std::uint8_t> bytes) { return write(bytes.data(), bytes.size()); }
    bool write(std::string_view text) { return write(text.data(), text.size()); }

    // Access at an offset; the current position is not moved.
    std::size_t read_at(std::uint64_t offset, void* buf, std::size_t size);
    bool read_exact_at(std::uint64_t offset, void* buf, std::size_t size);
    bool write_at(std::uint64_t offset, const void* buf, std::size_t size);

    // Moves the current position (beyond the end is allowed, as on DOS:
    // a write there extends the file).
    bool seek(std::uint64_t offset);
    std::uint64_t tell() const { return pos_; }
    // File size in bytes, or -1 with error() set.
    std::int64_t size();
    // Cuts or extends the file to `length` bytes.
    bool truncate(std::uint64_t length);
    // Writes buffered data through to the disk (fsync).
    bool flush();
    // Packed DOS date-time of the last change, 0 with error() set on failure.
    std::uint32_t time();
    // Maps the first `length` bytes (which the file must already hold) for
    // reading and writing; an empty mapping when the file is not open or
    // its file system cannot map it (the caller then reads and writes).
    FileMapping map(std::size_t length);

    // The path it was opened under still names this file: false once another
    // program replaced it (replace_file) between the open and the lock, when
    // what is held is the old file nobody else will read.
    bool still_named();

    // Closes and unlocks. Returns 0 or the DOS error of the close; closing a
    // file that is not open returns 0.
    int close();

private:
    friend File open_file(std::string_view, OpenMode, Clock*, double);
    bool pread_all(std::uint64_t offset, void* buf, std::size_t size, std::size_t& done);
    bool fstat_ok(struct ::stat& st);
    bool fail(int code) {
        error_ = code;
        return false;
    }

    int fd_ = -1;
    int error_ = 0;
    std::uint64_t pos_ = 0;
    bool stream_ = false;
    std::string path_;
};

// Opens a file by its stored path. On failure the returned File is not open
// and its error() says why: file_not_found (2) when the directory exists but
// the file does not, path_not_found (3) when a directory is missing,
// access_denied (5) for permissions, directories and locks held elsewhere.
// OpenMode::create takes the lock before it empties the file, so a file in
// use by another reader or writer is never damaged by a refused create.
// A device or pipe (a printer, the null device) is opened without a lock and
// read and written in sequence; offsets mean nothing to it.
File open_file(std::string_view dos_path, OpenMode mode);
// Same, but a lock another handle holds is waited for on `clock` for up to
// `seconds` (Clock::wait_lock): the open succeeds the moment the holder lets
// go, and fails with access_denied when it has not by then. Other failures
// come back at once. A null clock or no time means no wait.
File open_file(std::string_view dos_path, OpenMode mode, Clock& clock, double seconds);
File open_file(std::string_view dos_path, OpenMode mode, Clock* clock, double seconds);

// ------------------------------------------------------- whole-file helpers

// Each returns 0 or a DOS error number. Reading takes a shared lock, writing
// an exclusive one, for the time of the call.
int read_file_bytes(std::string_view dos_path, std::vector<std::uint8_t>& out);
// Text lines: a line ends at LF, and a CR before the LF is dropped (so CR LF
// and bare LF files read alike); a last line without an ending counts when it
// is not empty (a CR at its end is dropped too); a Ctrl-Z ends the text, as
// DOS editors left it at the end.
int read_text_lines(std::string_view dos_path, std::vector<std::string>& lines);
std::vector<std::string> split_text_lines(std::string_view text);
// Creates or replaces the file with the bytes.
int write_file_bytes(std::string_view dos_path, std::span<const std::uint8_t> bytes);
int write_file_text(std::string_view dos_path, std::string_view text);
// Writes each line followed by CR LF.
int write_text_lines(std::string_view dos_path, const std::vector<std::string>& lines);
// Appends to the file, creating it when it does not exist.
int append_file_text(std::string_view dos_path, std::string_view text);

// ------------------------------------------------ names, sizes, time stamps

// Deletes a file. A file another handle holds open (locked) is not deleted:
// access_denied, as a DOS with file sharing answered. Directories: 5.
int delete_file(std::string_view dos_path);
// Renames (or moves within one file system) a file or directory. An existing
// target is never replaced (access_denied); a source held open elsewhere is
// refused the same way.
int rename_file(std::string_view from, std::string_view to);
// Moves `from` onto `to` in one step, replacing it: a reader opening `to`
// meets either the old file or the new one, never a part of either. Both
// must be on one file system (the same directory, in practice).
int replace_file(std::string_view from, std::string_view to);
// True when both paths name one existing file (the same file reached by two
// spellings or through a link).
bool same_file(std::string_view a, std::string_view b);

// True when the path names an existing regular file (what a search with the
// archive attribute finds); with wildcards in the name, when any file
// matches. file_exists is false for directories.
bool file_exists(std::string_view dos_path);
bool directory_exists(std::string_view dos_path);

// Size in bytes (0 for a directory), or -1 when the path does not exist.
std::int64_t file_size(std::string_view dos_path);
// Packed DOS date-time of a file's last change; 0 when it cannot be examined.
std::uint32_t file_time(std::string_view dos_path);
// Gives a file the packed DOS date-time (read as local time) as its time of
// last change. Returns 0 or a DOS error number.
int set_file_time(std::string_view dos_path, std::uint32_t packed);

// Packed DOS date-time (global/dates.h: bits 0-4 seconds/2, 5-10 minutes,
// 11-15 hours, 16-20 day, 21-24 month, 25-31 year - 1980) of a host time
// in local time.
// Times before 1980 pack as 1980-01-01 00:00:00, after 2107 as the last
// representable second.
std::uint32_t pack_time(std::time_t t);
// The host time of a packed date-time read as local time.
std::time_t unpack_time(std::uint32_t packed);

// ------------------------------------------------------------ directories

// Creates one directory; its parent must exist. An existing name (file or
// directory) is access_denied, as on DOS.
int make_directory(std::string_view dos_path);
// Creates every missing directory along the path; 0 when the whole path
// exists afterwards.
int make_directories(std::string_view dos_path);
// Removes an empty directory.
int remove_directory(std::string_view dos_path);
// Changes the process's current directory; path_not_found when it fails.
int change_directory(std::string_view dos_path);
// The current directory as a host path ("" when it cannot be determined).
std::string current_directory();
// Free bytes available to this user on the file system holding the path
// (for a path that does not exist yet, its nearest existing parent), or -1
// when no file system can be examined.
std::int64_t free_disk_space(std::string_view dos_path);

// ------------------------------------------------------- directory search

// DOS attribute bits.
namespace attr {
inline constexpr std::uint8_t read_only = 0x01;
inline constexpr std::uint8_t hidden = 0x02;
inline constexpr std::uint8_t system = 0x04;
inline constexpr std::uint8_t volume = 0x08;
inline constexpr std::uint8_t directory = 0x10;
inline constexpr std::uint8_t archive = 0x20;
inline constexpr std::uint8_t any = 0x3F;
}  // namespace attr

struct DirEntry {
    std::string name;       // as spelled on the host
    std::uint64_t size = 0;  // 0 for directories
    std::uint32_t time = 0;  // packed DOS date-time
    std::uint8_t attr = 0;   // archive for regular files, directory for
                             // directories, plus read_only / hidden
};

// DOS wildcard match of one name against one pattern, ignoring ASCII case.
// Name and pattern are split at their last "." into name and extension,
// which are matched separately: "*" matches the rest of its part, "?" one
// character or nothing at the end of its part, other characters themselves.
// So "*.*" matches every name (with or without extension), "*" and "*."
// only names without extension, "A?.TXT" both "A.TXT" and "AB.TXT".
bool wildcard_match(std::string_view pattern, std::string_view name);
// True when the text holds "*" or "?".
bool has_wildcards(std::string_view text);

// Find-first / find-next. The pattern is a stored path whose last component is
// a wildcard name ("C:\CVN\FILES\*.ZIP"). Regular files are always found (the
// "normal" and "archive" attributes); directories only when `attributes`
// has the directory bit, hidden entries (names starting with ".") only with
// the hidden bit; "." and ".." are never returned, nor sockets, devices and
// pipes. Matches are taken at first() and returned sorted by upper-cased
// name, so deleting found files while stepping through is safe.
class DirSearch {
public:
    // 0 with entry() set to the first match; no_more_files (18) when nothing
    // matches; path_not_found (3) when the directory does not exist.
    int first(std::string_view pattern_path, std::uint8_t attributes);
    // 0 with entry() set to the next match, or no_more_files.
    int next();
    // The current match (an empty entry when there is none).
    const DirEntry& entry() const;
    // The host directory searched.
    const std::string& directory() const { return dir_; }

private:
    std::vector<DirEntry> entries_;
    std::size_t index_ = 0;
    std::string dir_;
};

// All matches at once; returns what first() returned (0, 3 or 18).
int find_files(std::string_view pattern_path, std::uint8_t attributes, std::vector<DirEntry>& out);

// ------------------------------------------------------------ environment

// The value of an environment variable, or nothing when it is unset.
std::optional<std::string> get_env(std::string_view name);

}  // namespace cvn::platform
