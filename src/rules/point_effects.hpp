#pragma once
// Point values and special matches: the shape table that resolves each group of a pass (ResolveShape), the
// point grants around and along a group, their end-of-move expiry, and the line, cross and colour-blast
// effects (reused copies of particleList entries 1 to 6, moved and toggled, never created per match).
//
// How the level controller uses it: one PointEffects per game scene (Instance). Forward
// BoardRules::ResolveShape to ResolveShape and BoardRules::ResetItemPointNoUpdatedupdated to
// ResetItemPointNoUpdatedupdated(*Map::Instance); the board's Map::OccurePoint removes each group after its
// shape. Boosters and the bonus phase build their own groups and resolve them the same way (via
// Map::RemoveCombines); the bonus phase may show its blasts
// with OnEffectShowLine / OnEffectCrossShow / EffectObject. The plus-one booster raises values with
// SetPoint(jelly, jelly.point + 1) (capped, `updated` untouched). Score goes through GamePlay's rules
// (BoardRules::AddScore), so whatever rules are installed receive it.
#include <vector>

#include "board/board_types.hpp"
#include "board/combine.hpp"
#include "board/item.hpp"
#include "platform/game_object.hpp"
#include "platform/math.hpp"
#include "platform/task.hpp"

class Map;
class Square;

class PointEffects {
public:
    static inline PointEffects* Instance = nullptr;
    // particleList entries this class shows.
    static constexpr int kLineHorizontal = 1, kLineVertical = 2, kCross = 3, kColourBlast = 6;

    PointEffects();
    ~PointEffects();
    PointEffects(const PointEffects&) = delete;
    PointEffects& operator=(const PointEffects&) = delete;

    // One group's shape: sound, effect (waited for), grants and bonus; a colour blast takes from `pending`.
    Task ResolveShape(Map& map, CombineList& pending, Combine& group);
    void IncreasePointNeighbors(Combine& combine, int point);
    // Along the anchor's row (direction 0) or column (direction 1).
    void IncreasePointLine(Map& map, Combine& combine, int direction, int point);
    // One grant with the chance neighborPointProbability percent; only jellies outside ice take it.
    void SetProbablityPoint(Item* itemArg, int point);
    // Values not granted during the move go back to 0; granted ones lose their flag.
    void ResetItemPointNoUpdatedupdated(Map& map);

    Task OnEffectShowLine(Vector3 vector, int direction);
    Task OnEffectCrossShow(Square* square);
    // The match of five: every jelly of its colour joins the group; pending groups holding one are dropped,
    // and their jellies on ice join the group too (they thaw their cells as their own group would have).
    Task OnEffect5Show(Map& map, CombineList& combines, Combine& combine);
    static void TakeIcedJellies(const CombineList& combines, const Item* member, Combine& blast);

    // Stores a value capped at maxPointPerItem (and at least 0) and shows it.
    static void SetPoint(ItemNormal& jelly, int value);
    // Scale 0.7 back to the item scale over GetPointTime; skipped when the visual is gone.
    static void GetPointAnimation(ItemNormal& jelly);
    static Task OnGetPointAnimation(ItemNormal& jelly);

    // The reused copy of particleList entry `index`, under layer_effects, hidden until shown.
    GameObject* EffectObject(int index);
    // Makes the copies of every effect this class shows (at level start, so a cascade builds none).
    void PrepareEffects();

    // A short shake of the board (BlastShake units for BlastShakeTime seconds), started and not waited for;
    // a blast during a shake lets that one run on. It draws nothing from the random source.
    void Shake(Map& map);

    // Moves the reused effect to `at` (keeping its z) and shows it; nothing when the scene lacks it.
    GameObject* ShowEffect(int index, Vector3 at);
    void HideEffect(int index);

private:
    Task OnShake(Ref<GameObject> board);
    std::vector<Ref<GameObject>> effects_;
    bool shaking_ = false;
};
