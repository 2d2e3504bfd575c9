// The node's host configuration KRAZIUM.CFG / KRAZIUM.<n> and where it puts
// the shared data files.
#pragma once

#include <string>

// Where the host keeps the files every node shares; read once at start-up.
struct host_paths {
    std::string data_dir;    // prefix of every data file name, used as stored (record 6)
    std::string news_path;   // the daily news file, used as stored (record 2)
};
extern host_paths host_files;

// "KRAZIUM.CFG"/"MODEM.CFG" for node 0, otherwise "KRAZIUM.<n>"/"MODEM.<n>".
std::string node_file_name(const std::string& base, int node);

// Reads the node's host configuration from the current directory; a missing
// file is created empty and gives empty paths.
host_paths read_host_config(int node);
