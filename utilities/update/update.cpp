// The pointer update utility.
#include "utilities/update/update.h"

#include <cctype>
#include <string_view>
#include <vector>

#include "global/config.h"
#include "global/messages.h"
#include "global/text.h"
#include "platform/files.h"

namespace cvn::update {

namespace {

constexpr std::size_t BLOCK = 128;

class Console {
public:
    explicit Console(std::FILE* out) : out_(out) {}
    void line(std::string_view text = {}) {
        if (!text.empty()) std::fwrite(text.data(), 1, text.size(), out_);
        std::fputc('\n', out_);
    }

private:
    std::FILE* out_;
};

// Reads the whole of a small record file; nullopt when it cannot be read.
std::optional<std::vector<std::uint8_t>> read_all(const std::string& path) {
    std::vector<std::uint8_t> b;
    if (platform::read_file_bytes(path, b) != 0) return std::nullopt;
    return b;
}

std::string strip_trailing_separators(std::string d) {
    while (!d.empty() && (d.back() == '\\' || d.back() == '/')) d.pop_back();
    return d;
}

bool read_config(const Env& env, CONFIG_RECORD& config) {
    std::string path = "CNFIG1.CVN";
    if (!platform::file_exists(path)) {
        const std::optional<std::string> dir = env("CVNPATH");
        path = strip_trailing_separators(dir.value_or("")) + "\\CNFIG1.CVN";
    }
    const auto bytes = read_all(path);
    if (!bytes || bytes->size() < CONFIG_RECORD::SIZE) return false;
    return config.decode(std::span<const std::uint8_t>(bytes->data(), CONFIG_RECORD::SIZE));
}

// A new base as the host makes one: its directory, an empty index and a
// message file holding only the control block. An error text, or empty.
std::string create_base(const std::string& dir, const std::string& msg, const std::string& idx) {
    if (!dir.empty() && platform::make_directories(dir) != 0) return "Couldn't Create Message File: " + msg;
    if (platform::write_file_bytes(idx, {}) != 0) return "Couldn't Create Index File: " + idx;
    const auto control = MESSAGE_RECORD_TYPE::control_block(0).bytes();
    if (platform::write_file_bytes(msg, control) != 0) return "Couldn't Create Message File: " + msg;
    return {};
}

struct Fatal {
    std::string text;
};

// The entry of one base: SEQ_NO + 1 of its control block, -1 when that
// cannot be read. A base that cannot be opened is fatal.
std::optional<Fatal> base_pointer(Console& con, const CONFERENCE_TYPE& rec, std::int32_t& entry) {
    const std::string dir = strip_trailing_separators(trim(rec.MESSAGE_DIRECTORY));
    const std::string name = trim(rec.FILE_NAME);
    if (dir.empty() && name.empty()) return std::nullopt;
    // Without a directory the base is in the current one, where the host
    // looks for it too.
    const std::string prefix = dir.empty() ? std::string() : dir + "\\";
    const std::string idx = prefix + name + ".IDX";
    const std::string msg = prefix + name + ".MSG";
    if (!platform::file_exists(msg)) {
        const std::string error = create_base(dir, msg, idx);
        if (!error.empty()) con.line(error);
    }
    platform::File m = platform::open_file(msg, platform::OpenMode::read);
    if (!m) return Fatal{"Couldn't open the message file: " + msg};
    platform::File i = platform::open_file(idx, platform::OpenMode::read);
    if (!i) return Fatal{"Couldn't open the index file: " + idx};
    std::array<std::uint8_t, BLOCK> block{};
    MESSAGE_RECORD_TYPE control;
    if (m.read_exact_at(0, block.data(), block.size()) && control.decode(block)) {
        entry = control.SEQ_NO + 1;
    } else {
        entry = -1;
        con.line("Can't read the message file.");
    }
    m.close();
    i.close();
    return std::nullopt;
}

int fatal(Console& con, const std::string& text, const std::string& temp) {
    if (!temp.empty()) platform::delete_file(temp);
    con.line();
    con.line(text);
    return 255;
}

}  // namespace

Pointers decode_pointers(std::span<const std::uint8_t, POINTER_FILE_SIZE> b) {
    Pointers p{};
    for (std::size_t k = 0; k < POINTERS; ++k) {
        const std::size_t o = k * 4;
        p[k] = static_cast<std::int32_t>(static_cast<std::uint32_t>(b[o]) | (static_cast<std::uint32_t>(b[o + 1]) << 8) |
                                         (static_cast<std::uint32_t>(b[o + 2]) << 16) |
                                         (static_cast<std::uint32_t>(b[o + 3]) << 24));
    }
    return p;
}

std::array<std::uint8_t, POINTER_FILE_SIZE> encode_pointers(const Pointers& p) {
    std::array<std::uint8_t, POINTER_FILE_SIZE> b{};
    for (std::size_t k = 0; k < POINTERS; ++k) {
        const auto v = static_cast<std::uint32_t>(p[k]);
        for (std::size_t i = 0; i < 4; ++i) b[k * 4 + i] = static_cast<std::uint8_t>(v >> (8 * i));
    }
    return b;
}

int run(int argc, char** argv, const Env& env, std::FILE* out) {
    Console con(out);
    con.line();
    con.line();
    con.line(std::string("UPDATE -  Version 01.00") + std::string(10, ' ') +
             "Corvane (1.3) Import/Export Pointer Update Program.");
    if (argc < 3) {
        con.line();
        con.line("USAGE: UPDATE {NodeId} {SystemType}");
        con.line();
        con.line();
        return 255;
    }
    const std::string node = upper(argv[1]);

    CONFIG_RECORD config;
    if (!read_config(env, config)) {
        con.line();
        con.line("Error reading configuration file.");
        con.line("Refer to documentation for further details.");
        con.line();
        return 255;
    }
    const std::string conf_path = strip_trailing_separators(trim(config.WORK_DIRECTORY)) + "\\CONFRNCE.CVN";
    const auto conferences = read_all(conf_path);
    if (!conferences) {
        con.line();
        con.line("Error reading the subboard file. " + conf_path);
        return 255;
    }

    // The new pointers go to a file of their own and replace the old file
    // only when all of them are known: an error on the way leaves the old
    // pointers as they were.
    const std::string ptr = node + ".PTR";
    const std::string temp = node + ".$PT";
    Pointers pointers{};
    if (const auto old = read_all(ptr); old && old->size() >= POINTER_FILE_SIZE)
        pointers = decode_pointers(std::span<const std::uint8_t, POINTER_FILE_SIZE>(old->data(), POINTER_FILE_SIZE));
    if (platform::write_file_bytes(temp, {}) != 0) return fatal(con, "Couldn't build the pointer file.", temp);

    const std::size_t size = conferences->size();
    // A file of torn records is not the conference file it should be.
    if (size % CONFERENCE_TYPE::SIZE != 0) return fatal(con, "Error reading the sub-board file", temp);
    const std::size_t records = size / CONFERENCE_TYPE::SIZE;
    for (std::size_t k = 0; k < records && k < POINTERS; ++k) {
        CONFERENCE_TYPE rec;
        rec.decode(std::span<const std::uint8_t>(conferences->data() + k * CONFERENCE_TYPE::SIZE, CONFERENCE_TYPE::SIZE));
        if (k == 0) {
            rec.NAME = "Network Mail";
            rec.FILE_NAME = "NETMAIL";
        }
        if (const auto f = base_pointer(con, rec, pointers[k])) return fatal(con, f->text, temp);
    }

    const auto bytes = encode_pointers(pointers);
    if (platform::write_file_bytes(temp, bytes) != 0 || platform::replace_file(temp, ptr) != 0)
        return fatal(con, "Couldn't update the message pointer file", temp);
    return 0;
}

}  // namespace cvn::update
