// FriendItem: one backend friend as the friends panel lists it.
#pragma once

#include <optional>
#include <string>

namespace varn {

struct FriendItem {
    FriendItem() = default;
    FriendItem(std::string name_, std::string backendID_, std::string pictureURL_, bool isOnline_,
               std::string pushID_)
        : name(std::move(name_)),
          backendID(std::move(backendID_)),
          pictureURL(std::move(pictureURL_)),
          isOnline(isOnline_),
          pushID(std::move(pushID_)) {}

    void SetName(std::string value) { name = std::move(value); }
    void ToggleSelected(bool value) { selected = value; }

    std::string name;
    std::string backendID;
    std::string pictureURL;  // normally an avatar index
    bool isOnline = false;
    std::optional<std::string> profileSprite;  // the picture once known
    std::string pushID;
    bool selected = false;
    // Kept with the friend, not the cell: a recycled cell shows its own friend's state.
    bool invited = false;
};

}  // namespace varn
