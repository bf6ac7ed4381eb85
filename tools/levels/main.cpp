// plonkaroo-levels: show a level file's generated board, or play it headless with given moves.
#include <CLI/CLI.hpp>
#include <iostream>

#include "level_tool.hpp"

int main(int argc, char** argv) {
    CLI::App app{"The level designer's tool for Plonkaroo level files"};
    app.require_subcommand(1);
    LevelToolOptions o;
    std::vector<std::string> sets;
    std::string moves;

    auto addCommon = [&](CLI::App* cmd) {
        cmd->add_option("FILE", o.file, "Level file (JSON)")->required();
        cmd->add_option("--level", o.level, "Level number the file is played as (default 1)");
        cmd->add_option("--set", sets, "Override a GamePlay setting: NAME=VALUE (repeatable)");
    };
    CLI::App* show = app.add_subcommand("show", "Print the generated board, top row first");
    addCommon(show);
    show->add_option("--seed", o.seed, "Seed of the random source (default 1)");
    CLI::App* play = app.add_subcommand("play", "Play swaps headless and print one JSON line per swap");
    addCommon(play);
    play->add_option("--seed", o.seed, "Seed of the random source")->required();
    play->add_option("--moves", moves, "Swaps \"ROW,COL,DX,DY;...\" (row 0 at the bottom)")->required();

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        std::cerr << "plonkaroo-levels: " << e.what() << "\n";
        return 2;
    }
    std::string error;
    for (auto& s : sets) {
        auto setting = ParseSetting(s, &error);
        if (!setting) {
            std::cerr << "plonkaroo-levels: " << error << "\n";
            return 2;
        }
        o.settings.push_back(*setting);
    }
    if (play->parsed()) {
        auto parsed = ParseMoves(moves, &error);
        if (!parsed) {
            std::cerr << "plonkaroo-levels: " << error << "\n";
            return 2;
        }
        o.moves = *parsed;
        return RunPlay(o, std::cout, std::cerr);
    }
    return RunShow(o, std::cout, std::cerr);
}
