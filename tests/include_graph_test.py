#!/usr/bin/env python3
"""scripts/check_includes.py run on small trees: each case a tree, the exit status and the lines it must print."""
import os
import subprocess
import sys
import tempfile

CHECKER = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "scripts", "check_includes.py")

# A tree whose arrows all point down; the other cases add to it.
CLEAN = {
    "src/platform/log.hpp": "#pragma once\n",
    "src/platform/log.cpp": '#include "log.hpp"\n',
    "src/platform/sdl/window.cpp": '#include "../log.hpp"\n#include <SDL.h>\n',
    "src/board/map.hpp": '#pragma once\n#include "platform/log.hpp"\n',
    "src/board/map.cpp": '#include "map.hpp"\n#include "httplib.h"\n',
    "src/rules/a.hpp": '#pragma once\n#include "board/map.hpp"\n',
    "src/rules/a.cpp": '#include "a.hpp"\n',
    "src/rules/b.hpp": "#pragma once\n",
    "src/rules/b.cpp": '#include "b.hpp"\n',
    "src/rules/c.hpp": "#pragma once\n",
    "src/screens/title.hpp": '#pragma once\n#include "rules/a.hpp"\n',
    "src/app/boot.cpp": '#include "screens/title.hpp"\n',
    "server/api.cpp": '#include "platform/log.hpp"\n#include "api.hpp"\n',
    "server/api.hpp": "#pragma once\n",
    "tools/levels/main.cpp": '#include "rules/a.hpp"\n#include "level_tool.hpp"\n',
    "tools/levels/level_tool.hpp": "#pragma once\n",
}

CASES = [
    # name, files added to CLEAN or replacing its own, known circles, exit status, every line printed
    ("arrows down, own headers, library headers", {}, None, 0, []),
    ("board reaching a screen", {"src/board/map.cpp": '#include "map.hpp"\n#include "screens/title.hpp"\n'}, None, 1,
     ['src/board/map.cpp:2: #include "screens/title.hpp"    (src/board may not include src/screens)',
      "circle between src/board/map, src/rules/a, src/screens/title:", '  src/board/map.cpp:2: #include "screens/title.hpp"',
      '  src/rules/a.hpp:2: #include "board/map.hpp"', '  src/screens/title.hpp:2: #include "rules/a.hpp"']),
    ("platform reaching the board from a subfolder", {"src/platform/sdl/window.cpp": '#include "board/map.hpp"\n'},
     None, 1, ['src/platform/sdl/window.cpp:1: #include "board/map.hpp"    (src/platform may not include src/board)']),
    ("the server reaching the board", {"server/api.cpp": '#include "board/map.hpp"\n'}, None, 1,
     ['server/api.cpp:1: #include "board/map.hpp"    (server may not include src/board)']),
    ("a screen reaching the program", {"src/screens/title.cpp": '#include "app/boot.hpp"\n',
                                       "src/app/boot.hpp": "#pragma once\n"}, None, 1,
     ['src/screens/title.cpp:1: #include "app/boot.hpp"    (src/screens may not include src/app)',
      "circle between src/app/boot, src/screens/title:", '  src/app/boot.cpp:1: #include "screens/title.hpp"',
      '  src/screens/title.cpp:1: #include "app/boot.hpp"']),
    ("two units through their .cpp files",
     {"src/rules/a.cpp": '#include "a.hpp"\n#include "b.hpp"\n', "src/rules/b.cpp": '#include "b.hpp"\n#include "a.hpp"\n'},
     None, 1, ["circle between src/rules/a, src/rules/b:", '  src/rules/a.cpp:2: #include "b.hpp"',
               '  src/rules/b.cpp:2: #include "a.hpp"']),
    ("three units round headers",
     {"src/rules/a.hpp": '#pragma once\n#include "b.hpp"\n', "src/rules/b.hpp": '#pragma once\n#include "c.hpp"\n',
      "src/rules/c.cpp": '#include "c.hpp"\n#include "a.hpp"\n'},
     None, 1, ["circle between src/rules/a, src/rules/b, src/rules/c:", '  src/rules/a.hpp:2: #include "b.hpp"',
               '  src/rules/b.hpp:2: #include "c.hpp"', '  src/rules/c.cpp:2: #include "a.hpp"']),
    ("a known circle still standing",
     {"src/rules/a.cpp": '#include "b.hpp"\n', "src/rules/b.cpp": '#include "a.hpp"\n'},
     "# the old pair\nsrc/rules/a src/rules/b src/rules/c\n", 0,
     ["known circle, still standing: src/rules/a, src/rules/b"]),
    ("a known circle taking in another unit",
     {"src/rules/a.cpp": '#include "b.hpp"\n', "src/rules/b.cpp": '#include "c.hpp"\n',
      "src/rules/c.cpp": '#include "a.hpp"\n'},
     "src/rules/a src/rules/b\n", 1, ["circle between src/rules/a, src/rules/b, src/rules/c:",
                                      '  src/rules/a.cpp:1: #include "b.hpp"', '  src/rules/b.cpp:1: #include "c.hpp"',
                                      '  src/rules/c.cpp:1: #include "a.hpp"']),
    ("a known circle that is gone", {}, "src/rules/a src/rules/b\n", 0,
     ["known circle is gone, drop its line: src/rules/a src/rules/b"]),
]


def run(files, known):
    with tempfile.TemporaryDirectory() as root:
        for path, text in {**CLEAN, **files}.items():
            os.makedirs(os.path.dirname(os.path.join(root, path)), exist_ok=True)
            with open(os.path.join(root, path), "w", encoding="utf-8") as f:
                f.write(text)
        args = [sys.executable, CHECKER, root]
        if known is not None:
            with open(os.path.join(root, "known.txt"), "w", encoding="utf-8") as f:
                f.write(known)
            args += ["--known", os.path.join(root, "known.txt")]
        done = subprocess.run(args, capture_output=True, text=True)
        return done.returncode, done.stdout.splitlines()


def main():
    failed = 0
    for name, files, known, status, want in CASES:
        code, lines = run(files, known)
        problems = []
        if code != status:
            problems.append(f"exit status {code}, wanted {status}")
        if lines != want:
            problems.append("printed:\n    " + "\n    ".join(lines) + "\n  wanted:\n    " + "\n    ".join(want))
        if problems:
            failed += 1
            print(f"FAIL {name}: " + "\n  ".join(problems))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
