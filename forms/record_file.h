// A file of fixed-size records as the record editors use it: opened for each
// read, write or delete and closed again, so a running host can read the
// file between the sysop's changes; a lock held elsewhere is waited out.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "forms/form.h"
#include "platform/files.h"

namespace cvn::forms {

// Opens `path`; a lock held by another program (DOS error 5) is retried a
// second at a time, five times. The file's error() tells why it failed.
platform::File open_with_retry(Form& f, const std::string& path, platform::OpenMode mode);

class RecordFile {
public:
    RecordFile(Form& f, std::string path, std::size_t record_size)
        : f_(f), path_(std::move(path)), size_(record_size) {}

    const std::string& path() const { return path_; }

    // The number of records; -1 when the file cannot be opened, -2 when it
    // is not a whole number of records (it is then never written).
    long count();
    // Record n (from 0); the file is first made n + 1 records long with
    // `blank` records. False on an error.
    bool read(long n, std::vector<std::uint8_t>& out, const std::vector<std::uint8_t>& blank);
    bool write(long n, const std::vector<std::uint8_t>& bytes);
    // Removes record n: the later records move down by one and the file is
    // cut after the last.
    bool remove(long n);
    // Creates (or empties) the file with one record.
    bool create(const std::vector<std::uint8_t>& first);

private:
    Form& f_;
    std::string path_;
    std::size_t size_;
};

}  // namespace cvn::forms
