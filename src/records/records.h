// What a run records besides the chip (the serial number file, the log, the
// state file, the backups a batch numbers): the checks that keep one record
// from being lost in another, made before the chip is touched. Each returns
// 0, or 1 with the whole message line, "error: ...", without its line end,
// in `error`.
#pragma once

#include <string>
#include <vector>

// One file of the run and the option that names it.
struct NamedFile {
    const char* option; // "-p", "-log", ...
    std::string name;
};

// The same file: one device and inode, or for a file not there yet, one
// absolute path.
bool same_file(const std::string& a, const std::string& b);

// A record kept under two names would be locked and counted by each of them
// apart: `path` must be missing or have a single name.
int check_one_name(const char* path, std::string& error);

// A batch writes `base-K` beside a -r or -rh file: the name given must be a
// regular file or none, not a device, FIFO or folder.
int check_backup_base(const NamedFile& base, std::string& error);

// Before chip `chip` of a batch is touched: its numbered backups exist
// nowhere yet and are none of `others`, the run's other files.
int check_backups(const std::vector<NamedFile>& bases, int chip,
                  const std::vector<NamedFile>& others, std::string& error);

// The file a batch's chip `number` is read into: `dump.bin` gives
// `dump-1.bin`, so one chip's contents never replace another's.
std::string numbered_dump(const std::string& file, int number);
