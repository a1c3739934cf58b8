// LayoutLoader: turns a layout file (JSON, described in docs/layout-format.md) into a detached
// node tree: a root named after the scene whose children are the layout's top nodes, with
// every component created by type name and its fields read. Nothing is woken here; the scene
// manager wakes the tree when it joins the scene.
//
// Every mistake is a LayoutError naming the file, the node path and the field; unknown fields
// are errors. Limits (layout files are packaged assets, still read defensively): 16 MiB per
// file, nesting up to 64 levels of JSON, 100000 nodes.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "engine/core/Node.h"

namespace engine {

class LayoutLoader {
  public:
    static constexpr std::size_t kMaxFileBytes = 16u << 20;
    static constexpr int kMaxJsonDepth = 64;
    static constexpr std::size_t kMaxNodes = 100000;

    // `displayName` prefixes errors ("assets/layouts/GameScene.json").
    static std::unique_ptr<Node> LoadFile(const std::filesystem::path& file, const std::string& rootName,
                                          const std::string& displayName);
    static std::unique_ptr<Node> LoadText(std::string_view text, const std::string& rootName,
                                          const std::string& displayName);
    static std::unique_ptr<Node> LoadJson(const nlohmann::json& layout, const std::string& rootName,
                                          const std::string& displayName);
};

}  // namespace engine
