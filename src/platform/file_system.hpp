#pragma once
// File-system steps that need more care than std::filesystem gives: writing a new file that cannot land
// anywhere but where it is named, and putting a prepared folder in another's place in one step.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace FileSystem {

// Creates `path` as a new regular file (removing a file or link of that name first, never following one)
// and fills it from `fill`, which is handed a writer; false with a reason on any failure, leaving no file.
// The folder holding it must exist and be a real folder.
bool WriteNewFile(const std::string& path,
                  const std::function<bool(const std::function<bool(std::string_view)>& write)>& fill,
                  std::string* error = nullptr);

// Makes every missing folder of `relative` below `base` (which must exist). A step that is a file or a
// symbolic link is replaced by a folder, so nothing below `base` can lead out of it.
bool MakeFoldersBelow(const std::string& base, const std::string& relative, std::string* error = nullptr);

// Puts the folder `prepared` in the place of `target`: in one step where the kernel can exchange the two,
// otherwise by two renames. The old contents of `target` are removed. `prepared` and `target` must be on the
// same file system.
bool ReplaceFolder(const std::string& prepared, const std::string& target, std::string* error = nullptr);

// Copies the tree at `from` to the new folder `to`, as hard links where the file system allows (copies
// otherwise); symbolic links are copied as links. False with a reason, leaving `to` partly made.
bool LinkTree(const std::string& from, const std::string& to, std::string* error = nullptr);

} // namespace FileSystem
