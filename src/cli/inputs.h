// The files a chip's actions read, and the images made of them: loaded and
// checked before the first action, so that a bad file stops the run while
// the chip is untouched.
#pragma once

#include "cli/run_record.h"

struct Options;
struct Serial;

// The first lines of the program and verify actions, with %s for the file.
extern const char program_header[];
extern const char verify_header[];

enum class ImagesReady {
    ready,
    chip_refused,  // this chip fails; a batch may go on
    batch_refused, // true of every chip: the batch cannot go on
};

// The images the chip gets: loaded at the first chip that comes this far
// (and checked against a later, smaller one), with the chip's serial number
// put in when `serial` is given. A file that does not load, or a number that
// cannot go in at the batch's first chip, refuses the batch. Prints why.
ImagesReady ready_images(const Options& options, RunRecord& run, const Serial* serial,
                         bool first_chip);
