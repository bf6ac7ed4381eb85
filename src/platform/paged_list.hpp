#pragma once
// A list of rows shown a page at a time, one under the other inside the list's rectangle. The renderer does
// not clip, so a list that scrolled would draw rows over what lies around it; whole pages never do. Pages
// turn with PreviousPage/NextPage (buttons) or a vertical drag across the list.
#include <string>
#include <vector>

#include "game_object.hpp"

class Text;

class PagedList : public Component {
public:
    float rowHeight = 96; // canvas units
    int page = 0;
    Text* pageLabel = nullptr; // "2 / 5", hidden while there is one page

    // Takes the settings ("rowHeight", "pageLabel") and the children already in the scene as rows.
    void Awake() override;
    void Update() override;

    void Add(GameObject* row);
    // Destroys every row (at the end of the frame) and goes back to the first page.
    void Clear();
    const std::vector<Ref<GameObject>>& Rows() const { return rows_; }
    int RowsPerPage() const;
    int PageCount() const;
    void NextPage();
    void PreviousPage();
    void ShowPage(int page);

    static void RegisterComponent();

private:
    void Layout();
    std::vector<Ref<GameObject>> rows_;
    bool dirty_ = true;
    bool dragging_ = false;
    float dragStart_ = 0; // world y
};
