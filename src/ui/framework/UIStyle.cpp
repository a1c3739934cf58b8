/*
 * Turns style files into typed entry lists and shares them through a cache held by the App.
 * FromField takes a style name from a layout and passes it to Load, which answers from StyleCache
 * or parses the file, checks its type and lets the style's EntryType::Read build one entry per
 * list element. The components hold the resulting shared pointer and ask it for the current skin's
 * entry, so list order is skin order.
 */
#include "src/ui/framework/UIStyle.h"

#include <map>
#include <typeindex>

#include "engine/app/App.h"
#include "engine/core/Fields.h"
#include "engine/core/LayoutError.h"
#include "engine/platform/Resources.h"
#include "src/player/GameData.h"

namespace varn {

int CurrentStyleIndex() {
    return GameSkinData::gameSkin().currentSkinIndex();
}

namespace {

// The values are type-erased, so the key carries the style type next to the name. That pairing is
// what makes the static cast in Load valid: an entry is only found under the type it was stored
// with.
struct StyleCache {
    std::map<std::pair<std::type_index, std::string>, std::shared_ptr<void>> loaded;
};

AudioClips ReadClip(engine::Fields& fields, AudioClips fallback) {
    // The default is the fallback's own enum name, so an absent field passes through the same
    // lookup as a written one and comes back as the fallback.
    const std::string name = fields.Get<std::string>("buttonTapAudioClip", std::string(EnumName(fallback)));
    if (auto clip = EnumFromName<AudioClips>(name)) return *clip;
    fields.Fail("buttonTapAudioClip", "is not a sound effect name");
}

}  // namespace

// Like the other Read methods, this starts from a default entry and offers each member as its own
// fallback. A button entry that leaves out buttonHeight therefore gets 100, and changing a default
// in the struct changes every file that omits the field.
UIButtonStyleEntry UIButtonStyleEntry::Read(engine::Fields& fields) {
    UIButtonStyleEntry e;
    e.sprite = fields.Get("sprite", e.sprite);
    e.normalColor = fields.Get("normalColor", e.normalColor);
    e.hoverColor = fields.Get("hoverColor", e.hoverColor);
    e.disabledColor = fields.Get("disabledColor", e.disabledColor);
    e.pressedColor = fields.Get("pressedColor", e.pressedColor);
    e.buttonHeight = fields.Get("buttonHeight", e.buttonHeight);
    e.verticalPivot = fields.Get("verticalPivot", e.verticalPivot);
    e.buttonTapAudioClip = ReadClip(fields, e.buttonTapAudioClip);
    return e;
}

UIColorStyleEntry UIColorStyleEntry::Read(engine::Fields& fields) {
    UIColorStyleEntry e;
    e.color = fields.Get("color", e.color);
    return e;
}

// Serves two style types, UIImageStyle and UISpriteRendererStyle, which share this entry; a field
// added here is accepted in the files of both.
UIImageStyleEntry UIImageStyleEntry::Read(engine::Fields& fields) {
    UIImageStyleEntry e;
    e.sprite = fields.Get("sprite", e.sprite);
    e.normalColor = fields.Get("normalColor", e.normalColor);
    return e;
}

UITextStyleEntry UITextStyleEntry::Read(engine::Fields& fields) {
    UITextStyleEntry e;
    e.normalColor = fields.Get("normalColor", e.normalColor);
    e.selectedColor = fields.Get("selectedColor", e.selectedColor);
    e.uiFontAsset = fields.Get("uiFontAsset", e.uiFontAsset);
    e.fontSize = fields.Get("fontSize", e.fontSize);
    e.margin = fields.Get("margin", e.margin);
    e.bold = fields.Get("bold", e.bold);
    e.italic = fields.Get("italic", e.italic);
    return e;
}

UITextDataStyleEntry UITextDataStyleEntry::Read(engine::Fields& fields) {
    UITextDataStyleEntry e;
    e.text = fields.Get("text", e.text);
    return e;
}

UIFlashStyleEntry UIFlashStyleEntry::Read(engine::Fields& fields) {
    UIFlashStyleEntry e;
    e.clip = fields.Get("clip", e.clip);
    return e;
}

UITransformStyleEntry UITransformStyleEntry::Read(engine::Fields& fields) {
    UITransformStyleEntry e;
    e.transformJson = fields.Get("transformJson", e.transformJson);
    return e;
}

// A style enters the cache only after its last entry has been read. Any throw on the way leaves
// the cache as it was, and the next request for that name reads the file again.
template <typename Style>
std::shared_ptr<Style> UIStyles::Load(engine::App& app, const std::string& name) {
    auto& cache = app.Slot<StyleCache>().loaded;
    const auto key = std::make_pair(std::type_index(typeid(Style)), name);
    // A name already loaded as another style type misses here, because the type is part of the
    // key. It then goes on to the type check below and throws instead of being cast wrongly.
    if (auto it = cache.find(key); it != cache.end()) return std::static_pointer_cast<Style>(it->second);

    const std::string file = "styles/" + name + ".json";
    auto json = app.resources().LoadJson(file);
    if (!json) throw engine::LayoutError("style " + name + ": " + json.error().message);
    const nlohmann::json& top = json.value();
    if (!top.is_object()) throw engine::LayoutError(file + ": expected an object");
    engine::Fields fields(top, file);
    const std::string type = fields.Require<std::string>("type");
    if (type != Style::kTypeName)
        throw engine::LayoutError(file + ": is a " + type + ", expected a " + std::string(Style::kTypeName));
    const nlohmann::json* entries = fields.Raw("styles");
    // An empty list is refused as well, so a loaded style has at least the entry of skin 0.
    if (!entries || !entries->is_array() || entries->empty())
        fields.Fail("styles", "expected a list of one entry per skin");
    fields.Finish();

    auto style = std::make_shared<Style>();
    style->name = name;
    // A new style starts with one default entry. Without this clear a file with two entries would
    // give a list of three: skin 0 would get the defaults and skin 1 the entry meant for skin 0.
    style->styles.clear();
    for (std::size_t i = 0; i < entries->size(); ++i) {
        const nlohmann::json& entry = (*entries)[i];
        if (!entry.is_object())
            throw engine::LayoutError(file + ": styles[" + std::to_string(i) + "]: expected an object");
        // The index goes into the label so that an error points at the entry, for example
        // "styles/buttons/Primary.json: styles[1]".
        engine::Fields entryFields(entry, file + ": styles[" + std::to_string(i) + "]");
        style->styles.push_back(Style::EntryType::Read(entryFields));
        entryFields.Finish();
    }
    cache.emplace(key, style);
    return style;
}

template <typename Style>
std::shared_ptr<Style> UIStyles::FromField(engine::Fields& fields, const char* key) {
    const std::string name = fields.Get<std::string>(key, "");
    // An absent or empty name means no style rather than an error; the components check for the
    // null pointer and leave their look alone.
    if (name.empty()) return nullptr;
    engine::App* app = engine::App::CurrentOrNull();
    if (!app) fields.Fail(key, "names a style, but no App is loading this layout");
    return Load<Style>(*app, name);
}

// The bodies of Load and FromField are in this source file, so other sources can link only against
// the types instantiated below. A new style type needs its own line here, or its users fail at
// link time.
#define VARN_STYLE_INSTANCE(Style)                                                           \
    template std::shared_ptr<Style> UIStyles::Load<Style>(engine::App&, const std::string&); \
    template std::shared_ptr<Style> UIStyles::FromField<Style>(engine::Fields&, const char*)
VARN_STYLE_INSTANCE(UIButtonStyle);
VARN_STYLE_INSTANCE(UIColorStyle);
VARN_STYLE_INSTANCE(UIImageStyle);
VARN_STYLE_INSTANCE(UISpriteRendererStyle);
VARN_STYLE_INSTANCE(UITextStyle);
VARN_STYLE_INSTANCE(UITextDataStyle);
VARN_STYLE_INSTANCE(UIFlashStyle);
VARN_STYLE_INSTANCE(UITransformStyle);
#undef VARN_STYLE_INSTANCE

}  // namespace varn
