// An editor run in-process on the fake form: a scratch directory that is the
// current directory for the run, the keys the sysop types, and the files
// read back afterwards.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "forms/form.h"
#include "forms_fixture.h"
#include "record_bytes.h"

namespace cvn::editors::testing {

namespace fs = std::filesystem;

class EditorFixture : public ::testing::Test {
protected:
    using Main = int (*)(forms::Form&, int, char**);

    void SetUp() override {
        // Short: the configuration's WORK_DIRECTORY holds 30 characters.
        static int serial = 0;
        dir = fs::path("/tmp") / ("cve" + std::to_string(::getpid()) + "-" + std::to_string(++serial));
        fs::remove_all(dir);
        fs::create_directories(dir);
        old_cwd = fs::current_path();
        fs::current_path(dir);
    }
    void TearDown() override {
        fs::current_path(old_cwd);
        fs::remove_all(dir);
    }

    // Runs the editor with `args` (argv[1]...) until it ends or the keys run
    // out; returns its exit code.
    int run(Main main, std::vector<std::string> args) {
        std::vector<std::string> all{"editor"};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        fx.form.gone = false;
        return main(fx.form, static_cast<int>(all.size()), argv.data());
    }

    forms::testing::FormFixture fx;
    forms::testing::ScriptKeyboard& keys = fx.keys;
    fs::path dir;
    fs::path old_cwd;
};

}  // namespace cvn::editors::testing
