#pragma once
// Zip archives on libzip: reading an archive's entries as their headers describe them and their bytes with
// the CRC checked, and writing archives (the pack tool, tests). What to trust in an archive is the caller's
// decision; this layer only reports.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class ZipArchive {
public:
    struct Entry {
        uint64_t index = 0;
        std::string name;            // as stored: may hold "..", a leading "/" or anything else
        uint64_t size = 0;           // bytes, as the header claims
        uint64_t compressedSize = 0; // bytes, as the header claims
        uint32_t crc = 0;
        bool isDirectory = false; // the name ends in "/"
        bool isSymlink = false;   // Unix mode bits say symbolic link
        bool encrypted = false;
    };

    // Nothing, with a reason, when the file is not a readable zip archive.
    static std::unique_ptr<ZipArchive> Open(const std::string& path, std::string* error = nullptr);
    ~ZipArchive();
    ZipArchive(const ZipArchive&) = delete;
    ZipArchive& operator=(const ZipArchive&) = delete;

    const std::vector<Entry>& Entries() const { return entries_; }

    // Hands the entry's decompressed bytes to `sink` in pieces of at most `chunk` bytes. False, with a reason,
    // when the data is damaged, its CRC does not match, more than `maxBytes` come out, or `sink` says stop.
    bool Read(const Entry& entry, uint64_t maxBytes, size_t chunk, const std::function<bool(std::string_view)>& sink,
              std::string* error = nullptr) const;

private:
    ZipArchive() = default;
    struct Handle;
    std::unique_ptr<Handle> handle_;
    std::vector<Entry> entries_;
};

class ZipWriter {
public:
    enum class Kind { File, Directory, Symlink };
    struct Entry {
        std::string name;
        std::string data; // a file's bytes, or a link's target
        Kind kind = Kind::File;
        bool compress = true;
    };
    // Writes the archive in entry order, replacing `path` only when all of it was written.
    static bool Write(const std::string& path, const std::vector<Entry>& entries, std::string* error = nullptr);
};
