#!/usr/bin/env python3
"""The include check on small trees of its own: a bad include is reported with file and
line, and a layers file with a cycle is refused."""

import os
import subprocess
import sys
import tempfile
import unittest

CHECKER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "check_layers.py")


def make_tree(root, files):
    for path, text in files.items():
        full = os.path.join(root, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w", encoding="utf-8") as out:
            out.write(text)


def run_checker(root):
    return subprocess.run([sys.executable, CHECKER, root], capture_output=True, text=True)


class CheckLayersTest(unittest.TestCase):
    def test_reports_includes_against_the_layers(self):
        with tempfile.TemporaryDirectory() as root:
            make_tree(root, {
                "cmake/Layers.txt": "# lowest first\nlow:\nmiddle: low\nhigh: middle\n",
                "low/Base.h": "#pragma once\n",
                # Allowed: its own folder, a direct and an indirect dependency.
                "high/Top.cpp": '#include "high/Top.h"\n#include "middle/Mid.h"\n#include <low/Base.h>\n',
                "high/Top.h": "#pragma once\n",
                "middle/Mid.h": '#pragma once\n#include "low/Base.h"\n#include <vector>\n',
                # Not allowed: upwards, plainly, by angle brackets and by a relative path.
                "low/Bad.cpp": '#include "low/Base.h"\n\n  #  include "high/Top.h"\n',
                "low/sub/Bad.h": '#include <middle/Mid.h>\n#include "../../middle/Mid.h"\n#include "../Base.h"\n'
                                 '#include "low/../high/Top.h"\n',
            })
            result = run_checker(root)
            self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
            reported = [line.split(": ", 1)[0] for line in result.stdout.splitlines()]
            self.assertEqual(reported, ["low/Bad.cpp:3", "low/sub/Bad.h:1", "low/sub/Bad.h:2", "low/sub/Bad.h:4"])
            self.assertIn("low does not depend on high", result.stdout)

            os.remove(os.path.join(root, "low/Bad.cpp"))
            os.remove(os.path.join(root, "low/sub/Bad.h"))
            result = run_checker(root)
            self.assertEqual(result.returncode, 0, result.stdout + result.stderr)

    def test_a_listed_subfolder_is_a_folder_of_its_own(self):
        with tempfile.TemporaryDirectory() as root:
            make_tree(root, {
                "cmake/Layers.txt": "low:\nlow/Sub: \nmiddle: low/Sub low\n",
                "low/Base.h": "#pragma once\n",
                "low/sub/Fine.h": '#include "low/Base.h"\n',
                # The subfolder depends on nothing, though its parent folder is below it.
                "low/Sub/Lib.h": '#include "low/Base.h"\n#include "low/Sub/Other.h"\n',
                "low/Sub/Other.h": "#pragma once\n",
                # The parent may not include its listed subfolder, which it does not depend on.
                "low/Use.cpp": '#include "low/Sub/Lib.h"\n',
                "middle/Mid.cpp": '#include "low/Sub/Lib.h"\n#include "low/Base.h"\n',
            })
            result = run_checker(root)
            self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
            reported = [line.split(": ", 1)[0] for line in result.stdout.splitlines()]
            self.assertEqual(reported, ["low/Use.cpp:1", "low/Sub/Lib.h:1"])
            self.assertIn("low/Sub does not depend on low", result.stdout)

    def test_refuses_a_folder_depending_on_one_listed_later(self):
        with tempfile.TemporaryDirectory() as root:
            make_tree(root, {"cmake/Layers.txt": "low: high\nhigh: low\n", "low/A.h": ""})
            result = run_checker(root)
            self.assertEqual(result.returncode, 2)
            self.assertIn("Layers.txt:1: low depends on high", result.stderr)


if __name__ == "__main__":
    unittest.main()
