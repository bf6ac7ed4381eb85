// plonkaroo-data: list, read and change the keys of a player's store, print the record the game would load
// from it, and pack or unpack the packed stage table.
#include <CLI/CLI.hpp>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <string>

#include "platform/app_config.hpp"
#include "platform/json.hpp"
#include "platform/key_value_store.hpp"
#include "platform/log.hpp"
#include "services/cognito_manager.hpp"
#include "services/zip_util.hpp"

namespace {

// Stream buffer iterators take each byte up to the end of input; formatted reading would drop the
// spaces and newlines.
std::string ReadStdin() {
    std::string text((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
    // A pipe from echo or a text file ends with one newline that is not part of the text.
    if (!text.empty() && text.back() == '\n') text.pop_back();
    // Together with the step above this removes one CR LF pair. Just one line end goes: a text
    // ending in two newlines keeps the first.
    if (!text.empty() && text.back() == '\r') text.pop_back();
    return text;
}

// Reading never creates a store: a data folder without one reads as empty.
void OpenStore(const std::string& dataDir, bool forWriting) {
    // The folder must be set before StorePath is asked for; an empty argument leaves the default
    // in place.
    if (!dataDir.empty()) AppPaths::SetDataDir(dataDir);
    const std::string path = AppPaths::StorePath();
    // A store in memory takes the place of the missing file, so the reading commands can use
    // Store() without a case of their own.
    if (!forWriting && !std::filesystem::exists(path)) {
        PlayerPrefs::Open(":memory:");
        return;
    }
    PlayerPrefs::Open(path);
}

// Builds the output from the peeked record, and derives the opened count and the stars from its
// stages.
Json PlayerRecord() {
    auto record = CognitoManager::PeekStoredRecord(true);
    const UserData& u = record.user;
    Json items = Json::object();
    for (auto& [key, count] : u.items) items[key] = count;
    Json ordered = Json::object();
    // These four items are printed even when the player has none, then as 0; other item keys are
    // left out. A record with just two canes gives 2 for the cane and 0 for the rest.
    for (const std::string& key : {CognitoManager::key_item_spoon, CognitoManager::key_item_cane,
                                   CognitoManager::key_item_pudding, CognitoManager::key_item_plus1})
        ordered[key] = items.value(key, 0);
    int opened = 0;
    for (auto& [index, stage] : u.stages) opened += stage.isOpened;
    Json out = Json::object();
    out["hearts"] = u.hearts;
    out["jewels"] = u.jewels;
    out["items"] = ordered;
    out["cleardStage"] = u.cleardStage;
    out["startStage"] = u.startStage;
    out["opened"] = opened;
    out["stars"] = CognitoManager::GetScoreStars(u.stages);
    // The achievements are stored as JSON text. Text that does not parse becomes an empty object,
    // so the output remains one valid document.
    out["achievements"] = ParseJson(record.achievements).value_or(Json::object());
    return out;
}

} // namespace

// Exit codes: 0 on success, 1 for an absent key or a damaged packed text, 2 for a value that set
// could not store. Wrong arguments end with the parser's own code.
int main(int argc, char** argv) {
    CLI::App app{"plonkaroo-data: inspect and change a player's saved data"};
    app.set_version_flag("--version", std::string(PLONKAROO_VERSION));
    std::string dataDir;
    app.add_option("--data-dir", dataDir, "Folder of the player's data (default: $XDG_DATA_HOME/plonkaroo)");
    app.require_subcommand(1);

    auto* keys = app.add_subcommand("keys", "List the stored keys with their kinds and values");
    // get and set share these two variables, which works because exactly one subcommand can be
    // given.
    std::string key, value;
    auto* get = app.add_subcommand("get", "Print the stored text of a key (exit 1 when it is absent)");
    get->add_option("KEY", key, "The key")->required();
    auto* set = app.add_subcommand("set", "Store a value (text unless a kind is given)");
    set->add_option("KEY", key, "The key")->required();
    set->add_option("VALUE", value, "The value")->required();
    bool asInt = false, asFloat = false, asBool = false;
    auto* fInt = set->add_flag("--int", asInt, "Store as an integer");
    auto* fFloat = set->add_flag("--float", asFloat, "Store as a float");
    auto* fBool = set->add_flag("--bool", asBool, "Store as a boolean (true/false/1/0)");
    // An exclusion holds in both directions, so these three pairs leave at most one kind flag.
    fInt->excludes(fFloat)->excludes(fBool);
    fFloat->excludes(fBool);
    auto* player = app.add_subcommand("player", "Print the record the game would load, as one JSON object; "
                                                "the store is not changed");
    auto* pack = app.add_subcommand("pack", "Read a text on stdin and print its packed form");
    auto* unpack = app.add_subcommand("unpack", "Read a packed text on stdin and print the text");

    // The macro returns from main on a parse error and also after printing help or the version.
    CLI11_PARSE(app, argc, argv);
    // Damaged stored values are reported on stderr; stdout carries only the answer.
    Log::SetEcho(true);

    // Packing and unpacking finish before OpenStore, so they need no data folder.
    if (pack->parsed()) {
        std::cout << ZipUtil::ZipString(ReadStdin()) << '\n';
        return 0;
    }
    if (unpack->parsed()) {
        std::string why;
        auto text = ZipUtil::UnzipString(ReadStdin(), &why);
        if (!text) {
            std::cerr << "unpack: the packed text is damaged: " << why << '\n';
            return 1;
        }
        std::cout << *text << '\n';
        return 0;
    }

    // set alone may create a store.
    OpenStore(dataDir, set->parsed());
    if (keys->parsed()) {
        for (auto& e : PlayerPrefs::Store().All())
            std::cout << e.key << '\t' << ValueKindName(e.kind) << '\t' << e.text << '\n';
    } else if (get->parsed()) {
        auto e = PlayerPrefs::Store().Get(key);
        if (!e) {
            std::cerr << "get: no key " << key << '\n';
            return 1;
        }
        std::cout << e->text << '\n';
    } else if (set->parsed()) {
        auto& store = PlayerPrefs::Store();
        bool ok = true;
        if (asInt) {
            try {
                size_t used = 0;
                long long v = std::stoll(value, &used);
                // The count of used characters rejects trailing text: "12abc" parses as 12 but
                // uses 2 of 5. Parsing as long long lets 3000000000 arrive whole and fail the
                // range test instead of being narrowed. SetInt comes last, so a refused value is
                // not written.
                ok = used == value.size() && v >= INT32_MIN && v <= INT32_MAX && store.SetInt(key, int(v));
            } catch (const std::exception&) {
                // stoll throws on empty or non-numeric text and on numbers beyond long long.
                ok = false;
            }
        } else if (asFloat) {
            try {
                size_t used = 0;
                float v = std::stof(value, &used);
                // stof accepts "inf" and "nan", which the finite test turns away; "1e99" is out of
                // range and throws.
                ok = used == value.size() && std::isfinite(v) && store.SetFloat(key, v);
            } catch (const std::exception&) {
                ok = false;
            }
        } else if (asBool) {
            // The match is exact, so "True" or "yes" is refused.
            if (value == "true" || value == "1") ok = store.SetBool(key, true);
            else if (value == "false" || value == "0") ok = store.SetBool(key, false);
            else ok = false;
        } else {
            ok = store.SetString(key, value);
        }
        if (!ok) {
            std::cerr << "set: " << value << " is not a valid value of that kind, or the store could not be written\n";
            return 2;
        }
    } else if (player->parsed()) {
        std::cout << ToJsonText(PlayerRecord()) << '\n';
    }
    PlayerPrefs::Close();
    return 0;
}
