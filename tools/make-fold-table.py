#!/usr/bin/env python3
"""Writes the folding table of the lists' type-to-filter (platform/list_filter.cpp).

    make-fold-table.py UNICODEDATA CASEFOLDING OUTPUT

UNICODEDATA and CASEFOLDING are UnicodeData.txt and CaseFolding.txt of the
Unicode Character Database (Debian's unicode-data package). OUTPUT is a C++
fragment with every code point whose folded form differs from itself, in
code point order, and that form as UTF-8 (empty for a mark that goes).

A code point folds in these steps, repeated until nothing changes:
the canonical decomposition (the decomposition field without a <tag>,
applied again to what it gives), the combining marks drawn on or around
a letter (general categories Mn and Me) removed, then the simple case
folding (status C and S) of each code point that is left, and the sharp s
(U+00DF, and the capital U+1E9E, which folds to it) becomes "ss". Letters
without a canonical decomposition, such as ø, ł, æ, œ and the dotless ı,
stay letters of their own. Hangul syllables are left whole: their
decomposition is computed, not listed, and both sides of a match fold
alike.

Only the Python 3 standard library is used; the build runs it on the
host, also for the Windows build.
"""

import sys

SHARP_S = 0x00DF
REMOVED_MARKS = {"Mn", "Me"}


def ReadUnicodeData(path):
    decomposition, category = {}, {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            fields = line.rstrip("\n").split(";")
            if len(fields) < 6:
                continue
            code = int(fields[0], 16)
            category[code] = fields[2]
            mapping = fields[5].strip()
            if mapping and not mapping.startswith("<"):
                decomposition[code] = [int(c, 16) for c in mapping.split()]
    return decomposition, category


def ReadSimpleFolding(path):
    folding = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.split("#", 1)[0].strip()
            if not line:
                continue
            code, status, mapping = (part.strip() for part in line.split(";")[:3])
            if status in ("C", "S"):
                folding[int(code, 16)] = int(mapping, 16)
    return folding


def Fold(code, decomposition, category, folding):
    def Decompose(c):
        if c in decomposition:
            return [d for part in decomposition[c] for d in Decompose(part)]
        return [c]

    def Step(codes):
        out = []
        for c in codes:
            for d in Decompose(c):
                if category.get(d) in REMOVED_MARKS:
                    continue
                d = folding.get(d, d)
                out.extend([ord("s"), ord("s")] if d == SHARP_S else [d])
        return out

    codes = [code]
    while True:
        folded = Step(codes)
        if folded == codes:
            return codes
        codes = folded


def Main(argv):
    if len(argv) != 3:
        print("usage: make-fold-table.py UNICODEDATA CASEFOLDING OUTPUT", file=sys.stderr)
        return 2
    decomposition, category = ReadUnicodeData(argv[0])
    folding = ReadSimpleFolding(argv[1])
    candidates = set(decomposition) | set(folding) | {SHARP_S}
    candidates |= {c for c, cat in category.items() if cat in REMOVED_MARKS}

    entries, pool, offsets = [], bytearray(), {}
    for code in sorted(candidates):
        if 0xD800 <= code <= 0xDFFF:
            continue
        folded = Fold(code, decomposition, category, folding)
        if folded == [code]:
            continue
        text = "".join(chr(c) for c in folded).encode("utf-8")
        if text not in offsets:
            offsets[text] = len(pool)
            pool += text
        entries.append((code, offsets[text], len(text)))
    if len(pool) >= 1 << 24 or max(e[2] for e in entries) >= 256:
        print("make-fold-table.py: the table outgrew its fields", file=sys.stderr)
        return 1

    lines = [
        "// Made at build time by tools/make-fold-table.py from UnicodeData.txt and",
        "// CaseFolding.txt: every code point whose folded form differs from it.",
        "// Each entry: code point, then (offset into FoldText << 8) | length in bytes.",
        f"constexpr uint32_t FoldEntryCount = {len(entries)};",
        "constexpr uint32_t FoldEntries[][2] = {",
    ]
    lines += [f"    {{0x{c:X}, 0x{(o << 8) | n:X}}}," for c, o, n in entries]
    lines.append("};")
    lines.append("constexpr char FoldText[] =")
    for i in range(0, len(pool), 32):
        chunk = "".join(f"\\x{b:02X}" for b in pool[i : i + 32])
        lines.append(f'    "{chunk}"')
    lines.append("    ;")
    data = "\n".join(lines) + "\n"
    # Rewritten only when it changed, so a new configure rebuilds nothing.
    try:
        with open(argv[2], encoding="utf-8") as f:
            if f.read() == data:
                return 0
    except OSError:
        pass
    with open(argv[2], "w", encoding="utf-8") as f:
        f.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(Main(sys.argv[1:]))
