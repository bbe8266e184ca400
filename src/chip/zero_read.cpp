/*
 * Scans the bytes a read took, stops at the first nonzero one, and after nothing but zeros may
 * name one further address to probe.
 */
#include "chip/zero_read.h"

ZeroRead judge_zero_read(const uint8_t* bytes, const uint8_t* read, int n, int flash_size) {
    ZeroRead result{false, false, -1};
    int last = -1;
    bool gaps = false;
    for (int i = 0; i < n; ++i) {
        if (read && !read[i]) {
            gaps = true;
            continue;
        }
        if (bytes[i] != 0) {
            result.other = true;
            return result;
        }
        last = i;
    }
    // With n at 0 or every byte skipped, all_zero stays false.
    if (last < 0)
        return result;
    result.all_zero = true;
    if (!gaps && last + 1 < flash_size)
        result.probe = last + 1;
    return result;
}
