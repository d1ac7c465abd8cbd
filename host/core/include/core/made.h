// What a fallible making gives: the thing made, or why not, in words for the
// user. The hosts' one way of saying that a call failed: an action returns
// only the why (a std::string, empty when it went well), a maker this.
#pragma once

#include <memory>
#include <string>
#include <utility>

namespace host {

template <typename T>
struct Made {
    std::unique_ptr<T> value;  // null when it could not be made
    std::string error;         // why, when value is null

    Made() = default;
    template <typename U>
    Made(std::unique_ptr<U> made) : value(std::move(made)) {}
    static Made failed(std::string why) {
        Made made;
        made.error = std::move(why);
        return made;
    }
    template <typename U>
    Made(Made<U>&& other) : value(std::move(other.value)), error(std::move(other.error)) {}

    explicit operator bool() const { return value != nullptr; }
};

}  // namespace host
