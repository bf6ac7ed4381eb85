#pragma once
// One row of the friend-invite list: the friend's picture (downloaded once the list is filled), name and
// whether they are picked for the invite.
#include <string>

#include "platform/game_object.hpp"

class Image;
class Text;
class Toggle;

class FBFriend : public Component {
public:
    Image* imgPicture = nullptr; // the first image under "picture"
    Text* txtName = nullptr;     // the first label under "name"
    Toggle* toggle = nullptr;    // the row's check box
    std::string imgUrl;
    std::string id;

    const std::string& Id() const { return id; }
    void SetId(std::string value) { id = std::move(value); }

    // Finds the picture, name and check box by name; runs when the row is created.
    void Awake() override;
    void OnDestroy() override;

    // Keeps the id and picture address, shows the name and ticks the row.
    void SetData(const std::string& id, const std::string& imgUrl, const std::string& name);
    // Downloads the picture and shows it at its own size; a failed download keeps the template's picture.
    Task OnLoadPicture();
    // Frees the downloaded picture shown, if any.
    void Destory();

private:
    std::string sprite_; // the downloaded picture's sprite, while shown
};
