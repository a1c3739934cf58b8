// The engine's own components, registered explicitly: static registrars in a static library
// are dropped by the linker when nothing else refers to their object file.
#include <memory>

#include "engine/core/BehaviourRegistry.h"
#include "engine/ui/Button.h"
#include "engine/ui/CanvasScaler.h"
#include "engine/ui/GroupOpacity.h"
#include "engine/ui/Image.h"
#include "engine/ui/InputField.h"
#include "engine/ui/Label.h"
#include "engine/ui/LayoutElement.h"
#include "engine/ui/LayoutGroup.h"
#include "engine/ui/RecyclingList.h"
#include "engine/ui/ScrollView.h"
#include "engine/ui/Slider.h"
#include "engine/ui/SpriteRenderer.h"
#include "engine/ui/Toggle.h"
#include "engine/ui/ToggleGroup.h"
#include "engine/ui/VectorAnimationPlayer.h"

namespace engine {

namespace {
// Ties a type name to T's typeid and a factory. T needs a default constructor and must derive from
// Component.
template <typename T>
void Add(BehaviourRegistry& registry, const char* name) {
    // The lambda captures nothing, as T is fixed at compile time, and each call hands a new
    // component to the caller. It returns the base pointer type directly, so the factories for
    // different types share one signature.
    registry.Register(name, typeid(T), [] { return std::unique_ptr<Component>(new T()); });
}
}  // namespace

// Layout files create components by these strings, so changing one breaks the layouts that use it.
// A new engine component needs its own line here to be available by name.
void RegisterBuiltinComponents(BehaviourRegistry& registry) {
    Add<Button>(registry, "Button");
    Add<CanvasScaler>(registry, "CanvasScaler");
    Add<GroupOpacity>(registry, "GroupOpacity");
    Add<Image>(registry, "Image");
    Add<InputField>(registry, "InputField");
    Add<Label>(registry, "Label");
    Add<LayoutElement>(registry, "LayoutElement");
    // No header above is named after this class, the two below or ContentSizeFitter; they come in
    // through the other includes.
    Add<VerticalLayoutGroup>(registry, "VerticalLayoutGroup");
    Add<HorizontalLayoutGroup>(registry, "HorizontalLayoutGroup");
    Add<TableLayoutGroup>(registry, "TableLayoutGroup");
    Add<ContentSizeFitter>(registry, "ContentSizeFitter");
    Add<RecyclingList>(registry, "RecyclingList");
    Add<ScrollView>(registry, "ScrollView");
    Add<Slider>(registry, "Slider");
    Add<SpriteRenderer>(registry, "SpriteRenderer");
    Add<Toggle>(registry, "Toggle");
    Add<ToggleGroup>(registry, "ToggleGroup");
    Add<VectorAnimationPlayer>(registry, "VectorAnimationPlayer");
}

}  // namespace engine
