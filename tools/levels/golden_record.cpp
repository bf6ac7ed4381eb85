/*
 * Runs a list of named command lines, several at a time, and either stores what each printed or
 * compares it with the stored text. RunGolden reads the list through ParseGoldenList and picks the
 * runs. It then keeps child processes going through Start, each writing into its own pair of
 * temporary files. As a child ends, its exit status and texts go into maps keyed by run name.
 * Files and messages are made only after the last child has ended, so their order does not depend
 * on which run was quickest.
 */
#include "golden_record.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>

#include "platform/resources.hpp"

namespace {
// The name becomes part of a file name, so dots, slashes and spaces are refused along with the
// empty name.
bool ValidName(const std::string& name) {
    return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    });
}

// The rewind is needed because a child shares the file position with this process, so after it has
// written, the position stands at the end.
std::string ReadAll(FILE* f) {
    std::string text;
    std::rewind(f);
    char buffer[65536];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) text.append(buffer, n);
    return text;
}

// A final newline adds no empty line: "a\n\nb\n" gives three lines and empty text gives none.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::string Shorten(const std::string& line) { return line.size() > 400 ? line.substr(0, 400) + " ..." : line; }

// `run` points into the caller's list, which must outlive the child; the two files stay open until
// the caller closes them.
struct Running {
    const GoldenRun* run;
    FILE* out;
    FILE* err;
};

// Starts `self` with the run's arguments in `folder`, its output going to two temporary files.
pid_t Start(const std::string& self, const std::string& folder, const GoldenRun& run, Running& r) {
    r = {&run, std::tmpfile(), std::tmpfile()};
    if (!r.out || !r.err) return -1;
    std::fflush(nullptr);
    const pid_t pid = fork();
    // The parent leaves here with the child's pid, or -1 when the fork failed; what follows
    // happens in the child alone.
    if (pid != 0) return pid;
    // The folder changes before execv, so a relative `self` is looked up from `folder`, not from
    // where the parent stands.
    if (chdir(folder.c_str()) != 0) _exit(126);
    // Output and errors stay apart: the first is what gets recorded, the second only explains a
    // failed run.
    dup2(fileno(r.out), 1);
    dup2(fileno(r.err), 2);
    std::vector<char*> argv{const_cast<char*>(self.c_str())};
    for (auto& a : run.args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(self.c_str(), argv.data());
    // Reached only when execv failed. _exit ends the child without running the exit handlers it
    // inherited from the parent.
    _exit(127);
}
} // namespace

// Words are split at white space with no quoting, so an argument cannot hold a space. On failure
// `runs` keeps the lines read before the bad one.
bool ParseGoldenList(const std::string& text, std::vector<GoldenRun>& runs, std::string* error) {
    runs.clear();
    int number = 0;
    for (const std::string& line : Lines(text)) {
        // Counted before lines are skipped, so the number in an error is the line's place in the
        // file.
        ++number;
        std::istringstream words(line);
        GoldenRun run;
        if (!(words >> run.name) || run.name[0] == '#') continue;
        for (std::string w; words >> w;) run.args.push_back(w);
        // A name may appear once only, since it keys the results and names the output file.
        const bool taken = std::any_of(runs.begin(), runs.end(), [&](auto& r) { return r.name == run.name; });
        if (!ValidName(run.name) || run.args.empty() || taken) {
            if (error)
                *error = "line " + std::to_string(number) +
                         ": want a new NAME (letters, digits, _ -) and the arguments";
            return false;
        }
        runs.push_back(std::move(run));
    }
    return true;
}

int RunGolden(const GoldenOptions& o, const std::string& self, std::ostream& out, std::ostream& err) {
    const std::string listPath = o.folder + "/replays.txt";
    auto text = ReadFile(listPath);
    if (!text) {
        err << "plonkaroo-levels: cannot read " << listPath << "\n";
        return 1;
    }
    std::vector<GoldenRun> runs;
    std::string error;
    if (!ParseGoldenList(*text, runs, &error)) {
        err << "plonkaroo-levels: " << listPath << ": " << error << "\n";
        return 1;
    }
    // These point into `runs`, which must not change from here on.
    std::vector<const GoldenRun*> chosen;
    for (const std::string& name : o.names) {
        auto it = std::find_if(runs.begin(), runs.end(), [&](auto& r) { return r.name == name; });
        if (it == runs.end()) {
            err << "plonkaroo-levels: no run named " << name << " in " << listPath << "\n";
            return 1;
        }
        chosen.push_back(&*it);
    }
    if (o.names.empty())
        for (auto& r : runs) chosen.push_back(&r);

    // Outputs by name, filled as the runs end; reported in list order afterwards.
    std::map<std::string, std::pair<int, std::string>> results; // exit status, output
    std::map<std::string, std::string> errors;
    std::map<pid_t, Running> running;
    size_t next = 0;
    // At least one, because with 0 no run would start and the loop below would never end.
    const size_t jobs = size_t(std::max(1, o.jobs));
    while (next < chosen.size() || !running.empty()) {
        while (next < chosen.size() && running.size() < jobs) {
            Running r{};
            const pid_t pid = Start(self, o.folder, *chosen[next], r);
            if (pid < 0) {
                err << "plonkaroo-levels: cannot start " << chosen[next]->name << "\n";
                return 1;
            }
            running[pid] = r;
            ++next;
        }
        int status = 0;
        // Waits for whichever child ends first, so a slow run does not hold up the other places.
        const pid_t done = waitpid(-1, &status, 0);
        auto it = running.find(done);
        if (it == running.end()) continue;
        Running r = it->second;
        running.erase(it);
        // A run killed by a signal gets 128 plus its number, as in a shell: signal 11 gives 139.
        const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        results[r.run->name] = {code, ReadAll(r.out)};
        errors[r.run->name] = ReadAll(r.err);
        std::fclose(r.out);
        std::fclose(r.err);
    }

    int failed = 0;
    for (const GoldenRun* run : chosen) {
        const auto& [code, output] = results[run->name];
        const std::string outPath = o.folder + "/" + run->name + ".out";
        // A failed run is never recorded, so its earlier recording stays as it was.
        if (code != 0) {
            ++failed;
            const auto lines = Lines(errors[run->name]);
            err << run->name << ": exit status " << code << (lines.empty() ? "" : ": " + lines.back()) << "\n";
            continue;
        }
        if (!o.check) {
            std::ofstream file(outPath, std::ios::binary);
            file << output;
            // Flushing first makes a late write error show up in this test.
            if (!file.flush()) {
                err << "plonkaroo-levels: cannot write " << outPath << "\n";
                return 1;
            }
            out << "recorded " << run->name << " (" << Lines(output).size() << " lines)\n";
            continue;
        }
        auto recorded = ReadFile(outPath);
        if (!recorded) {
            ++failed;
            err << run->name << ": no recording " << outPath << " (plonkaroo-levels record " << run->name << ")\n";
            continue;
        }
        if (*recorded == output) continue;
        ++failed;
        const auto want = Lines(*recorded), got = Lines(output);
        size_t k = 0;
        while (k < want.size() && k < got.size() && want[k] == got[k]) ++k;
        err << run->name << ": line " << k + 1 << " differs (" << want.size() << " lines recorded, " << got.size()
            << " now)\n  recorded: " << (k < want.size() ? Shorten(want[k]) : "(nothing)")
            << "\n  now:      " << (k < got.size() ? Shorten(got[k]) : "(nothing)") << "\n";
    }
    if (o.check && failed == 0) out << "golden replays: all " << chosen.size() << " match\n";
    if (failed)
        err << failed << " of " << chosen.size() << " golden runs " << (o.check ? "differ or failed" : "failed")
            << "\n";
    return failed ? 1 : 0;
}
