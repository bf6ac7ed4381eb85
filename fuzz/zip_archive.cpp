// Level-pack archives: the input is the archive. Extraction either puts every entry inside its folder or
// refuses the archive and leaves the folder byte for byte as it was; nothing is ever written beside it.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "fuzz_check.hpp"
#include "platform/log.hpp"
#include "services/zip_util.hpp"

namespace fs = std::filesystem;

namespace {
fs::path root;

std::string Read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Every path below `dir`, with its content (links as their targets' text).
std::vector<std::pair<std::string, std::string>> Tree(const fs::path& dir) {
    std::vector<std::pair<std::string, std::string>> out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        const fs::path rel = fs::relative(it->path(), dir);
        out.emplace_back(rel.string(), it->is_symlink() ? "link" : it->is_regular_file() ? Read(it->path()) : "dir");
    }
    std::sort(out.begin(), out.end());
    return out;
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Log::SetEcho(false);
    root = fs::temp_directory_path() / ("plonk-fuzz-zip-" + std::to_string(::getpid()));
    std::atexit([] {
        std::error_code ec;
        fs::remove_all(root, ec);
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fs::remove_all(root);
    fs::create_directories(root / "packs" / "Plonkaroo");
    std::ofstream(root / "packs" / "Plonkaroo" / "kept.txt") << "stays unless an entry replaces it";
    std::ofstream(root / "archive.zip", std::ios::binary)
        .write(reinterpret_cast<const char*>(data), std::streamsize(size));
    const auto before = Tree(root / "packs");

    ZipUtil::Limits limits;
    limits.maxEntries = 64;
    limits.maxTotalBytes = 4u << 20;
    limits.ratioFloor = 64 * 1024;
    std::string error;
    const bool ok = ZipUtil::Unzip((root / "archive.zip").string(), (root / "packs" / "Plonkaroo").string(), limits,
                                   &error);
    if (!ok) {
        FUZZ_CHECK(!error.empty());
        FUZZ_CHECK(Tree(root / "packs") == before);
    } else {
        for (auto& [path, content] : Tree(root / "packs" / "Plonkaroo")) FUZZ_CHECK(content != "link");
    }
    // Nothing beside the folder: only the archive and the packs folder are in the root.
    size_t entries = 0;
    for (auto& e : fs::directory_iterator(root)) {
        ++entries;
        FUZZ_CHECK(e.path().filename() == "archive.zip" || e.path().filename() == "packs");
    }
    FUZZ_CHECK(entries == 2);
    for (auto& e : fs::directory_iterator(root / "packs")) FUZZ_CHECK(e.path().filename() == "Plonkaroo");
    return 0;
}
