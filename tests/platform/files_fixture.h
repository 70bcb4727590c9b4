// A scratch directory the test runs in, removed afterwards; the current
// directory and the drive variables are put back as they were.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>

class ScratchDir : public ::testing::Test {
protected:
    void SetUp() override {
        old_cwd_ = std::filesystem::current_path();
        std::string templ = (std::filesystem::temp_directory_path() / "cvn_fs_XXXXXX").string();
        ASSERT_NE(::mkdtemp(templ.data()), nullptr);
        root_ = templ;
        std::filesystem::current_path(root_);
    }
    void TearDown() override {
        std::filesystem::current_path(old_cwd_);
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
        for (auto& [name, value] : saved_env_) {
            if (value) ::setenv(name.c_str(), value->c_str(), 1);
            else ::unsetenv(name.c_str());
        }
    }
    // Sets (or with nullopt removes) an environment variable until TearDown.
    void set_env(const std::string& name, std::optional<std::string> value) {
        if (!saved_env_.count(name)) {
            const char* old = std::getenv(name.c_str());
            saved_env_[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        if (value) ::setenv(name.c_str(), value->c_str(), 1);
        else ::unsetenv(name.c_str());
    }
    // Writes a file below the scratch directory with std::ofstream, so the
    // layer under test is not used to build its own fixtures.
    void put(const std::string& rel, const std::string& content) {
        std::filesystem::path p = root_ / rel;
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << content;
    }
    std::string slurp(const std::string& rel) {
        std::ifstream in(root_ / rel, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    void mkdir(const std::string& rel) { std::filesystem::create_directories(root_ / rel); }

    std::filesystem::path root_;

private:
    std::filesystem::path old_cwd_;
    std::map<std::string, std::optional<std::string>> saved_env_;
};
