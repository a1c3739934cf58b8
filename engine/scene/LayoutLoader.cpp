/*
 * Builds a tree of nodes and components from a JSON layout. LoadFile reads the text and hands it
 * to LoadText, which parses it and hands the result to LoadJson; that checks the top object and
 * lets one Builder make the nodes recursively under a new root. Limits on bytes, nesting and node
 * count are checked along the way. Bad input ends in a LayoutError whose message starts with the
 * display name, and the part of the tree already built is freed by its unique_ptr owners, so a
 * caller gets a whole tree or none.
 */
#include "engine/scene/LayoutLoader.h"

#include <fstream>
#include <sstream>

#include "engine/core/Behaviour.h"
#include "engine/core/BehaviourRegistry.h"
#include "engine/core/Fields.h"
#include "engine/core/LayoutError.h"

namespace engine {

namespace {

// Lives for one layout: it holds the node count and the name that starts its error messages.
// BuildNode calls itself for children and BuildComponent for components, passing the node's path
// down so that a message can say where the fault is.
class Builder {
  public:
    explicit Builder(const std::string& source) : _source(source) {}

    std::unique_ptr<Node> BuildNode(const nlohmann::json& object, const std::string& parentPath) {
        // Counted on entry, before the object is checked or built, so exactly kMaxNodes nodes pass
        // and the next one throws. The root made by LoadJson is not counted.
        if (++_nodes > LayoutLoader::kMaxNodes)
            throw LayoutError(_source + ": more than " + std::to_string(LayoutLoader::kMaxNodes) + " nodes");
        if (!object.is_object())
            throw LayoutError(_source + ": " + parentPath + ": a node is an object {...}");
        auto nameIt = object.find("name");
        if (nameIt == object.end() || !nameIt->is_string() || nameIt->get_ref<const std::string&>().empty())
            throw LayoutError(_source + ": " + (parentPath.empty() ? "(top)" : parentPath) +
                              ": a node needs a \"name\" (a non-empty string)");
        const std::string& name = nameIt->get_ref<const std::string&>();
        // '/' separates the names in a path, so a name containing it would make paths ambiguous.
        if (name.find('/') != std::string::npos)
            throw LayoutError(_source + ": " + parentPath + ": node name '" + name + "' contains '/'");
        // A top node's path is its bare name; a child "Label" of "Panel" gets "Panel/Label".
        const std::string path = parentPath.empty() ? name : parentPath + "/" + name;

        Fields fields(object, _source + ": " + path, {"name"});
        auto node = std::make_unique<Node>(name);
        const bool isTemplate = fields.Get<bool>("template", false);
        // A template always starts inactive, even with "active": true. Other nodes are active
        // unless the layout says otherwise. The field stands left of the &&, so it is read for
        // templates too.
        node->SetActive(fields.Get<bool>("active", !isTemplate) && !isTemplate);
        node->SetTag(fields.Get<std::string>("tag", ""));
        RectTransform& rect = node->rect();
        // Each value already in the rect is passed as the default, so a field left out keeps what
        // the Node was constructed with.
        rect.anchorMin = fields.Get("anchorMin", rect.anchorMin);
        rect.anchorMax = fields.Get("anchorMax", rect.anchorMax);
        rect.pivot = fields.Get("pivot", rect.pivot);
        rect.anchoredPosition = fields.Get("anchoredPosition", rect.anchoredPosition);
        rect.sizeDelta = fields.Get("sizeDelta", rect.sizeDelta);
        rect.localScale = fields.Get("localScale", rect.localScale);
        rect.rotation = fields.Get("rotation", rect.rotation);

        if (const nlohmann::json* components = fields.Raw("components")) {
            if (!components->is_array()) fields.Fail("components", "expected a list of components");
            // Components are attached in list order and before any child is built, so a faulty
            // component is reported ahead of faults in the children.
            for (const auto& entry : *components) node->AttachComponent(BuildComponent(entry, path));
        }
        if (const nlohmann::json* children = fields.Raw("children")) {
            if (!children->is_array()) fields.Fail("children", "expected a list of nodes");
            for (const auto& entry : *children) node->AddChild(BuildNode(entry, path));
        }
        fields.Finish();
        return node;
    }

    // Creates the component by its type name from the registry, then gives it the remaining
    // fields. `path` is that of the owning node and only serves the error messages.
    std::unique_ptr<Component> BuildComponent(const nlohmann::json& object, const std::string& path) {
        const std::string where = _source + ": " + path;
        if (!object.is_object()) throw LayoutError(where + ": a component is an object {\"type\": ...}");
        auto typeIt = object.find("type");
        if (typeIt == object.end() || !typeIt->is_string())
            throw LayoutError(where + ": a component needs a \"type\" (a string)");
        const std::string& type = typeIt->get_ref<const std::string&>();
        std::unique_ptr<Component> component = BehaviourRegistry::Instance().Create(type);
        if (!component) throw LayoutError(where + ": unknown component type '" + type + "'");
        const std::string context = where + ": " + type;
        // A copy, because the keys handled here are erased before the component sees its fields,
        // and the layout itself is const.
        nlohmann::json fieldsObject = object;
        fieldsObject.erase("type");
        // "enabled" is taken out only for a Behaviour, and is set before its fields load. For
        // another kind of component the key stays among the fields passed to Deserialize.
        if (auto* behaviour = dynamic_cast<Behaviour*>(component.get())) {
            if (auto enabled = fieldsObject.find("enabled"); enabled != fieldsObject.end()) {
                if (!enabled->is_boolean())
                    throw LayoutError(context + ": field 'enabled': expected true or false");
                behaviour->SetEnabled(enabled->get<bool>());
                fieldsObject.erase("enabled");
            }
            behaviour->LoadFields(fieldsObject, context);
        } else {
            Fields fields(fieldsObject, context);
            component->Deserialize(fields);
            fields.Finish();
        }
        return component;
    }

  private:
    // A reference, so the string must outlive the Builder; LoadJson's `displayName` does.
    const std::string& _source;
    // Shared by the whole recursion and by all top nodes, so the limit holds for the layout and
    // not per branch.
    std::size_t _nodes = 0;
};

}  // namespace

std::unique_ptr<Node> LayoutLoader::LoadFile(const std::filesystem::path& file, const std::string& rootName,
                                             const std::string& displayName) {
    // Binary mode keeps the bytes as they are on disk, with no newline translation on Windows.
    std::ifstream in(file, std::ios::binary);
    if (!in) throw LayoutError(displayName + ": cannot open the layout file " + file.string());
    std::error_code ec;
    // The size is asked for before the contents are read, so an oversized file is not pulled into
    // memory. The error_code overload reports failure without throwing a filesystem exception,
    // which callers expecting LayoutError would miss.
    const auto size = std::filesystem::file_size(file, ec);
    if (ec || size > kMaxFileBytes)
        throw LayoutError(displayName + ": the layout file is larger than " + std::to_string(kMaxFileBytes) +
                          " bytes");
    std::ostringstream text;
    text << in.rdbuf();
    return LoadText(text.str(), rootName, displayName);
}

std::unique_ptr<Node> LayoutLoader::LoadText(std::string_view text, const std::string& rootName,
                                             const std::string& displayName) {
    // Repeats the limit for text that did not come through LoadFile.
    if (text.size() > kMaxFileBytes)
        throw LayoutError(displayName + ": the layout is larger than " + std::to_string(kMaxFileBytes) +
                          " bytes");
    nlohmann::json layout;
    try {
        // The parser calls this as it goes, so text nested too deeply stops the parse at once,
        // which also bounds the recursion in BuildNode. Returning true keeps the parsed value;
        // false would discard it.
        layout = nlohmann::json::parse(text, [](int depth, nlohmann::json::parse_event_t, nlohmann::json&) {
            if (depth > kMaxJsonDepth)
                throw LayoutError("nested deeper than " + std::to_string(kMaxJsonDepth));
            return true;
        });
    } catch (const LayoutError& e) {
        // The error thrown in the callback carries no display name, so it is added here.
        throw LayoutError(displayName + ": " + e.what());
    } catch (const nlohmann::json::exception& e) {
        throw LayoutError(displayName + ": not valid JSON: " + e.what());
    }
    // Outside the try block, because errors from LoadJson already start with the display name and
    // would otherwise get it twice.
    return LoadJson(layout, rootName, displayName);
}

std::unique_ptr<Node> LayoutLoader::LoadJson(const nlohmann::json& layout, const std::string& rootName,
                                             const std::string& displayName) {
    if (!layout.is_object()) throw LayoutError(displayName + ": a layout is an object {\"nodes\": [...]}");
    Fields top(layout, displayName);
    // A layout without "format" counts as format 1.
    const int format = top.Get<int>("format", 1);
    if (format != 1) top.Fail("format", "this engine reads layout format 1");
    const nlohmann::json* nodes = top.Raw("nodes");
    // The loop below dereferences `nodes`, so this relies on Fail not returning.
    if (!nodes || !nodes->is_array()) top.Fail("nodes", "expected a list of nodes");
    top.Finish();
    auto root = std::make_unique<Node>(rootName);
    Builder builder(displayName);
    // The empty parent path marks a top node, so `rootName` does not appear in the paths of error
    // messages. An empty list gives a root without children.
    for (const auto& entry : *nodes) root->AddChild(builder.BuildNode(entry, ""));
    return root;
}

}  // namespace engine
