/*
 * Fetches a pack archive over HTTP, writes it to a temporary folder, unpacks it and records its
 * version in the preferences. CheckPacks hands the server's answer to the live component,
 * CheckVersionAnswer picks out this pack's version, and the OnVersionCheck coroutine downloads the
 * archive and passes it to SaveBinary. Awake has to run before Start, because the base URL is
 * built from HostPath, and both before a check, which appends the archive name to that URL.
 */
#include "file_from_s3_donw_loader.hpp"

#include <filesystem>

#include "platform/app_config.hpp"
#include "platform/file_system.hpp"
#include "platform/http_client.hpp"
#include "platform/key_value_store.hpp"
#include "platform/log.hpp"
#include "platform/scene.hpp"
#include "services/zip_util.hpp"

void FileFromS3DonwLoader::Awake() {
    Instance = Ref<FileFromS3DonwLoader>(this);
    attProperty = Setting<std::string>("attProperty", attProperty);
    baseVersion = Setting<std::string>("baseVersion", baseVersion);
    HostPath = AppConfig::Current().assetHost + "games/";
}

void FileFromS3DonwLoader::Start() {
    isDone = false;
    SetBaseURL(attProperty);
}

std::string FileFromS3DonwLoader::PackFolderURL(const std::string& hostPath, const std::string& productName,
                                                const std::string& pack, const std::string& platform) {
    // Only the later steps get their slash here; `hostPath` must already end in one. The result
    // ends in a slash, so an archive name can be appended directly.
    return hostPath + productName + "/" + pack + "/" + platform + "/";
}

void FileFromS3DonwLoader::SetBaseURL(const std::string& property) {
    m_BaseURL = PackFolderURL(HostPath, Application::productName, property, Application::platform());
}

std::string FileFromS3DonwLoader::InstallFolder() const {
    return Application::persistentDataPath() + "/" + attProperty;
}
std::string FileFromS3DonwLoader::DownloadFolder() const { return Application::persistentDataPath() + "/tmp"; }

void FileFromS3DonwLoader::SetVersion(const std::string& version) { PlayerPrefs::SetString(VersionKey(), version); }
std::string FileFromS3DonwLoader::GetVersion() const { return PlayerPrefs::GetString(VersionKey(), ""); }

namespace {
// Versions become file names and URL steps: letters, digits, ".", "-" and "_" only.
bool PlainVersion(const std::string& version) {
    if (version.empty() || version.size() > 64 || version == "." || version == "..") return false;
    // The bytes are read as unsigned because isalnum is undefined for negative values, which a
    // plain char can give for non-ASCII text.
    for (unsigned char c : version)
        if (!std::isalnum(c) && c != '.' && c != '-' && c != '_') return false;
    return true;
}
} // namespace

// The version is taken by value so that the coroutine owns its copy across the wait for the
// download.
Task FileFromS3DonwLoader::OnVersionCheck(std::string version) {
    // GetVersion reads as empty when nothing is recorded, so an empty version also ends here on a
    // fresh install.
    if (version == GetVersion()) {
        isDone = true;
        co_return;
    }
    // Checked before the version goes into the URL or the archive path. The log line quotes at
    // most 64 characters of a refused one.
    if (!PlainVersion(version)) {
        Log::Error(TAG + "OnVersionCheck: the version \"" + version.substr(0, 64) +
                   "\" cannot name an archive; nothing fetched");
        isDone = true;
        co_return;
    }
    // Cleared before the wait, so a caller polling IsDone sees the check as running while the
    // download is away.
    isDone = false;
    fileName = ArchiveName(version);
    const std::string url = m_BaseURL + fileName;
    Log::Info(TAG + "filePath = " + url);
    HttpRequestPtr request = HttpClient::Get(url);
    co_await HttpClient::Await(request);
    if (request->error) Log::Warning(TAG + "OnVersionCheck webSite.error = " + *request->error);
    else SaveBinary(version, request->data);
    isDone = true;
}

bool FileFromS3DonwLoader::SaveBinary(const std::string& version, const std::string& dataBytes) {
    // A pack name that is a path would put the install folder somewhere else.
    if (attProperty.empty() || attProperty.find('/') != std::string::npos || attProperty == "." ||
        attProperty == ".." || attProperty == "tmp") {
        // "tmp" is refused because the install folder would then be the download folder itself.
        Log::Error(TAG + "the pack name \"" + attProperty + "\" cannot name a folder; nothing installed");
        return false;
    }
    std::error_code ec;
    std::filesystem::create_directories(DownloadFolder(), ec);
    const std::string archive = DownloadFolder() + "/" + ArchiveName(version);
    std::string why;
    // The archive is unpacked only if it was written in full; `why` carries the reason from
    // whichever step failed.
    bool ok = FileSystem::WriteNewFile(
                  archive, [&](const auto& write) { return write(dataBytes); }, &why) &&
              ZipUtil::Unzip(archive, InstallFolder(), &why);
    // Removed before the outcome is looked at, so the archive goes after a failed extraction as
    // well.
    std::filesystem::remove(archive, ec);
    if (!ok) {
        Log::Error(TAG + "SaveBinary: " + why + "; version " + version + " is not installed");
        return false;
    }
    // Recorded last: if this came before unpacking, a failed install would pass for installed and
    // the next check would skip it.
    SetVersion(version);
    Log::Info(TAG + "installed " + attProperty + " version " + version);
    return true;
}

// Leaves isDone alone, so its end cannot be seen through IsDone.
Task FileFromS3DonwLoader::OnGetAdnroidStreamingAssetData(std::string filePath, std::string exportLocation) {
    HttpRequestPtr request = HttpClient::Get(filePath);
    co_await HttpClient::Await(request);
    if (request->error) {
        Log::Warning(TAG + "OnGetAdnroidStreamingAssetData webSite.error = " + *request->error);
        co_return;
    }
    std::error_code ec;
    std::filesystem::create_directories(DownloadFolder(), ec);
    // Borrows the archive name of the latest version check, cut to its last path step, or a fixed
    // name when no check has set one.
    const std::string name = fileName.empty() ? "download.zip" : std::filesystem::path(fileName).filename().string();
    const std::string archive = DownloadFolder() + "/" + name;
    std::string why;
    if (!FileSystem::WriteNewFile(
            archive, [&](const auto& write) { return write(request->data); }, &why) ||
        !ZipUtil::Unzip(archive, exportLocation, &why))
        Log::Error(TAG + "OnGetAdnroidStreamingAssetData: " + why);
    std::filesystem::remove(archive, ec);
}

// For the pack "levels", {"Item":{"Packs":{"levels":"1.4"}}} starts a check of version 1.4. Each
// level's type is tested before it is indexed, so an answer of another shape just gives false.
bool FileFromS3DonwLoader::CheckVersionAnswer(const Json& answer) {
    const Json* packs = nullptr;
    if (answer.is_object() && answer.contains("Item") && answer["Item"].is_object() && answer["Item"].contains("Packs"))
        packs = &answer["Item"]["Packs"];
    if (!packs || !packs->is_object() || !packs->contains(attProperty) || !(*packs)[attProperty].is_string())
        return false;
    // True means only that the check was started; its outcome shows later in isDone and
    // GetVersion.
    StartCoroutine(OnVersionCheck((*packs)[attProperty].get<std::string>()));
    return true;
}

bool FileFromS3DonwLoader::CheckPacks(const std::string& answerText) {
    FileFromS3DonwLoader* loader = Instance.Get();
    if (!loader) return false;
    auto answer = ParseJson(answerText);
    // Text that does not parse gives false, the same as an answer that names no version for this
    // pack.
    return answer && loader->CheckVersionAnswer(*answer);
}
