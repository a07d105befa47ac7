#!/usr/bin/python3
"""gx5t convert against the independent readers, on random files.

Each file is written by srec_cat (-generate over one to four pieces of
pseudo-random data): Intel HEX with 16-bit, segment (type 02) and linear
(type 04) addresses, S19, S28 and S37; records of 1 to 255 bytes; pieces
low, above 128 KB and near 8 MB. Some have their data records shuffled
inside their address block, some carry copies of records with other data
(bytes given twice), some are in lower case, and the line ends are CR LF
or LF.

The oracle is the board: the page lines of the SFL file applied in file
order, each replacing its whole page, must hold exactly the image srec_cat
reads (-contradictory-bytes=warning: the later byte wins) over the pages
below the start page, and python3-intelhex's image for the Intel files it
reads. Each page has one line. Bytes given twice are counted by the
converter's warning as srec_cat counts them, with the same first address.
An image with data beyond page FFFF, or without a page below the start
page, is refused and the previous SFL file stays. gx5t export of every SFL
file gives back the board's pages.

Usage: convert_vs_readers.py --gx5t BUILD/gx5t [--seed N] [--files N] [--jobs N]
A failing file is kept in the directory printed, with what differed.
"""
import argparse
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import time
from multiprocessing import Pool

try:
    from intelhex import IntelHex
except ImportError:  # Debian's python3-intelhex installs into the system Python
    IntelHex = None

PAGE = 128
LAST_ADDRESS = 0x10000 * PAGE - 1  # the last byte a page line can number


def intel_record(offset, rtype, data):
    b = [len(data), offset >> 8, offset & 0xFF, rtype] + list(data)
    return ":" + "".join("%02X" % x for x in b) + "%02X" % (-sum(b) & 0xFF)


def srec_record(rtype, address, data, address_bytes):
    b = [address_bytes + len(data) + 1] + [(address >> (8 * i)) & 0xFF for i in reversed(range(address_bytes))]
    b += list(data)
    return "S%d" % rtype + "".join("%02X" % x for x in b) + "%02X" % (~sum(b) & 0xFF)


def read_intel(text):
    """The image of Intel HEX text as srec_cat writes it (types 00, 01, 02, 04, 05)."""
    image, base = {}, 0
    for line in text.splitlines():
        if not line.startswith(":"):
            continue
        b = bytes.fromhex(line[1:])
        count, offset, rtype = b[0], b[1] << 8 | b[2], b[3]
        if rtype == 0:
            for i in range(count):
                image[base + offset + i] = b[4 + i]
        elif rtype == 4:
            base = (b[4] << 8 | b[5]) << 16
        elif rtype == 2:
            base = (b[4] << 8 | b[5]) << 4
    return image


def sfl_pages(path):
    """The page lines of an SFL file in order, as (page, bytes)."""
    pages = []
    with open(path, "rb") as f:
        for line in f.read().decode("latin-1").split("\r\n"):
            if line.startswith("+"):
                pages.append((int(line[1:5], 16), bytes.fromhex(line[6:262])))
    return pages


class Case:
    """One random file: how srec_cat makes it and what is done to it."""

    def __init__(self, rng, number):
        self.number = number
        self.family = rng.choice(["intel16", "intel02", "intel04", "s19", "s28", "s37"])
        top = {"intel16": 0xFFFF, "intel02": 0xFFFFF, "s19": 0xFFFF, "s28": 0xFFFFFF}.get(self.family, 0x7FFFFF)
        far = self.family in ("intel04", "s28", "s37") and rng.random() < 0.15
        self.pieces = []
        for _ in range(rng.randint(1, 4)):
            size = rng.choice([rng.randint(1, 300), rng.randint(1, 3000), rng.randint(1, 20000)])
            region = rng.random()
            if far:  # near the last page, sometimes past it
                start = rng.randint(0x7F0000, 0x800100)
            elif region < 0.5 or top < 0x20000:
                start = rng.randint(0, min(top, 0x1FFFF))
            else:
                start = rng.randint(0x20000, top)
            start = min(start, top)
            self.pieces.append((start, min(start + size, top + 1)))
        self.pieces.sort()
        merged = []
        for start, end in self.pieces:  # srec_cat refuses pieces that overlap
            if merged and start <= merged[-1][1]:
                merged[-1] = (merged[-1][0], max(end, merged[-1][1]))
            else:
                merged.append((start, end))
        self.pieces = merged
        self.pattern = [rng.randrange(256) for _ in range(rng.randint(1, 37))]
        limit = {"s19": 252, "s28": 251, "s37": 250}.get(self.family, 255)
        self.block = rng.choice([rng.randint(1, 16), 16, 32, rng.randint(1, limit), limit])
        self.shuffle = rng.random() < 0.5
        self.twice = rng.random() < 0.2
        self.lower = rng.random() < 0.2
        self.crlf = rng.random() < 0.5
        self.start_page = 0xFFFF if rng.random() < 0.7 else rng.randint(1, 0xFFFF)
        self.seed = rng.randrange(1 << 30)

    def name(self):
        ext = ".hex" if self.family.startswith("intel") else "." + self.family
        return "case%05d%s" % (self.number, ext)

    def intel(self):
        return self.family.startswith("intel")

    def make(self, path):
        """Writes the file; returns the srec_cat options that read it."""
        command = ["srec_cat"]
        for i, (start, end) in enumerate(self.pieces):
            # Each piece its own pattern, so that data given twice can differ.
            data = [(b + i * 7) & 0xFF for b in self.pattern]
            command += ["-generate", "0x%X" % start, "0x%X" % end, "-repeat-data"] + ["0x%02X" % b for b in data]
        address_length = {"intel16": 2, "intel02": 3, "intel04": 4, "s19": 2, "s28": 3, "s37": 4}[self.family]
        fmt = "-intel" if self.intel() else "-motorola"
        command += ["-o", "-", fmt, "-address-length=%d" % address_length, "-obs=%d" % self.block]
        text = subprocess.run(command, check=True, capture_output=True, text=True).stdout
        lines = self.rearrange(text.splitlines(), random.Random(self.seed))
        with open(path, "w", newline="") as f:  # what srec_cat and intelhex read
            f.write("\n".join(lines) + "\n")
        ours = [line.lower() for line in lines] if self.lower else lines
        with open(path + ".in", "w", newline="") as f:  # what the converter reads
            f.write(("\r\n" if self.crlf else "\n").join(ours) + ("\r\n" if self.crlf else "\n"))
        return fmt

    def rearrange(self, lines, rng):
        """Shuffles the data records inside their address block and adds
        copies of some with other data, each in its own block."""
        if self.intel():
            is_data = lambda line: line[7:9] == "00"
        else:
            is_data = lambda line: line[1] in "123"
        blocks, current = [], []
        for line in lines:
            if is_data(line):
                current.append(line)
                continue
            if current:
                blocks.append(current)
                current = []
            blocks.append(line)
        if current:
            blocks.append(current)
        out = []
        data_records = 0
        for block in blocks:
            if isinstance(block, str):
                if not self.intel() and block[1] in "56":  # a count record: of the records there are now
                    address_bytes = 2 if block[1] == "5" else 3
                    block = srec_record(int(block[1]), data_records, b"", address_bytes)
                out.append(block)
                continue
            block = list(block)
            if self.twice:
                for line in rng.sample(block, max(1, len(block) // 8)):
                    block.insert(rng.randrange(len(block) + 1), self.other_data(line, rng))
            if self.shuffle:
                rng.shuffle(block)
            data_records += len(block)
            out += block
        return out

    def other_data(self, line, rng):
        """The record with some of its bytes changed."""
        if self.intel():
            b = bytes.fromhex(line[1:])
            data = bytearray(b[4:-1])
            for i in rng.sample(range(len(data)), max(1, len(data) // 3)):
                data[i] = (data[i] + rng.randint(1, 255)) & 0xFF
            return intel_record(b[1] << 8 | b[2], 0, data)
        address_bytes = {"1": 2, "2": 3, "3": 4}[line[1]]
        b = bytes.fromhex(line[2:])
        address = int.from_bytes(b[1:1 + address_bytes], "big")
        data = bytearray(b[1 + address_bytes:-1])
        for i in rng.sample(range(len(data)), max(1, len(data) // 3)):
            data[i] = (data[i] + rng.randint(1, 255)) & 0xFF
        return srec_record(int(line[1]), address, data, address_bytes)


class HandCase(Case):
    """A file made by hand for a case the random files seldom meet."""

    def __init__(self, number, family, lines, twice=False):
        self.number, self.family, self.lines = number, family, lines
        self.shuffle, self.twice, self.lower, self.crlf, self.start_page = False, twice, False, True, 0xFFFF

    def make(self, path):
        for name, text in ((path, "\n".join(self.lines) + "\n"), (path + ".in", "\r\n".join(self.lines) + "\r\n")):
            with open(name, "w", newline="") as f:
                f.write(text)
        return "-intel" if self.intel() else "-motorola"


def hand_cases(first):
    i = lambda offset, rtype, data: intel_record(offset, rtype, data)
    eof = ":00000001FF"
    cases = [
        # A record that crosses 64 KB under type 04, then the next 64 KB.
        ("intel04", [i(0, 4, [0, 0]), i(0xFFC0, 0, range(200)), i(0, 4, [0, 1]), i(0x88, 0, range(8)), eof]),
        # The offset of a record after a crossing counts from the last type 04.
        ("intel04", [i(0xFFF8, 0, range(16)), i(0x100, 0, [0xDE, 0xAD, 0xBE, 0xEF]), eof]),
        # Segments: 2000h at 128 KB, 0800h + 8000h, a base inside a page.
        ("intel02", [i(0, 2, [0x20, 0]), i(0, 0, [1, 2, 3]), i(0, 2, [0x08, 0]), i(0x8000, 0, [4]),
                     i(0, 2, [0x01, 0x01]), i(0x10, 0, range(40)), eof]),
        # Records that return to a page, and data given twice.
        ("intel16", [i(0, 0, [0x11, 0x22, 0x33, 0x44]), i(0x80, 0, [5]), i(4, 0, [0x99, 0xAA, 0xBB, 0xCC]),
                     i(2, 0, [0x77]), eof]),
        ("s19", [srec_record(1, 0x100, range(100), 2), srec_record(1, 0, range(7), 2),
                 srec_record(1, 0x120, [0xFF] * 10, 2), srec_record(9, 0, b"", 2)]),
    ]
    return [HandCase(first + n, family, lines, twice=True) for n, (family, lines) in enumerate(cases)]


def run_case(args):
    case, work, gx5t = args
    path = os.path.join(work, case.name())
    problems = []
    outcome = "?"
    try:
        fmt = case.make(path)
        read = subprocess.run(["srec_cat", "-contradictory-bytes=warning", path, fmt, "-o", "-", "-intel",
                               "-address-length=4"], capture_output=True, text=True)
        if read.returncode != 0:
            return case.number, ["srec_cat cannot read it: " + read.stderr.strip()], case.family
        image = read_intel(read.stdout)
        contradictions = [int(a, 16) for a in re.findall(r"multiple\s+0x([0-9A-Fa-f]+)\s+values", read.stderr)]
        if case.intel() and IntelHex is not None and not case.twice:  # intelhex refuses bytes given twice
            by_intelhex = IntelHex(path).todict()
            by_intelhex.pop("start_addr", None)
            if by_intelhex != image:
                problems.append("intelhex and srec_cat read different images")

        sfl = path + ".sfl"
        previous = b"previous image\r\n"
        with open(sfl, "wb") as f:
            f.write(previous)
        conv = subprocess.run([gx5t, "convert", "--start-page", "%X" % case.start_page, path + ".in", sfl],
                              capture_output=True, text=True)
        limit = case.start_page * PAGE
        expected = {}
        for address, value in image.items():
            if address < limit:
                expected.setdefault(address // PAGE, bytearray(b"\xff" * PAGE))[address % PAGE] = value
        expected = {p: bytes(b) for p, b in expected.items() if b != b"\xff" * PAGE}

        if image and max(image) > LAST_ADDRESS:
            outcome = "beyond page FFFF"
            if conv.returncode != 5 or "beyond page FFFF" not in conv.stderr:
                problems.append("data beyond page FFFF not refused: %d %s" % (conv.returncode, conv.stderr))
        elif not expected:
            outcome = "no page"
            if conv.returncode != 5 or "no page to write" not in conv.stderr:
                problems.append("an input without a page not refused: %d %s" % (conv.returncode, conv.stderr))
        elif conv.returncode != 0:
            problems.append("refused: %d %s" % (conv.returncode, conv.stderr))
        else:
            outcome = "converted"
            pages = sfl_pages(sfl)
            numbers = [p for p, _ in pages]
            if len(set(numbers)) != len(numbers):
                problems.append("a page has more than one line")
            board = dict(pages)  # the last line of a page is what the board keeps
            if board != expected:
                wrong = sorted(set(board) ^ set(expected)) or [p for p in board if board[p] != expected.get(p)]
                problems.append("the board differs from srec_cat's image, first at page %04X" % wrong[0])
            below = [a for a in contradictions if a < limit]
            if below:
                outcome = "converted with bytes given twice"
            warned = re.search(r"(\d+) bytes? given again with another value, the first at address ([0-9A-F]+)",
                               conv.stderr)
            if below:
                if not warned or int(warned.group(1)) != len(below) or int(warned.group(2), 16) != below[0]:
                    problems.append("srec_cat counts %d bytes given twice from %X; the warning: %s"
                                    % (len(below), below[0], conv.stderr.strip()))
            elif warned:
                problems.append("a warning srec_cat does not give: " + conv.stderr.strip())
            exported = path + ".export.hex"
            ex = subprocess.run([gx5t, "export", sfl, exported], capture_output=True, text=True)
            if ex.returncode != 0:
                problems.append("export failed: " + ex.stderr)
            else:
                with open(exported) as f:
                    back = read_intel(f.read())
                flat = {p * PAGE + i: b[i] for p, b in board.items() for i in range(PAGE)}
                if back != flat:
                    problems.append("gx5t export differs from the board")
        if conv.returncode != 0:
            with open(sfl, "rb") as f:
                if f.read() != previous:
                    problems.append("a refusal replaced the previous SFL file")
    except Exception as e:  # a fault of this script is a failure too
        problems.append("%s: %s" % (type(e).__name__, e))
    if not problems:
        for suffix in ("", ".in", ".sfl", ".export.hex"):
            if os.path.exists(path + suffix):
                os.remove(path + suffix)
    return case.number, problems, outcome


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--gx5t", required=True)
    parser.add_argument("--seed", type=int, default=None, help="a fresh one when not given")
    parser.add_argument("--files", type=int, default=2400)
    parser.add_argument("--jobs", type=int, default=min(4, os.cpu_count() or 1))
    args = parser.parse_args()
    if shutil.which("srec_cat") is None:
        sys.exit("srec_cat is missing (Debian package srecord)")
    if IntelHex is None:
        print("python3-intelhex is missing: only srec_cat compared")
    seed = args.seed if args.seed is not None else random.randrange(1 << 31)
    rng = random.Random(seed)
    cases = [Case(rng, n) for n in range(args.files)]
    cases += hand_cases(len(cases))
    work = tempfile.mkdtemp(prefix="gx5t-differential-")
    began = time.monotonic()
    failed = 0
    outcomes = {}
    with Pool(args.jobs) as pool:
        for number, problems, outcome in pool.imap_unordered(run_case, [(c, work, args.gx5t) for c in cases], 8):
            outcomes[outcome] = outcomes.get(outcome, 0) + 1
            if problems:
                failed += 1
                if failed <= 10:
                    print("%s/%s: %s" % (work, cases[number].name(), "; ".join(problems)))
    seconds = time.monotonic() - began
    families = {}
    for case in cases:
        families[case.family] = families.get(case.family, 0) + 1
    print("differential: %d files (%s; %d made by hand), seed %d" % (len(cases), ", ".join("%s %d" % kv for kv in sorted(families.items())), len(cases) - args.files, seed))
    print("  %d shuffled, %d with bytes given twice; outcomes: %s"
          % (sum(c.shuffle for c in cases), sum(c.twice for c in cases),
             ", ".join("%s %d" % kv for kv in sorted(outcomes.items()))))
    print("  %d failed, %.0f s" % (failed, seconds))
    if failed:
        print("the failing files are kept in " + work)
        sys.exit(1)
    shutil.rmtree(work)


if __name__ == "__main__":
    main()
