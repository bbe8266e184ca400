#include "chip/zero_read.h"

ZeroRead judge_zero_read(const uint8_t* bytes, const uint8_t* read, int n, int flash_size) {
    ZeroRead result{false, false, -1};
    int last = -1;
    int first_gap = -1;
    for (int i = 0; i < n; ++i) {
        if (read && !read[i]) {
            if (first_gap < 0)
                first_gap = i;
            continue;
        }
        if (bytes[i] != 0) {
            result.other = true;
            return result;
        }
        last = i;
    }
    if (last < 0)
        return result;
    result.all_zero = true;
    if (last + 1 < flash_size)
        result.probe = last + 1;
    else
        result.probe = first_gap;
    return result;
}
