// The wording of a failed load, kept with the loaders so that every caller
// says the same.
#include "image/image.h"

#include <cstdio>

// Picks the wording by status: a malformed file's detail passes through unchanged, and the two
// range failures are formatted into a fixed buffer, where snprintf cuts an overlong file name
// instead of overrunning. A null or empty chip name becomes "an unrecognised chip". The other
// statuses give an empty string.
std::string describe_load_error(LoadStatus status, const LoadError& error, const char* file,
                                const char* chip_name,
                                int flash_size) {
    const bool known = chip_name && chip_name[0];
    const std::string chip = known ? std::string("the ") + chip_name : "an unrecognised chip";
    char text[512];
    switch (status) {
    case LoadStatus::malformed:
        return error.detail;
    case LoadStatus::out_of_range:
        // The last address is size - 1, so 2048 gives 0x07FF. A size of 0 needs its own wording,
        // as 0 - 1 would print as 0xFFFFFFFF.
        if (flash_size > 0)
            std::snprintf(text, sizeof text, "Address out of range: 0x%04X, %s ends at 0x%04X",
                          error.address, chip.c_str(), static_cast<unsigned>(flash_size - 1));
        else
            std::snprintf(text, sizeof text, "Address out of range: 0x%04X, %s has no flash",
                          error.address, chip.c_str());
        return text;
    case LoadStatus::too_big:
        if (flash_size > 0)
            std::snprintf(text, sizeof text, "file too big: %s holds %lld byte%s, %s %d", file,
                          error.size, error.size == 1 ? "" : "s", chip.c_str(), flash_size);
        else
            std::snprintf(text, sizeof text, "file too big: %s holds %lld byte%s, %s has no flash",
                          file, error.size, error.size == 1 ? "" : "s", chip.c_str());
        return text;
    case LoadStatus::ok:
    case LoadStatus::read_failed:
    case LoadStatus::interrupted:
        break;
    }
    return "";
}
