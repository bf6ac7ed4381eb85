#include "piece_pool.hpp"

#include <string>
#include <typeinfo>

#include "item_object.hpp"
#include "platform/engine.hpp"
#include "platform/time.hpp"
#include "platform/tween.hpp"
#include "platform/ui.hpp"
#include "square_object.hpp"

struct PiecePool::Look {
    // What the component is, found once when the shelf is made, so a reset never casts.
    enum class Kind : uint8_t { Other, Image, Text, Graphic, Animator, ItemObject, SquareObject };
    Kind kind = Kind::Other;
    // A part of the template that starts hidden wakes only when first shown, reading its settings then.
    bool awoken = true;
    bool enabled = true;
    // Graphic
    Color color;
    bool raycastTarget = true;
    // Image
    std::string sprite;
    float fillAmount = 1;
    bool preserveAspect = false;
    // Text
    std::string text;
    int fontSize = 32;
    std::string alignment;
    std::string font;
};

namespace {
constexpr std::string_view kCloneSuffix = " (Clone)";

bool IsCloneName(const std::string& name, const std::string& original) {
    return name.size() == original.size() + kCloneSuffix.size() && name.starts_with(original) &&
           name.ends_with(kCloneSuffix);
}

// Same children and the same component types, all the way down: what the reset walk can restore.
bool SameShape(const GameObject* original, const GameObject* copy) {
    if (original->childCount() != copy->childCount()) return false;
    const auto& a = original->components();
    const auto& b = copy->components();
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (b[i]->destroyed() || typeid(*a[i]) != typeid(*b[i])) return false;
    for (int i = 0; i < original->childCount(); ++i)
        if (!SameShape(original->GetChild(i), copy->GetChild(i))) return false;
    return true;
}

template <class F>
void ForEachInTree(GameObject* obj, F&& f) {
    f(obj);
    for (int i = 0; i < obj->childCount(); ++i) ForEachInTree(obj->GetChild(i), f);
}

// The component values of a woken copy, in walk order.
void CaptureLooks(GameObject* copy, std::vector<PiecePool::Look>& out) {
    ForEachInTree(copy, [&](GameObject* o) {
        for (auto& c : o->components()) {
            PiecePool::Look look;
            using Kind = PiecePool::Look::Kind;
            look.awoken = c->awoken();
            look.enabled = c->enabled();
            if (auto* g = dynamic_cast<Graphic*>(c.get())) {
                look.kind = Kind::Graphic;
                look.color = g->color, look.raycastTarget = g->raycastTarget;
            }
            if (auto* img = dynamic_cast<Image*>(c.get())) {
                look.kind = Kind::Image;
                look.sprite = img->sprite, look.fillAmount = img->fillAmount, look.preserveAspect = img->preserveAspect;
            } else if (auto* t = dynamic_cast<Text*>(c.get())) {
                look.kind = Kind::Text;
                look.text = t->text, look.fontSize = t->fontSize, look.alignment = t->alignment, look.font = t->font;
            } else if (dynamic_cast<Animator*>(c.get())) {
                look.kind = Kind::Animator;
            } else if (dynamic_cast<ItemObject*>(c.get())) {
                look.kind = Kind::ItemObject;
            } else if (dynamic_cast<SquareObject*>(c.get())) {
                look.kind = Kind::SquareObject;
            }
            out.push_back(std::move(look));
        }
    });
}

// Strings are compared first: an equal value is left alone, and a different one of the same length reuses
// the buffer, so a warm reset allocates nothing.
void Assign(std::string& to, const std::string& from) {
    if (to != from) to = from;
}

struct RebindEntry {
    GameObject* obj;
    Component* component;
    PiecePool::Look::Kind kind;
};
std::vector<RebindEntry> g_rebinds; // filled by RestoreTree, emptied by Rebind; keeps its capacity

void RestoreTree(const GameObject* original, GameObject* copy, const std::vector<PiecePool::Look>& looks,
                 size_t& next) {
    Assign(copy->tag, original->tag);
    copy->localPosition = original->localPosition;
    copy->localScale = original->localScale;
    copy->localRotation = original->localRotation;
    copy->size = original->size;
    copy->pivot = original->pivot;
    const auto& comps = copy->components();
    for (size_t i = 0; i < comps.size() && next < looks.size(); ++i, ++next) {
        Component* c = comps[i].get();
        const PiecePool::Look& look = looks[next];
        if (c->enabled() != look.enabled) c->SetEnabled(look.enabled);
        if (!look.awoken) {
            // Woken again when shown, as a fresh copy's would be; the copy is parked, so nothing is active now.
            Engine::Rewind(c);
        }
        using Kind = PiecePool::Look::Kind;
        if (look.kind == Kind::Graphic || look.kind == Kind::Image || look.kind == Kind::Text) {
            auto* g = static_cast<Graphic*>(c);
            g->color = look.color, g->raycastTarget = look.raycastTarget;
        }
        switch (look.kind) {
        case Kind::Image: {
            auto* img = static_cast<Image*>(c);
            Assign(img->sprite, look.sprite);
            img->fillAmount = look.fillAmount;
            img->preserveAspect = look.preserveAspect;
            break;
        }
        case Kind::Text: {
            auto* t = static_cast<Text*>(c);
            Assign(t->text, look.text);
            t->fontSize = look.fontSize;
            Assign(t->alignment, look.alignment);
            Assign(t->font, look.font);
            break;
        }
        case Kind::Graphic: break;
        case Kind::Animator:
        case Kind::ItemObject:
        case Kind::SquareObject: g_rebinds.push_back({copy, c, look.kind}); break;
        case Kind::Other: break;
        }
    }
    for (int i = 0; i < copy->childCount(); ++i) {
        GameObject* child = copy->GetChild(i);
        const GameObject* from = original->GetChild(i);
        Assign(child->name, from->name);
        RestoreTree(from, child, looks, next);
        child->SetActive(from->activeSelf());
    }
}

// The game's own components on a copy, bound as when the copy first woke, once the tree is restored:
// animators back to their first state, then the piece and cell scripts, object by object in walk order (the
// restore walk listed them).
void Rebind() {
    using Kind = PiecePool::Look::Kind;
    for (size_t from = 0; from < g_rebinds.size();) {
        size_t to = from;
        while (to < g_rebinds.size() && g_rebinds[to].obj == g_rebinds[from].obj) ++to;
        for (Kind kind : {Kind::Animator, Kind::ItemObject, Kind::SquareObject})
            for (size_t i = from; i < to; ++i) {
                if (g_rebinds[i].kind != kind) continue;
                Component* c = g_rebinds[i].component;
                if (kind == Kind::Animator) {
                    static_cast<Animator*>(c)->Rebind();
                } else if (kind == Kind::ItemObject) {
                    auto* io = static_cast<ItemObject*>(c);
                    io->itemScript = nullptr;
                    io->preAniType = ItemAniType::idle;
                    io->Init();
                } else {
                    auto* so = static_cast<SquareObject*>(c);
                    so->squareScript = nullptr;
                    so->squareBackground = nullptr;
                    so->blockObjects.clear();
                    so->anim = nullptr;
                }
            }
        from = to;
    }
    g_rebinds.clear();
}
} // namespace

PiecePool::PiecePool() = default;
PiecePool::~PiecePool() {
    if (Instance == this) Instance = nullptr;
}

void PiecePool::Awake() {
    Instance = this;
    container_ = NewGameObject("parked", gameObject);
    container_->SetActive(false);
    container_->ReserveChildren(512);
}

void PiecePool::Open(GameObject* home) {
    if (Instance || !home) return;
    NewGameObject("(piece pool)", home)->AddComponent<PiecePool>();
}

void PiecePool::OnDestroy() {
    if (Instance == this) Instance = nullptr;
}

GameObject* PiecePool::Take(const GameObject* original, GameObject* parent) {
    if (!original) return Instantiate(original, parent); // logs the missing template
    PiecePool* pool = Instance;
    return pool ? pool->TakeCopy(original, parent) : Instantiate(original, parent);
}

void PiecePool::Release(GameObject* obj, float delay) {
    if (!obj) return;
    PiecePool* pool = Instance;
    if (!pool) {
        Destroy(obj, delay);
        return;
    }
    if (delay <= 0) pool->ParkNow(obj, false);
    else if (!pool->IsHeld(obj)) pool->pending_.push_back({obj, Time::time + delay});
}

void PiecePool::ReleaseNow(GameObject* obj) {
    if (!obj) return;
    PiecePool* pool = Instance;
    if (!pool) {
        DestroyImmediate(obj);
        return;
    }
    pool->ParkNow(obj, true);
}

void PiecePool::ParkNow(GameObject* obj, bool destroyNow) {
    if (obj->parent() == container_) return;
    std::erase_if(pending_, [obj](const Pending& p) { return p.obj.Get() == obj; });
    Park(obj, Time::frameCount, destroyNow);
}

void PiecePool::Prepare(const GameObject* original, GameObject* parent, int count) {
    PiecePool* pool = original ? Instance : nullptr;
    if (!pool) return;
    // Room for what a cascade parks and schedules, taken here rather than inside one.
    if (pool->pending_.capacity() < 256) pool->pending_.reserve(256);
    if (pool->shelves_.capacity() < 32) pool->shelves_.reserve(32);
    int missing = count - ParkedCount(original);
    while (missing-- > 0) {
        GameObject* copy = Instantiate(original, parent);
        if (!copy) return;
        if (!pool->ShelfOf(original) && original->source && copy->activeInHierarchy()) pool->AddShelf(original, copy);
        if (!pool->ShelfOf(original)) {
            DestroyImmediate(copy); // not a template the pool can keep
            return;
        }
        pool->Park(copy, Time::frameCount, true, false); // just built: nothing tweens it yet
    }
}

int PiecePool::ParkedCount(const GameObject* original) {
    if (!Instance) return 0;
    int n = 0;
    for (const Shelf& s : Instance->shelves_)
        if (!original || s.original == original)
            for (const Parked& p : s.parked)
                if (p.obj) ++n;
    return n;
}

void PiecePool::AddShelf(const GameObject* original, GameObject* freshCopy) {
    shelves_.push_back({original, {}, {}});
    shelves_.back().parked.reserve(64);
    CaptureLooks(freshCopy, shelves_.back().looks);
}

void PiecePool::LateUpdate() {
    size_t kept = 0;
    for (size_t i = 0; i < pending_.size(); ++i) {
        GameObject* obj = pending_[i].obj.Get();
        if (!obj) continue;
        if (pending_[i].at <= Time::time + 1e-9) {
            Park(obj, Time::frameCount + 1, false);
            continue;
        }
        if (kept != i) pending_[kept] = std::move(pending_[i]);
        ++kept;
    }
    pending_.resize(kept);
}

bool PiecePool::IsHeld(const GameObject* obj) const {
    if (obj->parent() == container_) return true;
    for (const Pending& p : pending_)
        if (p.obj.Get() == obj) return true;
    return false;
}

PiecePool::Shelf* PiecePool::ShelfOf(const GameObject* original) {
    for (Shelf& s : shelves_)
        if (s.original == original) return &s;
    return nullptr;
}

PiecePool::Shelf* PiecePool::ShelfOfCopy(const GameObject* copy) {
    // A copy built from scene data shares its template's description; the name guards against a copy of a
    // copy, which shares it too.
    if (!copy->source) return nullptr;
    for (Shelf& s : shelves_)
        if (s.original->source == copy->source && IsCloneName(copy->name, s.original->name)) return &s;
    return nullptr;
}

void PiecePool::Park(GameObject* obj, long readyFrame, bool destroyNow, bool killTweens) {
    Shelf* shelf = ShelfOfCopy(obj);
    if (!shelf || !SameShape(shelf->original, obj)) {
        if (destroyNow) DestroyImmediate(obj);
        else Destroy(obj);
        return;
    }
    if (killTweens) ForEachInTree(obj, [](GameObject* o) { DOTween::Kill(o); });
    obj->SetActive(false);
    obj->SetParent(container_, false);
    shelf->parked.push_back({obj, readyFrame});
}

GameObject* PiecePool::TakeCopy(const GameObject* original, GameObject* parent) {
    Shelf* shelf = ShelfOf(original);
    if (shelf) {
        auto& parked = shelf->parked;
        for (size_t i = parked.size(); i-- > 0;) {
            if (!parked[i].obj) {
                parked.erase(parked.begin() + std::ptrdiff_t(i));
                continue;
            }
            if (parked[i].readyFrame > Time::frameCount) continue;
            GameObject* obj = parked[i].obj.Get();
            parked.erase(parked.begin() + std::ptrdiff_t(i));
            obj->SetParent(parent, false);
            if (!IsCloneName(obj->name, original->name)) obj->name = original->name + std::string(kCloneSuffix);
            size_t next = 0;
            RestoreTree(original, obj, shelf->looks, next);
            Rebind();
            obj->SetActive(original->activeSelf());
            return obj;
        }
    }
    GameObject* copy = Instantiate(original, parent);
    // The looks are those of a woken copy; a template that does not wake where it lands is not pooled.
    if (copy && !shelf && original->source && copy->activeInHierarchy()) AddShelf(original, copy);
    return copy;
}
