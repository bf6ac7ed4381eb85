/*
 * Binds the board's component types to name strings, so it must run before scene data using those
 * names is loaded.
 */
#include "register_board.hpp"

#include "game_play.hpp"
#include "item_object.hpp"
#include "map.hpp"
#include "platform/component_registry.hpp"
#include "square_object.hpp"

void RegisterBoardComponents() {
    ComponentRegistry::Register<GamePlay>("GamePlay");
    ComponentRegistry::Register<Map>("Map");
    ComponentRegistry::Register<ItemObject>("ItemObject");
    ComponentRegistry::Register<SquareObject>("SquareObject");
}
