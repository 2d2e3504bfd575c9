// A fresh program state and an empty data directory for the host-data tests.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "addon/frame/startup.h"
#include "addon/hostdata/host_config.h"
#include "demo/host_writer.h"
#include "platform/platform.h"
#include "platform/script.h"
#include "tests/support/temp_dir.h"

class hostdata_test : public ::testing::Test {
protected:
    temp_dir data{"quillane-hostdata"};
    std::string dir = data.path;   // the data directory, with its final "/"

    void SetUp() override {
        ASSERT_FALSE(dir.empty());
        script_reset();
        reset_program_state();
        host_files.data_dir = dir;
    }

    void put(const std::string& name, const std::string& bytes) { write_bytes(dir + name, bytes); }
    std::string get(const std::string& name) { return read_bytes(dir + name); }
};
