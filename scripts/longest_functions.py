#!/usr/bin/env python3
"""The longest function definitions of a checkout, by lines from the line
that opens the definition to the line of its closing brace (Universal
Ctags finds both).

    scripts/longest_functions.py [-n 10] [--tests] [DIR]

DIR is a checkout (the current directory unless given); its tracked C++
files are read. Tests, benchmarks, fuzz targets and the test kit are left
out unless --tests is given."""
import argparse
import json
import subprocess

parser = argparse.ArgumentParser()
parser.add_argument("-n", type=int, default=10, help="how many to list (10)")
parser.add_argument("--tests", action="store_true", help="count the tests, benchmarks, fuzz targets and test kit too")
parser.add_argument("dir", nargs="?", default=".")
args = parser.parse_args()

files = subprocess.run(["git", "-C", args.dir, "ls-files", "*.cpp", "*.h"], capture_output=True, text=True,
                       check=True).stdout.split()
if not args.tests:
    files = [f for f in files if "/test/" not in f and not f.startswith(("bench/", "fuzz/", "testkit/"))]
tags = subprocess.run(["ctags", "--languages=C++", "--kinds-C++=f", "--fields=+ne", "--output-format=json", "-o", "-"]
                      + files, cwd=args.dir, capture_output=True, text=True, check=True).stdout
found = []
for line in tags.splitlines():
    tag = json.loads(line)
    if "end" in tag:
        owner = tag.get("scope", "").split("::")[-1] if tag.get("scopeKind") in ("class", "struct") else ""
        name = owner + "::" + tag["name"] if owner else tag["name"]
        found.append((tag["end"] - tag["line"] + 1, f'{tag["path"]}:{tag["line"]}', name))
found.sort(key=lambda f: (-f[0], f[1]))
for lines, where, name in found[: args.n]:
    print(f"{lines:5d}  {where:40s} {name}")
