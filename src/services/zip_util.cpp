#include "zip_util.hpp"

#include "platform/packed_text.hpp"

std::string ZipUtil::ZipString(const std::string& sBuffer) { return PackedText::Pack(sBuffer); }

std::optional<std::string> ZipUtil::UnzipString(const std::string& compbytes, std::string* error) {
    return PackedText::Unpack(compbytes, error);
}
