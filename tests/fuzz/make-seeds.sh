#!/usr/bin/env bash
# Rebuilds the seed corpora. Run it here; commit the results. Inputs that
# once found a fault live in regressions/ and are never rebuilt.
set -euo pipefail
cd "$(dirname "$0")"
rm -rf seeds
mkdir -p seeds/hex seeds/srec seeds/binary seeds/options seeds/state

# The loader seeds start with the flash size less one, big-endian.
size() { printf "\\x$(printf %02x $((($1 - 1) >> 8)))\\x$(printf %02x $((($1 - 1) & 255)))"; }
hex() { { size "$1"; printf '%b' "$3"; } > "seeds/hex/$2"; }
srec() { { size "$1"; printf '%b' "$3"; } > "seeds/srec/$2"; }
bin() { { size "$1"; head -c "$3" /dev/zero | tr '\0' '\125'; } > "seeds/binary/$2"; }

{ size 2048; cat ../../examples/blink.ihx; } > seeds/hex/blink-2051
{ size 1024; cat ../image/fixtures/random-srec16.hex; } > seeds/hex/srec16-1051
{ size 8192; cat ../image/fixtures/random-srec255-lower.hex; } > seeds/hex/srec255-lower-52
{ size 4096; cat ../image/fixtures/random-srec64-crlf.hex; } > seeds/hex/srec64-crlf-4051
{ size 2048; cat ../image/fixtures/random-srec32-cr.hex; } > seeds/hex/srec32-cr-2051
hex 2048 empty ''
hex 2048 eof-only ':00000001FF\n'
hex 2048 no-eof ':0100000042BD\n'
hex 2048 last-byte ':0107FF0042B7\n:00000001FF\n'
hex 2048 one-past ':0108000042B5\n:00000001FF\n'
hex 2048 end-of-file-byte ':0100000042BD\n\x1a:0100010043BB\n'
hex 2048 lone-cr ':0100000042BD\r:00000001FF\r'
hex 2048 bad-checksum ':0100000042BE\n:00000001FF\n'
hex 2048 type-04 ':020000040000FA\n:00000001FF\n'
hex 2048 nul-byte ':0100000042BD\n\x00:00000001FF\n'
hex 2048 cut-mid-line ':10000000020003F8'
hex 1 tiny-flash ':0100000042BD\n:0100010043BB\n'
hex 8192 wraps-address ':02FFFF00AABB9B\n:00000001FF\n'
hex 8192 segment-base ':020000020010EC\n:0100FF0042BE\n:0400000300000000F9\n:00000001FF\n'
hex 8192 linear-base-wraps ':02000004FFFFFC\n:02FFFF00AABB9B\n:00000001FF\n'
hex 2048 byte-order-mark '\xef\xbb\xbf:0100000042BD\r\n:00000001FF\r\n'
hex 2048 blank-line-first '\n:0100000042BD\n:00000001FF\n'
hex 2048 given-twice-same ':0100000042BD\n:0100000042BD\n:00000001FF\n'
hex 2048 given-twice-other ':02000000424379\n:0100010044BA\n:00000001FF\n'
hex 2048 type-06 ':00000006FA\n:00000001FF\n'

{ size 1024; cat ../image/fixtures/random-srec-s19.srec; } > seeds/srec/s19-1051
{ size 1024; cat ../image/fixtures/random-objcopy-s37.srec; } > seeds/srec/s37-crlf-1051
{ size 1024; cat ../image/fixtures/random-holes-s28.srec; } > seeds/srec/s28-holes-1051
srec 2048 empty ''
srec 2048 end-only 'S9030000FC\n'
srec 2048 header-count-end 'S00600004844521B\nS1060000020003F4\nS5030001FB\nS9030000FC\n'
srec 2048 bad-checksum 'S1060000020003F3\n'
srec 2048 bad-count 'S1060000020003F4\nS5030002FA\n'
srec 2048 type-4 'S403000000FC\n'
srec 2048 last-byte 'S10407FFAA4B\n'
srec 2048 one-past 'S104080042B1\n'
srec 8192 s3-wraps 'S307FFFFFFFF0102F9\n'
srec 2048 after-end 'S9030000FC\nnot a record\n'
srec 2048 byte-order-mark '\xef\xbb\xbfS1060000020003F4\r\n'
srec 2048 given-twice-other 'S1050000424375\nS20500000144B5\n'

bin 2048 empty 0
bin 2048 exact 2048
bin 2048 one-more 2049
bin 1 one-byte 1

opt() { printf '%b' "$2" > "seeds/options/$1"; }
opt none ''
opt all-actions '-sim\0AT89C2051\0-simstate\0c.sim\0-r\0old.bin\0-e\0-p\0fw.bin\0-v\0fw.bin\0-l\0123'
opt hex-actions '-sim\0AT89C52-5\0-ph\0fw.hex\0-vh\0fw.hex\0-simtrace\0t.vcd'
opt missing-values '-sim\0AT89C51\0-r'
opt unknown-sim '-sim\0AT89C2052\0-i'
opt io-numbers '-io\0378\0-io\0-80000000\0-io\0 0x278\0-io\0378h\0-io\0'
opt windows '-install\0-remove\0-t\0--version\0--help'
opt device '-dev\0/dev/parport0\0-dev'

# The state seeds start with the -sim type's index: 2 AT89C2051, 3 AT89C2051-5,
# 8 AT89C52, 10 empty.
state() { { printf "\\x$(printf %02x "$1")"; printf '%b' "$3"; } > "seeds/state/$2"; }
state 2 new ''
state 2 chip-only 'chip AT89C2051\n'
state 2 everything '# a comment\nchip AT89C2051\nlock 1 2\nwrite_time_us 1500\nstuck 0x0010 0x81 0\nstuck 2047 0x01 1\nflash\n:03000000010203F7\n:00000001FF\n'
state 3 crlf 'chip AT89C2051-5\r\nlock 12\r\nflash\r\n:03000000010203F7\r\n:00000001FF\r\n'
state 8 extended 'chip AT89C52\nlock 3\nflash\n:020000040000FA\n:020000020100FB\n:0100000042BD\n:0400000300000000F9\n:00000001FF\n'
state 8 never-ready 'chip AT89C52\nwrite_time_us 1000000000000\n'
state 2 other-chip 'chip AT89C51\n'
state 2 no-end 'chip AT89C2051\nflash\n:0100000042BD\n'
state 2 outside 'chip AT89C2051\nflash\n:0108000042B5\n:00000001FF\n'
state 10 empty-socket 'chip AT89C2051\n'
state 2 faults 'chip AT89C2051\nfault status 6 1\nfault data_line 7 short\nfault control_readback\nflash\n:00000001FF\n'
state 10 empty-faults 'chip empty\nfault data_line 3 open\nfault no_power\n'
