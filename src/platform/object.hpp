#pragma once
// Base of everything that lives in the scene. A Ref<T> is a handle that reads as empty once the object is
// destroyed, so game code can ask "does this window still exist?" without dangling pointers.
#include <memory>

class Object {
public:
    Object() : anchor_(std::make_shared<Anchor>(Anchor{this})) {}
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;
    virtual ~Object() { anchor_->target = nullptr; }

    struct Anchor {
        Object* target;
    };
    const std::shared_ptr<Anchor>& GetAnchor() const { return anchor_; }

private:
    std::shared_ptr<Anchor> anchor_;
};

template <class T>
class Ref {
public:
    Ref() = default;
    Ref(std::nullptr_t) {}
    Ref(T* obj) : anchor_(obj ? obj->GetAnchor() : nullptr), ptr_(obj) {}
    T* Get() const { return anchor_ && anchor_->target ? ptr_ : nullptr; }
    T* operator->() const { return Get(); }
    T& operator*() const { return *Get(); }
    explicit operator bool() const { return Get() != nullptr; }
    operator T*() const { return Get(); }
    bool operator==(const Ref& o) const { return Get() == o.Get(); }
    bool operator==(const T* o) const { return Get() == o; }

private:
    std::shared_ptr<Object::Anchor> anchor_;
    T* ptr_ = nullptr;
};
