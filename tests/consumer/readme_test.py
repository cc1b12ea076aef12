#!/usr/bin/env python3
"""Checks README.md and docs/*.md against the project:
- each program shown in a cpp block after a line "<!-- tests/consumer/<file> -->" is that
  file as it is (the README shows framework_app.cpp, docs/library.md main.cpp);
- each README shell block marked "<!-- run by .ci/run -->" (the line before it) is a command
  that .ci/run runs, so CI runs it as written;
- each README shell block marked "<!-- runnable -->" runs as written (sh -e) in a scratch
  folder that holds links to the build folder (build) and the sample data (samples);
- every relative link names a file that exists, and every #anchor a heading of it.

  readme_test.py <source folder> <build folder>
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

SHOWN = {("README.md", "tests/consumer/framework_app.cpp"), ("docs/library.md", "tests/consumer/main.cpp")}


def blocks(text):
    """(marker line before the block, language, body) of each fenced block."""
    lines = text.split("\n")
    i = 0
    while i < len(lines):
        m = re.match(r"^```(\w*)$", lines[i])
        if m:
            start = i
            i += 1
            while i < len(lines) and lines[i] != "```":
                i += 1
            marker = lines[start - 1] if start > 0 else ""
            yield marker, m.group(1), "\n".join(lines[start + 1:i]) + "\n"
        i += 1


def anchor(heading):
    """The anchor a heading gets: lower case, spaces to hyphens, other punctuation dropped."""
    slug = re.sub(r"[^\w\- ]", "", heading.strip().lower())
    return slug.replace(" ", "-")


def main():
    source, build = sys.argv[1], sys.argv[2]
    failures = []
    documents = ["README.md"] + ["docs/" + f for f in sorted(os.listdir(os.path.join(source, "docs")))
                                 if f.endswith(".md")]
    texts = {d: open(os.path.join(source, d), encoding="utf-8").read() for d in documents}

    shown = set()
    for document, text in texts.items():
        for marker, language, body in blocks(text):
            m = re.fullmatch(r"<!-- (tests/consumer/[\w.]+) -->", marker)
            if not m:
                continue
            shown.add((document, m.group(1)))
            program = open(os.path.join(source, m.group(1)), encoding="utf-8").read()
            if language != "cpp" or body != program:
                failures.append(f"{document}: the program shown differs from {m.group(1)}: copy it over")
    for document, program in sorted(SHOWN - shown):
        failures.append(f"{document} does not show {program}")

    for document, text in texts.items():
        headings = {d: {anchor(h) for h in re.findall(r"^#+ (.*)$", t, re.M)} for d, t in texts.items()}
        for target in re.findall(r"\]\(([^)\s]+)\)", text):
            if re.match(r"^[a-z]+:", target):
                continue
            path, _, fragment = target.partition("#")
            named = os.path.normpath(os.path.join(os.path.dirname(document), path)) if path else document
            if not os.path.exists(os.path.join(source, named)):
                failures.append(f"{document}: the link {target} names no file")
            elif fragment and named in headings and fragment not in headings[named]:
                failures.append(f"{document}: the link {target} names no heading of {named}")

    readme = list(blocks(texts["README.md"]))
    ci = open(os.path.join(source, ".ci/run"), encoding="utf-8").read()
    ci_blocks = [body for marker, language, body in readme if marker == "<!-- run by .ci/run -->"]
    runnable = [body for marker, language, body in readme if marker == "<!-- runnable -->"]
    if not ci_blocks or not runnable:
        failures.append("README.md has no shell block marked <!-- run by .ci/run --> or <!-- runnable -->")
    for body in ci_blocks:
        for command in body.strip().split("\n"):
            if command not in ci.split("\n"):
                failures.append(f".ci/run does not run the README's command: {command}")

    scratch = tempfile.mkdtemp(prefix="readme-")
    try:
        os.symlink(os.path.abspath(build), os.path.join(scratch, "build"))
        os.symlink(os.path.join(os.path.abspath(source), "samples"), os.path.join(scratch, "samples"))
        for body in runnable:
            run = subprocess.run(["sh", "-ex", "-c", body], cwd=scratch, capture_output=True, text=True)
            print(run.stderr[-3000:])
            if run.returncode != 0:
                failures.append(f"README.md: this block ended with status {run.returncode}:\n{body}")
    finally:
        shutil.rmtree(scratch)

    for failure in failures:
        print("FAILED:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
