#pragma once
// The bonus phase of a won level: the moves left turn into line blasts, up to three per pass. The first pass
// outlines the board and shows the celebration window; each pass flies one flyer per converted move from the
// moves counter to a random jelly, then removes the rows and columns of the chosen jellies as one group and
// ends with the end-of-move step, whose win check starts the next pass or opens the success window.
#include <vector>

#include "platform/game_object.hpp"
#include "platform/math.hpp"
#include "platform/task.hpp"

class Square;

class BonusPhase {
public:
    static constexpr int kMovesPerPass = 3;
    // particleList entries: the blasts of one pass, the border piece, the flyer.
    static constexpr int kBlastFirst = 3, kBorder = 7, kFlyer = 8;

    // Passes started in this level, and moves converted.
    int passes = 0;
    int convertedMoves = 0;

    void Reset() { passes = 0, convertedMoves = 0; }
    // Starts one pass; `vector` is the moves counter's world position.
    void BonusProcess(Vector3 vector);
    Task OnBonusProcess(Vector3 vector);
    void CreateHappyBack(Vector3 vector);
    // Up to `k` distinct cells whose jelly can move out, from maxRow x maxCol random draws; when every draw
    // missed, drawn again from the cells that can be chosen, so a pass chooses nothing only when the board
    // has no such cell.
    static std::vector<Square*> ChooseCells(int k);
    // The same into `chosen` (cleared first).
    static void ChooseCells(int k, std::vector<Square*>& chosen);

private:
    Task Celebrate();
    // A copy of particleList entry `particle` under layer_happytime, from the piece pool.
    static GameObject* Copy(int particle);
    std::vector<Square*> chosen_;
    static inline std::vector<Square*> choosable_;
    std::vector<Ref<GameObject>> flyers_, blasts_;
};
