#include "forms/record_file.h"

namespace cvn::forms {

platform::File open_with_retry(Form& f, const std::string& path, platform::OpenMode mode) {
    for (int attempt = 0;; ++attempt) {
        platform::File file = platform::open_file(path, mode);
        if (file || file.error() != platform::dos_error::access_denied || attempt == 5) return file;
        pause_seconds(f, 1.0);
    }
}

long RecordFile::count() {
    platform::File file = open_with_retry(f_, path_, platform::OpenMode::read);
    if (!file) return -1;
    const std::int64_t bytes = file.size();
    if (bytes < 0) return -1;
    if (static_cast<std::uint64_t>(bytes) % size_ != 0) return -2;
    return static_cast<long>(static_cast<std::uint64_t>(bytes) / size_);
}

bool RecordFile::read(long n, std::vector<std::uint8_t>& out, const std::vector<std::uint8_t>& blank) {
    const long have = count();
    if (have < 0) return false;
    if (have <= n) {
        platform::File file = open_with_retry(f_, path_, platform::OpenMode::read_write);
        if (!file) return false;
        for (long i = have; i <= n; ++i)
            if (!file.write_at(static_cast<std::uint64_t>(i) * size_, blank.data(), size_)) return false;
        if (file.close() != 0) return false;
    }
    platform::File file = open_with_retry(f_, path_, platform::OpenMode::read);
    if (!file) return false;
    out.assign(size_, 0);
    return file.read_exact_at(static_cast<std::uint64_t>(n) * size_, out.data(), size_);
}

bool RecordFile::write(long n, const std::vector<std::uint8_t>& bytes) {
    if (count() < 0) return false;
    platform::File file = open_with_retry(f_, path_, platform::OpenMode::read_write);
    if (!file) return false;
    if (!file.write_at(static_cast<std::uint64_t>(n) * size_, bytes.data(), size_)) return false;
    return file.close() == 0;
}

bool RecordFile::remove(long n) {
    const long have = count();
    if (have < 0) return false;
    platform::File file = open_with_retry(f_, path_, platform::OpenMode::read_write);
    if (!file) return false;
    std::vector<std::uint8_t> b(size_);
    for (long i = n + 1; i < have; ++i) {
        if (!file.read_exact_at(static_cast<std::uint64_t>(i) * size_, b.data(), size_)) return false;
        if (!file.write_at(static_cast<std::uint64_t>(i - 1) * size_, b.data(), size_)) return false;
    }
    if (n < have && !file.truncate(static_cast<std::uint64_t>(have - 1) * size_)) return false;
    return file.close() == 0;
}

bool RecordFile::create(const std::vector<std::uint8_t>& first) {
    platform::File file = platform::open_file(path_, platform::OpenMode::create);
    if (!file) return false;
    if (!file.write(first.data(), first.size())) return false;
    return file.close() == 0;
}

}  // namespace cvn::forms
