#pragma once
// Built-in resources: text by path without extension ("Maps/12_" reads assets/Maps/12_.json).
#include <optional>
#include <string>

class Resources {
public:
    // The assets folder: PLONKAROO_ASSETS, else next to the program, else the source tree it was built from.
    static const std::string& Root();
    static void SetRoot(std::string dir);
    static std::optional<std::string> LoadText(const std::string& path);
    static std::string PathOf(const std::string& path); // the file LoadText would read, or ""
    // The folder of build-time generated art and sound (atlas/, Sounds/): PLONKAROO_GENERATED, else
    // <program>/../gen, else the build folder the program was built in.
    static const std::string& GeneratedRoot();
    static void SetGeneratedRoot(std::string dir);
    // A generated file by relative path ("Sounds/bubble1.wav"), or "" when it does not exist.
    static std::string GeneratedPathOf(const std::string& path);
};

// Reads a whole file; nothing when it cannot be read.
std::optional<std::string> ReadFile(const std::string& path);
// Writes through a temporary file and a rename, so a crash never leaves half a file.
bool WriteFileAtomic(const std::string& path, const std::string& data);
