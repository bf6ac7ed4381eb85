#include "fb_friend.hpp"

#include <memory>

#include "platform/http_client.hpp"
#include "platform/log.hpp"
#include "platform/texture2d.hpp"
#include "platform/ui.hpp"

void FBFriend::Awake() {
    if (GameObject* picture = gameObject->Find("picture")) imgPicture = picture->GetComponentInChildren<Image>(true);
    if (GameObject* name = gameObject->Find("name")) txtName = name->GetComponentInChildren<Text>(true);
    toggle = gameObject->GetComponentInChildren<Toggle>(true);
}

void FBFriend::OnDestroy() { Destory(); }

void FBFriend::SetData(const std::string& friendId, const std::string& url, const std::string& name) {
    id = friendId;
    imgUrl = url;
    if (txtName) txtName->text = name;
    if (toggle) toggle->SetIsOnWithoutNotify(true);
}

Task FBFriend::OnLoadPicture() {
    if (imgUrl.empty()) co_return;
    Ref<FBFriend> self(this);
    HttpRequestPtr request = HttpClient::Get(imgUrl);
    co_await HttpClient::Await(request);
    if (!self) co_return; // the row went while its picture was on the way
    if (request->error) {
        Log::Warning("FBFriend: picture of " + id + ": " + *request->error);
        co_return;
    }
    auto texture = std::make_shared<Texture2D>(64, 64);
    std::string why;
    if (!texture->LoadImage(request->data, &why)) {
        Log::Warning("FBFriend: picture of " + id + ": " + why);
        co_return;
    }
    request->data.clear();
    Destory();
    sprite_ = Sprite::Create(texture, Rect{0, 0, float(texture->width), float(texture->height)}, Vector2{0, 0});
    if (imgPicture) {
        imgPicture->sprite = sprite_;
        imgPicture->color = Color{1, 1, 1, 1};
        imgPicture->SetNativeSize();
    }
}

void FBFriend::Destory() {
    if (sprite_.empty()) return;
    Sprite::Destroy(sprite_);
    sprite_.clear();
}
