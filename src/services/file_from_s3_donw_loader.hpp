#pragma once
// Downloads a named, versioned pack of data files as one zip archive from the asset host and unpacks it into
// the data folder, remembering per pack which version is installed ("s3key" + pack name). A failed download
// or extraction leaves the installed files and version as they were; the pack is fetched again at the next
// check. The level loader does not read installed packs.
#include <string>

#include "platform/game_object.hpp"
#include "platform/json.hpp"

class FileFromS3DonwLoader : public Component {
public:
    // The component, set when it wakes; reads as empty once it is destroyed.
    static inline Ref<FileFromS3DonwLoader> Instance;
    static inline const std::string TAG = "FileFromS3Loader::";

    std::string HostPath;    // the asset host followed by "games/"
    std::string m_BaseURL;   // the pack folder URL, formed by SetBaseURL
    std::string attProperty; // the pack name (a scene setting): install folder and version key
    std::string baseVersion; // a scene setting nothing reads
    std::string fileName;    // archive name of the pack being fetched
    // True once a check has ended (whatever its outcome); false while one runs.
    bool isDone = false;

    // Runs when the component is added to an active object: Instance, settings and HostPath.
    void Awake() override;
    void Start() override;

    void SetBaseURL(const std::string& property);
    // Installs `version` of the pack unless it is installed already.
    Task OnVersionCheck(std::string version);
    // Fetches the archive at `filePath` and unpacks it into `exportLocation`; records no version.
    Task OnGetAdnroidStreamingAssetData(std::string filePath, std::string exportLocation);
    // Writes the archive, unpacks it into the install folder and records `version`; false when any step fails.
    bool SaveBinary(const std::string& version, const std::string& dataBytes);
    void SetVersion(const std::string& version);
    std::string GetVersion() const;
    bool IsDone() const { return isDone; }
    void SetIsDone(bool done) { isDone = done; }

    std::string VersionKey() const { return "s3key" + attProperty; }
    std::string ArchiveName(const std::string& version) const { return attProperty + "_" + version + ".zip"; }
    std::string InstallFolder() const;
    std::string DownloadFolder() const;
    // HostPath + product + "/" + pack + "/" + platform + "/".
    static std::string PackFolderURL(const std::string& hostPath, const std::string& productName,
                                     const std::string& pack, const std::string& platform);

    // The title's version answer may name pack versions: "Item"."Packs" {pack name: version}. Starts the check
    // of this pack's version when the answer names one; false when it names none.
    bool CheckVersionAnswer(const Json& answer);
    // The same for the pack downloader of the loaded scenes, when there is one.
    static bool CheckPacks(const std::string& answerText);
};
