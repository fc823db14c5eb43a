#pragma once

#include <functional>

// A callback that may be called safely: an empty one becomes a no-op, so an
// endpoint answers a caller that passed nothing by calling nothing.
template <typename... Args>
std::function<void(Args...)> callbackOrNoOp(std::function<void(Args...)> callback)
{
    if (!callback)
        callback = [](Args...) {};
    return callback;
}
