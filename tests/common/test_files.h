// Whole files as strings, and scratch folders, for every test.
#pragma once

#include <string>

// The whole file; empty when it cannot be read.
std::string read_file(const std::string& path);
// Throws when the file cannot be written whole.
void write_file(const std::string& path, const std::string& bytes);

// A fresh empty folder, private to this user, under the system's temporary folder.
std::string make_temp_dir();
