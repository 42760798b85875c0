#!/usr/bin/env python3
"""Works out the expected bulletins of this fixture from the written rules.

This is a second, deliberately plain derivation of the rules (no code is
shared with the program): the style codes are typed in again from the
rule lists, and each step is spelled out as the rules word it. Run it from
this directory; it rewrites expected/. Texts are CP437 bytes held in
latin-1 strings, so "\xfe" is the bullet, "\xc4" the rule, "\xd9" the
corner.
"""
import os

ESC, CR = "\x1b", "\r"
BULLET, RULE, CORNER = "\xfe", "\xc4", "\xd9"
PROGRAM, CREDIT1, CREDIT2 = "Cirra v2.3", "Weather Bulletins", " for the BBS Community"
LABEL = "Brought to you by "
BBS_NAME, SPONSOR, BULL_PATH = "Storm Front BBS", "Sponsored by the Sysop", "BULL"


def cut(t):  # every join keeps its first 255 characters
    return t[:255]


def read_text_file(data):
    """Lines under the text-file rules."""
    lines, cur, i = [], "", 0
    while i < len(data):
        c = data[i]
        if c == "\x1a":
            break
        i += 1
        if c == CR:
            if i < len(data) and data[i] == "\n":
                i += 1
            lines.append(cur[:255])
            cur = ""
            continue
        cur += c
    if cur:
        lines.append(cur[:255])
    return lines


def words(t):
    out, i = [], 0
    while i < len(t):
        if t[i] == " ":
            i += 1
            continue
        j = i
        while j < len(t) and t[j] != " ":
            j += 1
        out.append((i, j))
        i = j
    return out


def word_range(first, t):  # count 1
    w = words(t)
    if len(w) < first:
        return ""
    # To the end of the word when another follows, else to the end of the text.
    end = w[first - 1][1] if len(w) > first else len(t)
    return t[w[first - 1][0]:end]


def proper(t):
    t = "".join(chr(ord(c) + 32) if "A" <= c <= "Z" else c for c in t)
    out, in_word, done = [], False, False
    for c in t:
        if c == " ":
            in_word, done = False, False
            out.append(c)
            continue
        if not in_word:
            in_word, done = True, False
        if not done and "a" <= c <= "z":
            c = c.upper()
            done = True
        out.append(c)
    return "".join(out)


def centre(t, width):
    if len(t) <= width:
        left = (width - len(t)) // 2
        return " " * left + t + " " * (width - len(t) - left)
    drop = (len(t) - width) // 2
    return t[drop:drop + width]


def colour_lines():
    raw = open("QVCOLOR.DAT", encoding="latin-1", newline="").read()
    c = (read_text_file(raw) + [""] * 7)[:7]
    if not c[5].startswith("."):
        c[5] = "." + c[5]
    return c


C = colour_lines()
# Style 9's colours: Ctrl-A N (normal), H (bright) for the light ones, the
# colour's letter. Style 10's: Ctrl-C and a digit of a new caller's colours
# (6 light red, 1 light cyan, 7 light blue, 5 green, 0 normal).
CTRL_A, HEART = "\x01", "\x03"
A_LR = CTRL_A + "N" + CTRL_A + "H" + CTRL_A + "R"
A_LC = CTRL_A + "N" + CTRL_A + "H" + CTRL_A + "C"
A_LG = CTRL_A + "N" + CTRL_A + "H" + CTRL_A + "G"
A_BL = CTRL_A + "N" + CTRL_A + "B"
# style: marker, separator, title, underline, body, (p1, p2, p3), pwidth,
#        blank before p2, (b1, b2), bwidth, sponsor, closing, reset, pause, ext
STYLES = {
    1: (CR + ESC + "[31m" + BULLET + " " + ESC + "[36m", ESC + "[34m", ESC + "[0;1;31m", ESC + "[34m",
        ESC + "[36m", (ESC + "[0;1;31m", ESC + "[36m", ESC + "[32m"), 80, False,
        (ESC + "[36m", ESC + "[0;1;31m"), 80, ESC + "[0;1;31m", "", ESC + "[0m" + ESC + "[255D", None, ".ANS"),
    2: (CR + "@0C@" + BULLET + "@0B@ ", "@01@", "@0C@", "@01@", "@0B@", ("@0C@", "@0B@", "@0A@"), 80, False,
        ("@0B@", "@0C@"), 80, "@0C@", "", None, None, ".BBS"),
    3: (CR + "@X0C" + BULLET + "@X0B ", "@X01", "@X0C", "@X01", "@X0B", ("@X0C", "@X0B", "@X0A"), 80, False,
        ("@X0B", "@X0C"), 80, "@X0C", "", None, None, "."),
    4: (CR + "{12}" + BULLET + "{*} ", "{9}", "{12}", "{1}", "{*}", ("{4}", "{*}", "{10}"), 73, True,
        ("{11}", "{4}"), 73, "{4}", "", None, None, ".TXT"),
    5: (C[4], C[3], C[0], C[3], C[1], (C[0], C[1], C[2]), 80, False, (C[1], C[0]), 80, C[0], "", None, C[6], C[5]),
    6: (CR + "\\LR" + BULLET + "\\LC ", "\\BL", "\\LR", "\\BL", "\\LC", ("\\LR", "\\LC", "\\GR"), 80, False,
        ("\\LC", "\\LR"), 80, "\\LR", "", None, None, ".TXT"),
    7: (CR + "|12" + BULLET + "|11 ", "|01", "|12", "|01", "|11", ("|12", "|11", "|10"), 80, False,
        ("|11", "|12"), 80, "|12", "", None, "%PA", ".ASC"),
    8: (CR + "[lightred]" + BULLET + "[lightcyan] ", "[lightblue]", "[cls][lightred]", "[blue]", "[lightcyan]",
        ("[lightred]", "[cyan]", "[lightgreen]"), 85, True, ("[cyan]", "[lightred]"), 80, "[lightred]",
        "[enter][cls]", None, None, ".MEC"),
    9: (CR + A_LR + BULLET + A_LC + " ", A_BL, CTRL_A + "L" + A_LR, A_BL, A_LC, (A_LR, A_LC, A_LG), 97, False,
        (A_LC, A_LR), 91, A_LR, CTRL_A + "N", None, CTRL_A + "P", ".ASC"),
    10: (CR + HEART + "6" + BULLET + HEART + "1 ", HEART + "7", HEART + "6", HEART + "7", HEART + "1",
         (HEART + "6", HEART + "1", HEART + "5"), 85, False, (HEART + "1", HEART + "6"), 83, HEART + "6",
         HEART + "0", None, None, ".MSG"),
    11: (CR + "|12" + BULLET + "|11 ", "|01", "|CL|12", "|01", "|11", ("|12", "|11", "|10"), 88, False,
         ("|11", "|12"), 85, "|12", "|07", None, "|PA", ".ASC"),
}


def underline(code, title):
    return cut(code + " " + RULE * max(len(title) - 1, 0) + CORNER)


# Characters of the service's text that could begin a code, per style, and
# what stands in for each (typed in from the README's table, not from the
# program). "%" under Style 7 only counts in front of a letter or digit.
STAND_IN = {"|": "\xb3", "<": "\xf3", ">": "\xf2", "~": "\xf7", "{": "(", "[": "(", "@": "\xa6",
            "\\": "/", "`": "'"}
OTHER_STAND_IN = "\xfa"
CODE_CHARS = {1: "", 2: "@", 3: "@", 4: "{", 6: "\\", 7: "|%", 8: "[", 9: "@|", 10: "|", 11: "|"}


def code_chars(style):
    if style != 5:
        return CODE_CHARS[style]
    firsts = ""
    for line in (C[0], C[1], C[2], C[3], C[4], C[6]):
        if line and ord(line[0]) > 32 and not (line[0].isascii() and line[0].isalnum()):
            firsts += line[0]
    return firsts


def stand_in(style, c):
    chars = code_chars(style)
    r = STAND_IN.get(c, OTHER_STAND_IN)
    if r in chars:
        r = OTHER_STAND_IN if OTHER_STAND_IN not in chars else " "
    return r


def service_text(style, line):
    """Proper case of the line as received, then controls out and codes broken."""
    line = proper(line)
    # Every control character goes, a tab becomes a blank.
    line = "".join(" " if c == "\t" else c for c in line if c == "\t" or ord(c) >= 32)
    chars = code_chars(style)
    out = ""
    for i, c in enumerate(line):
        if c in chars:
            if style == 7 and c == "%":
                nxt = line[i + 1] if i + 1 < len(line) else ""
                if not (nxt.isascii() and nxt.isalnum()):
                    out += c
                    continue
            out += stand_in(style, c)
        else:
            out += c
    return out


def clean(capture, style, marker, separator):
    out = []
    for n, line in enumerate(capture):
        if n < 7:
            continue
        # The word tests see the line as received.
        if word_range(1, line) == "$$":
            out.append(cut(separator + RULE * 69))  # the codes exactly as the table has them
            continue
        if word_range(2, line) == "Other":
            break
        line = service_text(style, line)
        if line.startswith("."):
            line = cut(marker + line[1:])
        out.append(line)
    return out


def ansi_clean(capture, report_type):
    header = {"REC": 1, "MAR": 5}.get(report_type.upper(), 7)
    out = [service_text(1, l) for l in capture[:header] if word_range(1, l).upper() == "THERE"]
    for line in capture[header:]:
        if word_range(1, line) == "$$":
            out.append(RULE * 69)
            continue
        if word_range(2, line) == "Other":
            break
        line = service_text(1, line)
        if line.startswith("."):
            line = BULLET + line[1:]
        out.append(line)
    return out


def write(path, lines):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write("".join(l + "\r\n" for l in lines).encode("latin-1"))


def main():
    capture = read_text_file(open("ZONE.$$$", encoding="latin-1", newline="").read())
    report_type, _, base, title = open("REPORTS.DAT", encoding="latin-1").readline().rstrip("\r\n").split(" ", 3)
    for style, s in STYLES.items():
        (marker, sep, tcode, ucode, body, p, pwidth, blank_first, b, bwidth, scode, closing, reset, pause,
         ext) = s
        work = ansi_clean(capture, report_type) if style == 1 else clean(capture, style, marker, sep)
        # The work file is written with CR LF and read back by the text-file rules.
        work = read_text_file("".join(l + "\r\n" for l in work))
        out = [cut(tcode + title), underline(ucode, title), " "]
        counter = 1
        for line in work:
            if counter == 18:
                if pause is not None:
                    out.append(pause)
                counter = 1
            counter += 1
            out.append(cut(body + line))
        if blank_first:
            program = p[0] + PROGRAM + " " + p[1] + CREDIT1 + p[2] + CREDIT2
        else:
            program = p[0] + PROGRAM + p[1] + " " + CREDIT1 + p[2] + CREDIT2
        out.append(centre(program, pwidth))
        out.append(centre(b[0] + LABEL + b[1] + BBS_NAME, bwidth))
        out.append(cut(scode + centre(SPONSOR, 80)))
        out.append(closing)
        if reset is not None:
            out.append(reset)
        # A name ending in a dot is, as DOS reads it, the name without extension.
        write(f"expected/style{style}/{base}{ext}".rstrip("."), out)
        if style == 1:
            plain = [title, underline("", title), " "] + work
            plain.append(centre(PROGRAM + " " + CREDIT1 + CREDIT2, 80))
            plain.append(centre(LABEL + BBS_NAME, 80))
            plain.append(centre(SPONSOR, 80) if SPONSOR else "")
            write(f"expected/style{style}/{base}.ASC", plain)


main()
