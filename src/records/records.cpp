// The checks on the run's records before the chip is touched.
#include "records/records.h"

#include "platform/files.h"

#include <filesystem>
#include <system_error>

bool same_file(const std::string& a, const std::string& b) {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (fs::exists(a, ec) && fs::exists(b, ec))
        return fs::equivalent(a, b, ec);
    const fs::path pa = fs::absolute(a, ec).lexically_normal();
    const fs::path pb = fs::absolute(b, ec).lexically_normal();
    return pa == pb;
}

int check_one_name(const char* path, std::string& error) {
    uint64_t names = 0, size = 0;
    int kind = os_file_missing;
    OsError ignored{};
    // A folder's names are its entries' too; a device or a pipe is no record kept.
    if (os_file_kind(path, &kind, &size, ignored) != 0 || kind != os_file_regular ||
        os_file_names(path, &names, ignored) != 0 || names <= 1)
        return 0; // a file that cannot be looked at fails where it is opened
    error = "error: " + std::string(path) + " has " + std::to_string(names) +
            " names (hard links); tarnel needs a file with one name";
    return 1;
}

int check_backup_base(const NamedFile& base, std::string& error) {
    uint64_t size = 0;
    int kind = os_file_missing;
    OsError ignored{};
    if (os_file_kind(base.name.c_str(), &kind, &size, ignored) != 0 || kind != os_file_other)
        return 0;
    error = "error: " + base.name + " is not a regular file; in a batch " + base.option +
            " needs a regular file or a name that does not exist";
    return 1;
}

int check_backups(const std::vector<NamedFile>& bases, int chip,
                  const std::vector<NamedFile>& others, std::string& error) {
    namespace fs = std::filesystem;
    for (const NamedFile& base : bases) {
        const std::string name = numbered_dump(base.name, chip);
        for (const NamedFile& other : others) {
            if (!same_file(name, other.name))
                continue;
            error = "error: " + name + " is named by both " + base.option + " " + base.name +
                    " (the backup of chip " + std::to_string(chip) + ") and " + other.option;
            return 1;
        }
        // A dangling symlink is a name taken as well.
        std::error_code ec;
        if (fs::symlink_status(name, ec).type() != fs::file_type::not_found && !ec) {
            error = "error: " + name +
                    " exists; a batch never replaces a backup (move the earlier batch's files "
                    "away)";
            return 1;
        }
    }
    return 0;
}

std::string numbered_dump(const std::string& file, int number) {
    const size_t slash = file.find_last_of("/\\");
    const size_t base = slash == std::string::npos ? 0 : slash + 1;
    size_t dot = file.rfind('.');
    // A leading dot names a hidden file, not an extension.
    if (dot == std::string::npos || dot <= base)
        dot = file.size();
    return file.substr(0, dot) + "-" + std::to_string(number) + file.substr(dot);
}
