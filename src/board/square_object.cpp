/*
 * Fires the animator trigger named after the type; without an animator nothing happens.
 */
#include "square_object.hpp"

void SquareObject::PlayAnimation(SquareAniType type) {
    if (Animator* a = anim.Get()) a->SetTrigger(ToString(type));
}
