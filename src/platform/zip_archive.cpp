/*
 * Reads zip archives through libzip and builds new ones. Open lists all entries once while keeping
 * the libzip handle; Read later goes back to that handle by the entry's stored index, so an Entry
 * belongs with the archive it came from. Write shares no state with the reader: it queues entries
 * under a temporary name, lets zip_close do the writing and then renames the result. Failures on
 * both sides end in one helper that fills an optional error text.
 */
#include "zip_archive.hpp"

#include <sys/stat.h>
#include <zip.h>

#include <cstdio>
#include <filesystem>

// Owns the libzip handle. zip_discard closes without writing, which is all a read-only archive
// needs, and the early returns in Open rely on this destructor to release it.
struct ZipArchive::Handle {
    zip_t* zip = nullptr;
    ~Handle() {
        if (zip) zip_discard(zip);
    }
};

namespace {
bool Fail(std::string* error, std::string why) {
    if (error) *error = std::move(why);
    return false;
}

// A failed zip_open leaves only a number and no archive to ask for a message, so the text comes
// from a temporary zip_error_t, copied before zip_error_fini frees it.
std::string OpenError(int code) {
    zip_error_t e;
    zip_error_init_with_code(&e, code);
    std::string text = zip_error_strerror(&e);
    zip_error_fini(&e);
    return text;
}
} // namespace

std::unique_ptr<ZipArchive> ZipArchive::Open(const std::string& path, std::string* error) {
    int code = 0;
    // Consistency checks compare the central directory with the local headers, which a doctored archive
    // gets wrong first.
    zip_t* zip = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
    if (!zip) {
        Fail(error, "cannot open " + path + " as a zip archive: " + OpenError(code));
        return nullptr;
    }
    std::unique_ptr<ZipArchive> archive(new ZipArchive);
    archive->handle_ = std::make_unique<Handle>();
    archive->handle_->zip = zip;
    const zip_int64_t count = zip_get_num_entries(zip, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(zip, zip_uint64_t(i), 0, &st) != 0 || !(st.valid & ZIP_STAT_NAME)) {
            Fail(error, "entry " + std::to_string(i) + " of " + path + " cannot be read: " + zip_strerror(zip));
            return nullptr;
        }
        Entry e;
        e.index = zip_uint64_t(i);
        e.name = st.name;
        e.size = (st.valid & ZIP_STAT_SIZE) ? st.size : 0;
        e.compressedSize = (st.valid & ZIP_STAT_COMP_SIZE) ? st.comp_size : 0;
        e.crc = (st.valid & ZIP_STAT_CRC) ? st.crc : 0;
        e.encrypted = (st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE;
        e.isDirectory = !e.name.empty() && e.name.back() == '/';
        zip_uint8_t system = 0;
        zip_uint32_t attributes = 0;
        // The upper 16 bits hold a Unix mode only if the entry says it was made on Unix; other
        // entries are judged by name alone. For example 0xA1FF0000 shifts to 0xA1FF, octal 120777,
        // a symbolic link.
        if (zip_file_get_external_attributes(zip, e.index, 0, &system, &attributes) == 0 && system == ZIP_OPSYS_UNIX) {
            const mode_t mode = mode_t(attributes >> 16);
            e.isSymlink = S_ISLNK(mode);
            e.isDirectory = e.isDirectory || S_ISDIR(mode);
        }
        archive->entries_.push_back(std::move(e));
    }
    return archive;
}

ZipArchive::~ZipArchive() = default;

// Pieces reach `sink` before the entry is known to be whole, so on false the caller must drop what
// it already took.
bool ZipArchive::Read(const Entry& entry, uint64_t maxBytes, size_t chunk,
                      const std::function<bool(std::string_view)>& sink, std::string* error) const {
    zip_file_t* file = zip_fopen_index(handle_->zip, entry.index, 0);
    if (!file) return Fail(error, "cannot open entry " + entry.name + ": " + zip_strerror(handle_->zip));
    std::string buffer(chunk, '\0');
    uint64_t total = 0;
    bool ok = true;
    std::string why;
    while (true) {
        zip_int64_t n = zip_fread(file, buffer.data(), buffer.size());
        if (n < 0) {
            // A CRC that does not match shows up here, at the end of the data.
            ok = false;
            why = "entry " + entry.name + " is damaged: " + zip_file_strerror(file);
            break;
        }
        if (n == 0) break;
        // Counted before the sink sees the piece: with maxBytes 100 and chunk 64, 64 + 36 passes,
        // while 64 + 64 = 128 stops with only the first piece delivered.
        total += uint64_t(n);
        if (total > maxBytes) {
            ok = false;
            why = "entry " + entry.name + " unpacks to more than " + std::to_string(maxBytes) + " bytes";
            break;
        }
        if (!sink(std::string_view(buffer.data(), size_t(n)))) {
            ok = false;
            why = "entry " + entry.name + " was not taken";
            break;
        }
    }
    zip_fclose(file);
    return ok || Fail(error, why);
}

bool ZipWriter::Write(const std::string& path, const std::vector<Entry>& entries, std::string* error) {
    const std::string temporary = path + ".part";
    std::remove(temporary.c_str());
    int code = 0;
    zip_t* zip = zip_open(temporary.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!zip) return Fail(error, "cannot create " + temporary + ": " + OpenError(code));
    for (const Entry& e : entries) {
        zip_int64_t index = -1;
        if (e.kind == Kind::Directory) {
            index = zip_dir_add(zip, e.name.c_str(), ZIP_FL_ENC_UTF_8);
        } else {
            // The data outlives the source: zip_close reads it, and `entries` is held until then.
            zip_source_t* source = zip_source_buffer(zip, e.data.data(), e.data.size(), 0);
            if (source) index = zip_file_add(zip, e.name.c_str(), source, ZIP_FL_ENC_UTF_8);
            // zip_file_add takes over the source only when it succeeds; after a failure it must be
            // freed here.
            if (source && index < 0) zip_source_free(source);
        }
        bool ok = index >= 0;
        if (ok && e.kind != Kind::Directory)
            ok = zip_set_file_compression(zip, zip_uint64_t(index), e.compress ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 9) == 0;
        if (ok) {
            // Stored in the upper 16 bits, where Open looks for it: a plain file is octal 100644,
            // 0x81A4, so 0x81A40000.
            const mode_t mode = e.kind == Kind::Symlink     ? (S_IFLNK | 0777)
                                : e.kind == Kind::Directory ? (S_IFDIR | 0755)
                                                            : (S_IFREG | 0644);
            ok = zip_file_set_external_attributes(zip, zip_uint64_t(index), 0, ZIP_OPSYS_UNIX,
                                                  zip_uint32_t(mode) << 16) == 0;
        }
        if (!ok) {
            std::string why = "cannot add " + e.name + ": " + zip_strerror(zip);
            zip_discard(zip);
            std::remove(temporary.c_str());
            return Fail(error, why);
        }
    }
    // Compression and disk writes happen here, so a full disk shows up now. A failed zip_close
    // leaves the archive open, hence the discard, after its message was copied.
    if (zip_close(zip) != 0) {
        std::string why = "cannot write " + temporary + ": " + zip_strerror(zip);
        zip_discard(zip);
        std::remove(temporary.c_str());
        return Fail(error, why);
    }
    std::error_code ec;
    std::filesystem::rename(temporary, path, ec);
    if (ec) {
        std::remove(temporary.c_str());
        return Fail(error, "cannot move the archive to " + path + ": " + ec.message());
    }
    return true;
}
