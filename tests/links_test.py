"""The link check of the README and docs/, on small trees of pages written for each case.

    python3 links_test.py LINKS_SCRIPT

Each case is a tree of files, the status the check must end with, and the lines it must print; the
anchors expected are worked out by hand from GitHub's rule (lower case, punctuation dropped, spaces
as hyphens, -1 after a repeat), not by the check's own function.
"""
import os
import subprocess
import sys
import tempfile

LINKS = os.path.abspath(sys.argv[1])

GOOD_DOC = """# A page

## Options: `--skip`, `--count`

## Many files and many machines

## Notes
## Notes

```sh
[not a link](missing.md) in code
```

Inline code `[nor this](missing.md)` is code too.
"""

CASES = [
    # name, files, status, lines printed (each must appear)
    ("every kind of good link",
     {"README.md": "[doc](docs/a.md), [heading](docs/a.md#many-files-and-many-machines), "
                   "[code heading](docs/a.md#options---skip---count), [repeat](docs/a.md#notes-1), "
                   "[folder](docs), [here](#top), ![image](docs/p.png), [web](https://example.invalid/x), "
                   "[up and back](docs/../README.md)\n\n# Top\n",
      "docs/a.md": GOOD_DOC, "docs/p.png": "png"},
     0, ["every relative link resolves"]),
    ("a link broken on purpose: a page that does not exist",
     {"README.md": "See [the guide](docs/guide.md).\n", "docs/other.md": "# Other\n"},
     1, ["README.md:1: docs/guide.md: no such file", "1 broken link(s)"]),
    ("a heading that does not exist",
     {"README.md": "# Intro\n\nSee [it](docs/a.md#performance).\n", "docs/a.md": GOOD_DOC},
     1, ["README.md:3: docs/a.md#performance: no heading #performance in docs/a.md"]),
    ("a repeated heading's third anchor, which does not exist",
     {"README.md": "[x](docs/a.md#notes-2)\n", "docs/a.md": GOOD_DOC},
     1, ["docs/a.md#notes-2: no heading"]),
    ("a link within the page to a heading it lacks",
     {"README.md": "# Set-up\n\n[a](#set-up) [b](#setup)\n"},
     1, ["README.md:3: #setup: no heading #setup in README.md"]),
    ("a page under docs/ whose link climbs wrongly",
     {"README.md": "[ok](docs/a.md)\n", "docs/a.md": "[lib](library.md) [man](man/x.1)\n",
      "docs/library.md": "# L\n", "man/x.1": ""},
     1, ["docs/a.md:1: man/x.1: no such file"]),
    ("a heading's anchor into a file that is no page",
     {"README.md": "[x](LICENSE#top)\n", "LICENSE": "MIT\n"},
     1, ["LICENSE#top: a #fragment into a file that is no page"]),
]


def run_case(name, files, status, expected):
    with tempfile.TemporaryDirectory() as top:
        for path, text in files.items():
            os.makedirs(os.path.join(top, os.path.dirname(path)), exist_ok=True)
            with open(os.path.join(top, path), "w", encoding="utf-8") as f:
                f.write(text)
        run = subprocess.run([sys.executable, LINKS, "README.md", "docs"], cwd=top,
                             capture_output=True, text=True, check=False)
    faults = []
    if run.returncode != status:
        faults.append(f"status {run.returncode}, expected {status}")
    faults += [f"no line with {line!r}" for line in expected if line not in run.stdout]
    if faults:
        return [f"{name}: {fault}\n{run.stdout}{run.stderr}" for fault in faults]
    return []


def main():
    faults = []
    for case in CASES:
        faults += run_case(*case)
    for fault in faults:
        print("FAIL", fault)
    print(f"{len(CASES)} cases, {len(faults)} faults")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
