#pragma once
// Golden replays: a folder of fixture levels with a list of runs of this tool (`replays.txt`, one run a line:
// a name, then the arguments) and what each run printed (`NAME.out`). `record` writes the outputs anew;
// `record --check` runs every line again and reports the first line that differs. Each run is this program
// started afresh in the folder, so a recording is exactly what a designer would see typing the line there.
#include <ostream>
#include <string>
#include <vector>

struct GoldenOptions {
    std::string folder = "tests/fixtures/golden";
    bool check = false;
    std::vector<std::string> names; // only these runs; all when empty
    int jobs = 4;                   // runs at once
};

struct GoldenRun {
    std::string name;
    std::vector<std::string> args;
};

// The runs listed in `text`: "# ..." and blank lines are skipped; false (with `error`) on a malformed line.
bool ParseGoldenList(const std::string& text, std::vector<GoldenRun>& runs, std::string* error);

// Records or checks; `self` is the path of this program. Returns the exit code.
int RunGolden(const GoldenOptions& options, const std::string& self, std::ostream& out, std::ostream& err);
