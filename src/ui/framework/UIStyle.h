// UIStyle: the per-skin style assets of the skinnable UI components. A style asset is a data
// file, assets/styles/<name>.json:
//   {"type": "UIButtonStyle", "styles": [ {entry of skin 0}, {entry of skin 1}, ... ]}
// read strictly (a missing, mistyped or unknown field is a LayoutError naming the file), once
// per App and shared by every component that names it. currentStyle() is the entry of the
// current skin (GameSkins::currentSkinIndex(), which is 0 while the skin cleaner is set), or
// nullptr when the skin index is past the last entry: the components then keep their look.
// Entries may be changed at run time (UITransformGroup::CopyTransform writes its snapshot);
// nothing is written back to the file.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Color.h"
#include "engine/core/Vector.h"
#include "src/match/AudioClips.h"

namespace engine {
class App;
class Fields;
}  // namespace engine

namespace varn {

// The skin index the styles follow now.
int CurrentStyleIndex();

template <typename Entry>
class UIStyle {
  public:
    using EntryType = Entry;

    const std::vector<Entry>& allStyles() const { return styles; }
    void SetAllStyles(std::vector<Entry> entries) { styles = std::move(entries); }
    const Entry* currentStyle() const {
        const int index = CurrentStyleIndex();
        if (index < 0 || static_cast<std::size_t>(index) >= styles.size()) return nullptr;
        return &styles[static_cast<std::size_t>(index)];
    }
    Entry* currentStyle() { return const_cast<Entry*>(static_cast<const UIStyle&>(*this).currentStyle()); }

    std::string name;
    std::vector<Entry> styles{Entry{}};
};

struct UIButtonStyleEntry {
    std::string sprite;
    engine::Color normalColor = engine::Color::White();
    engine::Color hoverColor = engine::Color::White();
    engine::Color disabledColor{0.78f, 0.78f, 0.78f, 0.5f};
    engine::Color pressedColor{0.78f, 0.78f, 0.78f, 1};
    int buttonHeight = 100;
    float verticalPivot = 0.5f;
    AudioClips buttonTapAudioClip = AudioClips::ButtonTap;
    static UIButtonStyleEntry Read(engine::Fields& fields);
};
struct UIColorStyleEntry {
    engine::Color color = engine::Color::White();
    static UIColorStyleEntry Read(engine::Fields& fields);
};
struct UIImageStyleEntry {
    std::string sprite;
    engine::Color normalColor = engine::Color::White();
    static UIImageStyleEntry Read(engine::Fields& fields);
};
struct UITextStyleEntry {
    engine::Color normalColor = engine::Color::Black();
    engine::Color selectedColor = engine::Color::Black();
    std::string uiFontAsset;
    float fontSize = 24;
    engine::Vector4 margin;
    bool bold = false;
    bool italic = false;
    static UITextStyleEntry Read(engine::Fields& fields);
};
struct UITextDataStyleEntry {
    std::string text;
    static UITextDataStyleEntry Read(engine::Fields& fields);
};
struct UIFlashStyleEntry {
    // The vector animation asset: assets/animations/<clip>.json (see engine/anim/VectorClip.h).
    std::string clip;
    static UIFlashStyleEntry Read(engine::Fields& fields);
};
struct UITransformStyleEntry {
    std::string transformJson;
    static UITransformStyleEntry Read(engine::Fields& fields);
};

struct UIButtonStyle : UIStyle<UIButtonStyleEntry> {
    static constexpr std::string_view kTypeName = "UIButtonStyle";
};
struct UIColorStyle : UIStyle<UIColorStyleEntry> {
    static constexpr std::string_view kTypeName = "UIColorStyle";
};
struct UIImageStyle : UIStyle<UIImageStyleEntry> {
    static constexpr std::string_view kTypeName = "UIImageStyle";
};
struct UISpriteRendererStyle : UIStyle<UIImageStyleEntry> {
    static constexpr std::string_view kTypeName = "UISpriteRendererStyle";
};
struct UITextStyle : UIStyle<UITextStyleEntry> {
    static constexpr std::string_view kTypeName = "UITextStyle";
};
struct UITextDataStyle : UIStyle<UITextDataStyleEntry> {
    static constexpr std::string_view kTypeName = "UITextDataStyle";
};
struct UIFlashStyle : UIStyle<UIFlashStyleEntry> {
    static constexpr std::string_view kTypeName = "UIFlashStyle";
};
struct UITransformStyle : UIStyle<UITransformStyleEntry> {
    static constexpr std::string_view kTypeName = "UITransformStyle";
};

// The style assets of one App, loaded on first use by name ("buttons/Primary" is
// assets/styles/buttons/Primary.json). Throws engine::LayoutError for a missing or broken file
// or one of another style type.
class UIStyles {
  public:
    template <typename Style>
    static std::shared_ptr<Style> Load(engine::App& app, const std::string& name);
    // Reads a style component field "style" (a name, or absent) from a layout.
    template <typename Style>
    static std::shared_ptr<Style> FromField(engine::Fields& fields, const char* key = "style");
};

}  // namespace varn
