#pragma once
// Copies of templates (piece visuals, cell tiles, burst particles) kept for reuse, so a refill or a removal
// does not rebuild an object from scene data or free one. One pool per game scene, made beside the
// board's layers ("(piece pool)") when the board builds its first cells; the parked copies sit inactive under
// its "parked" child and go with the scene.
//
//   GameObject* burst = PiecePool::Take(gp->ParticleTemplate(0), gp->layer_square);
//   ...
//   PiecePool::Release(burst, 2.0f); // instead of Destroy(burst, 2.0f)
//
// A copy handed out again is what Instantiate would make of the template: name, parent (appended last), root
// and child transforms, sizes, tags and active flags, component enabled flags, image and text looks, animators
// in their default state, no running tweens; an ItemObject or SquareObject on it is bound afresh. Nothing else
// is reset: code that adds components or children to a copy gets that copy destroyed, not parked.
#include <vector>

#include "platform/game_object.hpp"
#include "platform/math.hpp"

class PiecePool : public Component {
public:
    static inline PiecePool* Instance = nullptr;

    // Makes the scene's pool under `home` unless there is one. The board opens it as it builds its cells, beside
    // its layers, so the parked copies go with the board's scene.
    static void Open(GameObject* home);

    // A copy of `original` under `parent`; Instantiate's semantics. Without a pool (no board built yet) it is
    // Instantiate itself.
    static GameObject* Take(const GameObject* original, GameObject* parent);
    // Destroy(obj, delay) for a copy that came from Take: it stays as it is for `delay` seconds of game time,
    // then it is hidden and parked, after that frame's tasks and tweens; it is handed out again from the next
    // frame on, so nothing finishing with it in the frame it is due sees it reused. With no delay it is parked
    // at once and may be handed out at once: the caller is done with it. Objects the pool does not know (or
    // that no longer match their template) are destroyed instead.
    static void Release(GameObject* obj, float delay = 0);
    // DestroyImmediate(obj) for a copy nobody refers to any more: parked at once and free to take at once.
    static void ReleaseNow(GameObject* obj);

    // Makes sure `count` copies of `original` are parked and free to take, building the missing ones under
    // `parent` (where they wake, as the copies taken later would) and parking them at once. For level starts,
    // so the first cascades find their pieces here.
    static void Prepare(const GameObject* original, GameObject* parent, int count);
    // Parked copies of `original` (of every template when none is given), including those that may be handed
    // out only from the next frame on (tests, benchmarks).
    static int ParkedCount(const GameObject* original = nullptr);

    PiecePool();
    ~PiecePool() override;
    void Awake() override;
    void OnDestroy() override;
    // Parks the copies whose delay has passed; after the frame's tasks and tweens, as Destroy would.
    void LateUpdate() override;

    struct Look; // the values of one component of a fresh copy

private:
    struct Parked {
        Ref<GameObject> obj;
        long readyFrame; // taken only when Time::frameCount >= this
    };
    struct Shelf {
        const GameObject* original;
        std::vector<Parked> parked;
        std::vector<Look> looks;
    };
    struct Pending {
        Ref<GameObject> obj;
        double at; // seconds of game time
    };

    GameObject* TakeCopy(const GameObject* original, GameObject* parent);
    void Park(GameObject* obj, long readyFrame, bool destroyNow, bool killTweens = true);
    void ParkNow(GameObject* obj, bool destroyNow);
    Shelf* ShelfOf(const GameObject* original);
    void AddShelf(const GameObject* original, GameObject* freshCopy);
    Shelf* ShelfOfCopy(const GameObject* copy);
    bool IsHeld(const GameObject* obj) const;

    GameObject* container_ = nullptr;
    std::vector<Shelf> shelves_;
    std::vector<Pending> pending_;
};
