// A fresh program state and an empty data directory for the host-data tests.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "addon/frame/startup.h"
#include "addon/hostdata/host_config.h"
#include "demo/host_writer.h"
#include "platform/platform.h"
#include "platform/script.h"

// Gives each test its own directory under the system's temporary one and points
// host_files.data_dir at it once the script and the program state are reset. put and get reach
// files there by bare name; TearDown removes the tree.
class hostdata_test : public ::testing::Test {
protected:
    std::string dir;  // the data directory, with its final "/"

    void SetUp() override {
        namespace fs = std::filesystem;
        // Static, so the number runs on across the tests of one process.
        static std::atomic<int> counter{0};
        fs::path root = fs::temp_directory_path() /
                        ("quillane-hostdata-" + std::to_string(getpid()) + "-" + std::to_string(counter++));
        // Clears leftovers of an earlier process with the same id.
        fs::remove_all(root);
        fs::create_directories(root);
        dir = root.string() + "/";
        script_reset();
        reset_program_state();
        host_files.data_dir = dir;
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    void put(const std::string& name, const std::string& bytes) { write_bytes(dir + name, bytes); }
    std::string get(const std::string& name) { return read_bytes(dir + name); }
};
