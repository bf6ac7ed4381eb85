#include "paged_list.hpp"

#include <algorithm>

#include "component_registry.hpp"
#include "input.hpp"
#include "screen.hpp"
#include "ui.hpp"

void PagedList::Awake() {
    rowHeight = std::max(1.0f, Setting("rowHeight", rowHeight));
    if (GameObject* label = SettingObject("pageLabel")) pageLabel = label->GetComponent<Text>();
    for (const auto& child : gameObject->children()) rows_.emplace_back(child.get());
}

void PagedList::Add(GameObject* row) {
    if (!row) return;
    row->SetParent(gameObject, false);
    row->localScale = Vector3::one();
    rows_.emplace_back(row);
    dirty_ = true;
}

void PagedList::Clear() {
    for (auto& row : rows_)
        if (row) Destroy(row.Get());
    rows_.clear();
    page = 0;
    dirty_ = true;
}

int PagedList::RowsPerPage() const { return std::max(1, int(gameObject->size.y / rowHeight)); }
int PagedList::PageCount() const { return std::max(1, (int(rows_.size()) + RowsPerPage() - 1) / RowsPerPage()); }
void PagedList::NextPage() { ShowPage(page + 1); }
void PagedList::PreviousPage() { ShowPage(page - 1); }
void PagedList::ShowPage(int p) {
    page = std::clamp(p, 0, PageCount() - 1);
    Layout();
}

void PagedList::Update() {
    // A drag of more than a row's height across the list turns the page, upwards to the next one.
    const Vector3 pointer = Camera::ScreenToWorldPoint(Input::mousePosition());
    if (Input::GetMouseButtonDown(0) && gameObject->WorldRect().Contains({pointer.x, pointer.y})) {
        dragging_ = true;
        dragStart_ = pointer.y;
    }
    if (dragging_ && Input::GetMouseButtonUp(0)) {
        dragging_ = false;
        const float moved = pointer.y - dragStart_;
        if (moved > rowHeight) NextPage();
        else if (moved < -rowHeight) PreviousPage();
    }
    if (std::erase_if(rows_, [](const Ref<GameObject>& r) { return !r; }) > 0) dirty_ = true;
    if (dirty_) Layout();
}

void PagedList::Layout() {
    dirty_ = false;
    page = std::clamp(page, 0, PageCount() - 1);
    const int perPage = RowsPerPage();
    const float top = gameObject->size.y * 0.5f - rowHeight * 0.5f;
    for (size_t i = 0; i < rows_.size(); ++i) {
        GameObject* row = rows_[i].Get();
        const int slot = int(i) % perPage;
        row->localPosition = {0, top - float(slot) * rowHeight, 0};
        row->SetActive(int(i) / perPage == page);
    }
    if (pageLabel) {
        pageLabel->text = std::to_string(page + 1) + " / " + std::to_string(PageCount());
        pageLabel->gameObject->SetActive(PageCount() > 1);
    }
}

void PagedList::RegisterComponent() {
    ComponentRegistry::Register<PagedList>("PagedList");
    // A binding's argument names the list when a scene has several.
    auto target = [](Component& c, const MethodArg& a) -> PagedList& {
        if (a.object)
            if (auto* list = a.object->GetComponent<PagedList>()) return *list;
        return static_cast<PagedList&>(c);
    };
    ComponentRegistry::RegisterMethod("PagedList", "NextPage",
                                      [target](Component& c, const MethodArg& a) { target(c, a).NextPage(); });
    ComponentRegistry::RegisterMethod("PagedList", "PreviousPage",
                                      [target](Component& c, const MethodArg& a) { target(c, a).PreviousPage(); });
}
